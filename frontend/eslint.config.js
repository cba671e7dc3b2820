import js from '@eslint/js';
import tseslint from 'typescript-eslint';
import reactHooks from 'eslint-plugin-react-hooks';
import { fileURLToPath } from 'node:url';
import { layerBoundaries } from './lint/layer-boundaries.js';
import { workKeepsFocus } from './lint/work-keeps-focus.js';

const srcRoot = fileURLToPath(new URL('./src', import.meta.url));

export default tseslint.config(
  { ignores: ['dist/', 'node_modules/'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['src/**/*.{ts,tsx}'],
    plugins: {
      'react-hooks': reactHooks,
      orvane: { rules: { 'layer-boundaries': layerBoundaries, 'work-keeps-focus': workKeepsFocus } },
    },
    rules: {
      'react-hooks/rules-of-hooks': 'error',
      // useCommand takes its request and inputs as an effect does, so the same check holds them together.
      'react-hooks/exhaustive-deps': ['error', { additionalHooks: '^useCommand$' }],
      'orvane/layer-boundaries': ['error', { srcRoot }],
      // A control that starts work keeps the keyboard focus while it runs (src/shared/ui/busy.ts).
      'orvane/work-keeps-focus': 'error',
    },
  },
  {
    files: ['**/*.{js,mjs}'],
    languageOptions: {
      globals: { process: 'readonly', console: 'readonly', URL: 'readonly', window: 'readonly', document: 'readonly', setTimeout: 'readonly' },
    },
  },
  {
    // Page tests pass closures that run inside the browser, where the page's globals exist.
    files: ['e2e/**/*.mjs'],
    rules: { 'no-undef': 'off' },
  },
);
