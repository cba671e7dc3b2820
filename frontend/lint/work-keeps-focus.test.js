// The rule that keeps a control which starts work in the focus order, through ESLint itself.
import { describe, expect, it } from 'vitest';
import { Linter } from 'eslint';
import tseslint from 'typescript-eslint';
import { workKeepsFocus } from './work-keeps-focus.js';

function lint(source) {
  const linter = new Linter({ configType: 'flat' });
  return linter.verify(
    source,
    [{
      files: ['**/*.tsx'],
      languageOptions: { parser: tseslint.parser, parserOptions: { ecmaFeatures: { jsx: true } } },
      plugins: { orvane: { rules: { 'work-keeps-focus': workKeepsFocus } } },
      rules: { 'orvane/work-keeps-focus': 'error' },
    }],
    { filename: 'View.tsx' },
  ).map((m) => m.message);
}

const REFUSED = /must not be disabled while it runs/;

describe('work keeps the focus', () => {
  it.each([
    ['a restore button disabled while its own restore runs', "<button disabled={busy} onClick={go}>{running ? '正在恢复…' : '恢复'}</button>"],
    ['a running label behind a condition', "<button disabled={busy || refused}>{running && '导入中…'}</button>"],
    ['a running label in a template', '<button disabled={busy}>{running ? `正在处理 ${n} 项…` : `处理 ${n} 项`}</button>'],
    ['the busy state mixed with a hand-made disabled', '<button disabled={busy && running !== id} {...busyProps(running === id)}>启用</button>'],
    ['aria-busy with a disabled', '<button aria-busy={busy} disabled={other}>保存</button>'],
    ['workControl with a disabled beside it', '<button {...workControl(own)} disabled={locked}>检测</button>'],
  ])('refuses %s', (_, jsx) => {
    expect(lint(`const v = ${jsx};`).join('\n')).toMatch(REFUSED);
  });

  it.each([
    ['workControl alone', "<button {...workControl(restoring === id, { waiting: busy, unavailable: refused })}>{restoring === id ? '正在恢复…' : '恢复'}</button>"],
    ['a button with nothing running in it', '<button disabled={page >= pages} onClick={next}>下一页</button>'],
    ['a field disabled while its dialog works', '<select disabled={creating} />'],
    ['a control that is always disabled', "<button disabled>{action.label}</button>"],
    ['a literal disabled beside a running label', "<button disabled={false}>{busy ? '正在保存…' : '保存'}</button>"],
    ['an ellipsis that no condition chooses', '<button disabled={empty}>更多…</button>'],
  ])('lets through %s', (_, jsx) => {
    expect(lint(`const v = ${jsx};`)).toEqual([]);
  });
});
