// Contrast as the browser draws it: run inside the page, these read the computed colours of what is
// shown and of everything behind it (background colours and the colours of background gradients, all
// composited), and return what falls short of the guidelines.

/**
 * Every shown, enabled piece of text under `rootSelector` whose contrast with what lies behind it is
 * under 4.5:1 (3:1 for large text). Text over a picture cannot be measured and is left out.
 */
export function textShortfalls(rootSelector) {
  const c = window.__contrast;
  const root = document.querySelector(rootSelector);
  const found = [];
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const seen = new Set();
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const el = node.parentElement;
    if (!el || seen.has(el) || !node.textContent.trim()) continue;
    seen.add(el);
    if (!c.shown(el)) continue;
    const style = getComputedStyle(el);
    const size = parseFloat(style.fontSize);
    const large = size >= 24 || (size >= 18.66 && Number(style.fontWeight) >= 700);
    const minimum = large ? 3 : 4.5;
    const grounds = c.grounds(el);
    if (!grounds) continue;
    const ink = c.colour(style.color);
    const worst = Math.min(...grounds.map((g) => c.ratio(ink, g)));
    if (worst < minimum - 0.005) found.push(`${c.describe(el)} "${node.textContent.trim().slice(0, 24)}" ${style.color}: ${worst.toFixed(2)} < ${minimum}`);
  }
  return found;
}

/** The focus indicator of the focused element: its colour against what lies around the element, and its width. */
export function focusIndicator() {
  const c = window.__contrast;
  const focused = document.activeElement;
  // A field inside a framed box shows the focus on the box.
  for (let el = focused, depth = 0; el && depth < 3; el = el.parentElement, depth += 1) {
    const style = getComputedStyle(el);
    let colour;
    let width;
    if (style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0) {
      colour = style.outlineColor;
      width = parseFloat(style.outlineWidth);
    } else {
      // A ring drawn as a spread shadow.
      const shadow = /(rgba?\([^)]*\)|color\([^)]*\))\s+0px\s+0px\s+0px\s+([\d.]+)px/.exec(style.boxShadow);
      if (!shadow) continue;
      colour = shadow[1];
      width = parseFloat(shadow[2]);
    }
    const grounds = c.grounds(el.parentElement) ?? [[255, 255, 255, 1]];
    const ink = c.colour(colour);
    return { element: c.describe(focused), width, ratio: Math.min(...grounds.map((g) => c.ratio(ink, g))) };
  }
  return { element: c.describe(focused), width: 0, ratio: 0 };
}

/** Installed before the page's scripts: the colour arithmetic the two functions above share. */
export function installContrast() {
  const COLOUR = /rgba?\([^)]*\)|color\(srgb[^)]*\)|transparent/g;
  const colour = (text) => {
    if (text === 'transparent') return [0, 0, 0, 0];
    let m = /^rgba?\(([^)]*)\)$/.exec(text);
    if (m) {
      const [r, g, b, a = 1] = m[1].split(/[\s,/]+/).filter(Boolean).map(Number);
      return [r, g, b, a];
    }
    m = /^color\(srgb ([^)]*)\)$/.exec(text);
    if (m) {
      const [r, g, b, a = 1] = m[1].split(/[\s/]+/).filter(Boolean).map(Number);
      return [r * 255, g * 255, b * 255, a];
    }
    throw new Error(`a colour the test does not read: ${text}`);
  };
  const over = (top, bottom) => [0, 1, 2].map((i) => top[i] * top[3] + bottom[i] * (1 - top[3])).concat(1);
  const luminance = ([r, g, b]) => {
    const ch = (v) => ((v /= 255) <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4);
    return 0.2126 * ch(r) + 0.7152 * ch(g) + 0.0722 * ch(b);
  };
  const ratio = (ink, ground) => {
    const [a, b] = [luminance(over(ink, ground)), luminance(ground)].sort((x, y) => y - x);
    return (a + 0.05) / (b + 0.05);
  };
  const shown = (el) => {
    if (el.getClientRects().length === 0 || el.closest('[aria-hidden=true], [inert]') || el.closest(':disabled')) return false;
    for (let e = el; e; e = e.parentElement) {
      const style = getComputedStyle(e);
      if (style.visibility === 'hidden' || Number(style.opacity) < 1) return false;
    }
    return true;
  };
  /** The opaque colours that can lie behind `el`, or null when a picture is among them. */
  const grounds = (el) => {
    const layers = [];
    for (let e = el; e; e = e.parentElement) {
      const style = getComputedStyle(e);
      if (style.backgroundImage.includes('url(')) return null;
      const fill = colour(style.backgroundColor);
      const stops = style.backgroundImage === 'none' ? [] : (style.backgroundImage.match(COLOUR) ?? []).map(colour);
      layers.push({ fill, stops });
      if (fill[3] === 1) break;
    }
    let below = [[255, 255, 255, 1]];
    for (const { fill, stops } of layers.reverse()) {
      below = below.map((g) => over(fill, g));
      if (stops.length > 0) below = below.flatMap((g) => stops.map((s) => over(s, g)));
    }
    return below;
  };
  const describe = (el) =>
    `${el.tagName.toLowerCase()}${el.className && typeof el.className === 'string' ? `.${el.className.trim().split(/\s+/).join('.')}` : ''}`;
  window.__contrast = { colour, ratio, shown, grounds, describe };
}
