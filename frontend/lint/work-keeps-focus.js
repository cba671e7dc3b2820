// An ESLint rule that keeps a control which starts work in the focus order while the work runs: such a
// control must not decide `disabled` by hand, since a disabled control drops the keyboard focus at once
// (the next Enter lands on whatever the focus fell to). It takes its state from `workControl` (in
// src/shared/ui/busy.ts), which makes it busy with its own work and never disabled then.
// A control counts as one that starts work when it is marked busy (a spread of `busyProps`,
// `waitingProps` or `workControl`, or an `aria-busy` attribute) or when it shows its work running (a
// label ending in "…" chosen by a condition, as "正在恢复…"). A `disabled` that is a plain `true` or
// `false` decides nothing at run time and is let through.

const STATE_HELPERS = new Set(['busyProps', 'waitingProps', 'workControl']);

function calledHelper(node) {
  return node?.type === 'CallExpression' && node.callee.type === 'Identifier' && STATE_HELPERS.has(node.callee.name);
}

function isRunningLabel(node) {
  if (!node) return false;
  if (node.type === 'Literal' && typeof node.value === 'string') return /(…|\.\.\.)$/.test(node.value.trim());
  if (node.type === 'TemplateLiteral') return /(…|\.\.\.)$/.test(node.quasis.at(-1).value.cooked.trim());
  return false;
}

/** Whether `node` (an expression among a control's children) picks a running label by a condition. */
function choosesRunningLabel(node) {
  if (!node || typeof node !== 'object') return false;
  if (node.type === 'ConditionalExpression') {
    return isRunningLabel(node.consequent) || isRunningLabel(node.alternate) ||
      choosesRunningLabel(node.consequent) || choosesRunningLabel(node.alternate);
  }
  if (node.type === 'LogicalExpression') return isRunningLabel(node.right) || choosesRunningLabel(node.right);
  return false;
}

function decidesAtRunTime(attribute) {
  const value = attribute.value;
  if (value === null) return false;  // `disabled` alone: always disabled
  if (value.type !== 'JSXExpressionContainer') return false;
  return !(value.expression.type === 'Literal' && typeof value.expression.value === 'boolean');
}

export const workKeepsFocus = {
  meta: {
    type: 'problem',
    docs: { description: 'a control that starts work keeps the focus while it runs: its state comes from workControl' },
    schema: [],
    messages: {
      handMade:
        'a control that starts work must not be disabled while it runs, or the keyboard focus leaves it: ' +
        'replace `disabled` with {...workControl(own, { waiting, unavailable })}',
    },
  },
  create(context) {
    return {
      JSXElement(element) {
        const opening = element.openingElement;
        const disabled = opening.attributes.find((a) => a.type === 'JSXAttribute' && a.name.name === 'disabled');
        if (!disabled || !decidesAtRunTime(disabled)) return;
        const markedBusy = opening.attributes.some(
          (a) =>
            (a.type === 'JSXSpreadAttribute' && calledHelper(a.argument)) ||
            (a.type === 'JSXAttribute' && a.name.name === 'aria-busy'),
        );
        const showsRunning = element.children.some(
          (child) => child.type === 'JSXExpressionContainer' && choosesRunningLabel(child.expression),
        );
        if (markedBusy || showsRunning) context.report({ node: disabled, messageId: 'handMade' });
      },
    };
  },
};
