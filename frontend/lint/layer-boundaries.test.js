// The folder rule on a few imports, through ESLint itself.
import { describe, expect, it } from 'vitest';
import { Linter } from 'eslint';
import path from 'node:path';
import { layerBoundaries } from './layer-boundaries.js';

const srcRoot = path.resolve(import.meta.dirname, '../src');

function lint(file, source) {
  const linter = new Linter({ configType: 'flat' });
  return linter.verify(
    source,
    [{
      files: ['**/*.ts'],
      languageOptions: { ecmaVersion: 2022, sourceType: 'module' },
      plugins: { orvane: { rules: { 'layer-boundaries': layerBoundaries } } },
      rules: { 'orvane/layer-boundaries': ['error', { srcRoot }] },
    }],
    { filename: path.join(srcRoot, file) },
  ).map((m) => m.message);
}

describe('layer boundaries', () => {
  it.each([
    ['features/discover/View.ts', "import x from '../settings/View';", 'features/discover must not import features/settings'],
    ['features/discover/parts/Card.ts', "import x from '../../usage/x';", 'features/discover must not import features/usage'],
    ['features/discover/View.ts', "import x from '@/features/usage/x';", 'features/discover must not import features/usage'],
    ['features/discover/View.ts', "import x from '../../app/Shell';", 'features/discover must not import app'],
    ['shared/ui/Dialog.ts', "import x from '../../features/usage/x';", 'shared must not import features/usage'],
    ['shared/ui/Dialog.ts', "export * from '../../app/Shell';", 'shared must not import app'],
  ])('%s: %s is refused', (file, source, message) => {
    expect(lint(file, source).join('\n')).toContain(message);
  });

  it.each([
    ['features/discover/View.ts', "import x from './Card'; import y from '../../shared/format';"],
    ['features/discover/parts/Card.ts', "import x from '../View';"],
    ['app/Shell.ts', "import x from '../features/discover/View';"],
    ['shared/ui/Dialog.ts', "import x from '../format'; import React from 'react';"],
  ])('%s: %s is allowed', (file, source) => {
    expect(lint(file, source)).toEqual([]);
  });
});
