// An ESLint rule that keeps the front end's folders one-way: a feature (src/features/<view>/) never
// imports another feature or the application frame (src/app/), and src/shared/ imports neither.
// Imports are resolved from the importing file, so relative paths and the "@/..." alias count alike.
import path from 'node:path';

function layerOf(file, srcRoot) {
  const relative = path.relative(srcRoot, file).split(path.sep);
  if (relative[0] === '..' || relative.length < 2) return null;
  if (relative[0] === 'features') return { layer: 'features', feature: relative[1] };
  if (relative[0] === 'shared' || relative[0] === 'app') return { layer: relative[0] };
  return null;
}

function describe(place) {
  return place.layer === 'features' ? `features/${place.feature}` : place.layer;
}

export const layerBoundaries = {
  meta: {
    type: 'problem',
    docs: { description: 'features never import each other or the frame; shared imports neither' },
    schema: [{ type: 'object', properties: { srcRoot: { type: 'string' } }, additionalProperties: false }],
    messages: { crossing: '{{from}} must not import {{to}} ({{source}})' },
  },
  create(context) {
    const srcRoot = path.resolve(context.options[0]?.srcRoot ?? 'src');
    const from = layerOf(path.resolve(context.filename), srcRoot);
    if (!from) return {};
    const check = (node) => {
      const source = node.source?.value;
      if (typeof source !== 'string') return;
      let target;
      if (source.startsWith('.')) target = path.resolve(path.dirname(path.resolve(context.filename)), source);
      else if (source.startsWith('@/')) target = path.join(srcRoot, source.slice(2));
      else return;
      const to = layerOf(target, srcRoot);
      if (!to) return;
      const forbidden =
        (from.layer === 'shared' && to.layer !== 'shared') ||
        (from.layer === 'features' && to.layer === 'app') ||
        (from.layer === 'features' && to.layer === 'features' && to.feature !== from.feature);
      if (forbidden) {
        context.report({ node, messageId: 'crossing', data: { from: describe(from), to: describe(to), source } });
      }
    };
    return { ImportDeclaration: check, ExportNamedDeclaration: check, ExportAllDeclaration: check, ImportExpression: check };
  },
};
