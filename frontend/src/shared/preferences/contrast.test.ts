// Every colour theme that ships, in both display modes and on every surface style, keeps its text
// readable and its controls visible: text at least 4.5:1 against everything it is drawn on, the focus
// ring and other control boundaries at least 3:1. The values are read from the style sheet the page
// uses, through the same cascade the browser applies, so a colour change that breaks one of these
// fails here.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { BUILT_IN_THEMES, SURFACE_STYLES } from './themes';

type Rgba = [number, number, number, number];

// ---------- colours ----------

function parseColour(text: string): Rgba {
  const value = text.trim().toLowerCase();
  const hex = /^#([0-9a-f]{3,8})$/.exec(value);
  if (hex) {
    let digits = hex[1];
    if (digits.length <= 4) digits = [...digits].map((d) => d + d).join('');
    const n = (i: number) => parseInt(digits.slice(i, i + 2), 16);
    return [n(0), n(2), n(4), digits.length === 8 ? n(6) / 255 : 1];
  }
  const fn = /^rgba?\(([^)]*)\)$/.exec(value);
  if (fn) {
    const [r, g, b, a = 1] = fn[1].split(/[\s,/]+/).filter(Boolean).map(Number);
    return [r, g, b, a];
  }
  if (value === 'white' || value === '#fff') return [255, 255, 255, 1];
  throw new Error(`not a colour the test reads: ${text}`);
}

/** `top` drawn over the opaque `bottom`. */
function over(top: Rgba, bottom: Rgba): Rgba {
  const a = top[3];
  return [0, 1, 2].map((i) => top[i] * a + bottom[i] * (1 - a)).concat(1) as Rgba;
}

const hex = (colour: Rgba) => `#${colour.slice(0, 3).map((c) => Math.round(c).toString(16).padStart(2, '0')).join('')}`;

function luminance([r, g, b]: Rgba): number {
  const channel = (c: number) => {
    const s = c / 255;
    return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b);
}

function contrast(foreground: Rgba, background: Rgba): number {
  const [a, b] = [luminance(over(foreground, background)), luminance(background)].sort((x, y) => y - x);
  return (a + 0.05) / (b + 0.05);
}

// ---------- the style sheet's root variables, through the cascade ----------

interface RootRule {
  selectors: string[];
  declarations: Record<string, string>;
  order: number;
}

/** The top-level rules of the sheet whose selectors all address the root element. */
function rootRules(sheet: string): RootRule[] {
  const text = sheet.replace(/\/\*[\s\S]*?\*\//g, '');
  const rules: RootRule[] = [];
  let depth = 0;
  let start = 0;
  let prelude = '';
  for (let i = 0; i < text.length; i += 1) {
    if (text[i] === '{') {
      if (depth === 0) {
        prelude = text.slice(start, i).trim();
        start = i + 1;
      }
      depth += 1;
    } else if (text[i] === '}') {
      depth -= 1;
      if (depth === 0) {
        const body = text.slice(start, i);
        start = i + 1;
        const selectors = prelude.split(',').map((s) => s.trim());
        if (prelude.startsWith('@') || !selectors.every((s) => /^:root\S*$/.test(s))) continue;
        const declarations: Record<string, string> = {};
        for (const part of body.split(';')) {
          const colon = part.indexOf(':');
          const name = part.slice(0, colon).trim();
          if (name.startsWith('--')) declarations[name] = part.slice(colon + 1).trim();
        }
        rules.push({ selectors, declarations, order: rules.length });
      }
    } else if (text[i] === ';' && depth === 0) {
      start = i + 1;
    }
  }
  return rules;
}

interface RootState {
  dark: boolean;
  attributes: Record<string, string>;
}

/** The specificity (classes and attributes count alike here) when `selector` matches, else null. */
function matches(selector: string, state: RootState): number | null {
  let rest = selector.slice(':root'.length);
  let specificity = 1;
  while (rest) {
    let m: RegExpExecArray | null;
    if ((m = /^\.dark/.exec(rest))) {
      if (!state.dark) return null;
    } else if ((m = /^:not\(\.dark\)/.exec(rest))) {
      if (state.dark) return null;
    } else if ((m = /^\[([a-z-]+)="([^"]*)"\]/.exec(rest))) {
      if (state.attributes[m[1]] !== m[2]) return null;
    } else {
      throw new Error(`a root selector the test does not read: ${selector}`);
    }
    specificity += 1;
    rest = rest.slice(m[0].length);
  }
  return specificity;
}

function rootVariables(rules: RootRule[], state: RootState): Record<string, string> {
  const applied = rules
    .map((rule) => ({ rule, specificity: Math.max(...rule.selectors.map((s) => matches(s, state) ?? -1)) }))
    .filter((r) => r.specificity >= 0)
    .sort((a, b) => a.specificity - b.specificity || a.rule.order - b.rule.order);
  const raw: Record<string, string> = {};
  for (const { rule } of applied) Object.assign(raw, rule.declarations);
  const resolve = (value: string, seen: string[]): string =>
    value.replace(/var\((--[a-z0-9-]+)\)/g, (_m, name: string) => {
      if (seen.includes(name) || raw[name] === undefined) throw new Error(`unresolved ${name}`);
      return resolve(raw[name], [...seen, name]);
    });
  return Object.fromEntries(Object.entries(raw).map(([name, value]) => [name, resolve(value, [name])]));
}

// ---------- what is drawn on what ----------

const TEXT = 4.5;
const CONTROL = 3;

interface Palette {
  colour: (name: string) => Rgba;
  /** Every opaque colour the page background shows: the page and the theme background's tints over it. */
  pageGrounds: Rgba[];
}

function palette(variables: Record<string, string>): Palette {
  const colour = (name: string) => parseColour(variables[name] ?? (() => { throw new Error(`${name} is not set`); })());
  const page = colour('--page');
  const tints = (variables['--theme-background'].match(/#[0-9a-f]{3,8}\b|rgba?\([^)]*\)/gi) ?? []).map(parseColour);
  return { colour, pageGrounds: [page, colour('--page-deep'), ...tints.map((t) => over(t, page))] };
}

/** What body text, labels and hints are drawn on: the page, panels and the sidebar over it, solid and soft fills. */
function textGrounds(p: Palette): Rgba[] {
  return [
    ...p.pageGrounds,
    ...p.pageGrounds.map((g) => over(p.colour('--surface'), g)),
    ...p.pageGrounds.map((g) => over(p.colour('--sidebar'), g)),
    p.colour('--surface-solid'),
    p.colour('--surface-soft'),
  ];
}

/** A light wash of `name` (tags, badges, notices in that colour) over the cards and the page it sits on. */
const tints = (p: Palette, name: string, share: number): Rgba[] => {
  const [r, g, b] = p.colour(name);
  const page = p.colour('--page');
  const grounds = [p.colour('--surface-solid'), p.colour('--surface-soft'), page, over(p.colour('--sidebar'), page)];
  return grounds.map((ground) => over([r, g, b, share], ground));
};

interface Pairing {
  what: string;
  foreground: string;
  grounds: (p: Palette) => Rgba[];
  minimum: number;
}

const PAIRINGS: Pairing[] = [
  { what: 'text', foreground: '--text', grounds: (p) => [...textGrounds(p), p.colour('--surface-hover')], minimum: TEXT },
  { what: 'secondary text', foreground: '--text-secondary', grounds: (p) => [...textGrounds(p), p.colour('--surface-hover')], minimum: TEXT },
  { what: 'tertiary text', foreground: '--text-tertiary', grounds: textGrounds, minimum: TEXT },
  // Eyebrows, links, counts and accent tags, also on the accent's own light tint.
  { what: 'accent text', foreground: '--mint', grounds: (p) => [...textGrounds(p), ...tints(p, '--mint', 0.2)], minimum: TEXT },
  { what: 'warning text', foreground: '--warning', grounds: (p) => [...textGrounds(p), ...tints(p, '--warning', 0.14)], minimum: TEXT },
  { what: 'danger text', foreground: '--danger', grounds: (p) => [...textGrounds(p), ...tints(p, '--danger', 0.1)], minimum: TEXT },
  {
    what: 'primary button label',
    foreground: '--theme-button-ink',
    grounds: (p) =>
      ['--theme-button-start', '--theme-button-end', '--theme-button-hover-start', '--theme-button-hover-end'].map(p.colour),
    minimum: TEXT,
  },
  { what: 'focus ring', foreground: '--focus', grounds: (p) => [...textGrounds(p), p.colour('--surface-hover')], minimum: CONTROL },
  // A switch that is on: the accent track against what is around it.
  { what: 'accent control', foreground: '--mint', grounds: textGrounds, minimum: CONTROL },
];

const rules = rootRules(readFileSync(join(import.meta.dirname, '..', '..', 'index.css'), 'utf8'));
const cases = BUILT_IN_THEMES.flatMap((theme) =>
  (['light', 'dark'] as const).flatMap((mode) =>
    SURFACE_STYLES.map((surface) => ({ theme: theme.id, mode, surface: surface.id })),
  ),
);

describe('colour contrast of the shipped themes', () => {
  it('reads a palette for every theme, mode and surface style', () => {
    expect(rules.length).toBeGreaterThan(6);
    expect(cases).toHaveLength(BUILT_IN_THEMES.length * 2 * SURFACE_STYLES.length);
  });

  it.each(cases)('$theme $mode $surface', ({ theme, mode, surface }) => {
    const variables = rootVariables(rules, {
      dark: mode === 'dark',
      attributes: { 'data-color-theme': theme, 'data-surface-style': surface },
    });
    const p = palette(variables);
    const failures: string[] = [];
    for (const pairing of PAIRINGS) {
      const measured = pairing.grounds(p).map((ground) => ({ ground, ratio: contrast(p.colour(pairing.foreground), ground) }));
      const worst = measured.reduce((a, b) => (b.ratio < a.ratio ? b : a));
      if (worst.ratio < pairing.minimum) {
        failures.push(
          `${pairing.what} ${variables[pairing.foreground]} on ${hex(worst.ground)}: ${worst.ratio.toFixed(2)} < ${pairing.minimum}`,
        );
      }
    }
    expect(failures).toEqual([]);
  });

  it('measures contrast as the guidelines define it', () => {
    expect(contrast(parseColour('#000'), parseColour('#fff'))).toBeCloseTo(21, 5);
    expect(contrast(parseColour('#777'), parseColour('#fff'))).toBeCloseTo(4.48, 2);
    // Half-transparent black over white is a mid grey.
    expect(contrast(parseColour('rgba(0, 0, 0, 0.5)'), parseColour('#fff'))).toBeCloseTo(3.98, 1);
  });
});
