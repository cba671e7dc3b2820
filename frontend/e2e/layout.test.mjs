// Layout at the minimum window size (930×650) and the default one with the large text size: long
// names, three plans in the profile line and long titles stay inside their boxes, end with "…" and
// carry the full text as a tooltip; no view scrolls sideways; short fixed texts and table cells are
// not cut or wrapped.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startBrowser } from './browser.mjs';
import { LONG_USER, THREE_PLANS, responses } from './layout-fixtures.mjs';
import { viewResponses } from './connection-fixtures.mjs';
import { openAtView } from './page-helpers.mjs';

const VIEWS = ['overview', 'connections', 'subscriptions', 'usage', 'announcements', 'payment', 'backups', 'migration', 'discover', 'settings'];
const SIZES = [[930, 650], [1180, 760]];

/** What sticks out: elements past the sidebar or the content area, sideways scrolling, clipped text without "…" and tooltip. */
function layoutFaults() {
  const faults = [];
  const LONG_MARKERS = /n{20}|g{20}|u{20}|p{20}|m{20}|长{20}|t{20}/;
  const describe = (el) => `${el.tagName.toLowerCase()}.${String(el.getAttribute('class') ?? '').split(' ').join('.')} "${(el.textContent ?? '').trim().slice(0, 30)}"`;
  const root = document.documentElement;
  if (root.scrollWidth > root.clientWidth) faults.push(`document is ${root.scrollWidth} px wide`);
  const clipped = (el) => {
    for (let up = el.parentElement; up; up = up.parentElement) {
      const style = getComputedStyle(up);
      if (style.overflowX !== 'visible') return true;
    }
    return false;
  };
  for (const [box, selector] of [[document.querySelector('.sidebar'), '.sidebar *'], [document.querySelector('.shell-content'), '.shell-content *']]) {
    const edge = box.getBoundingClientRect().right - (box === document.querySelector('.shell-content') ? box.offsetWidth - box.clientWidth : 0);
    const past = new Set();
    for (const el of document.querySelectorAll(selector)) {
      const rect = el.getBoundingClientRect();
      if (rect.width === 0 || el.closest('[role=dialog]')) continue;
      if (rect.right > edge + 0.5 && !(clipped(el) && el.parentElement.getBoundingClientRect().right <= edge + 0.5)) {
        past.add(el);
        // Only the outermost element that sticks out is named; what it holds goes with it.
        if (!past.has(el.parentElement)) faults.push(`${describe(el)} ends ${Math.round(rect.right - edge)} px past its area`);
      }
    }
    // Text that runs out of its element (a long word in a box that neither wraps nor clips it).
    const walker = document.createTreeWalker(box, NodeFilter.SHOW_TEXT);
    for (let node = walker.nextNode(); node; node = walker.nextNode()) {
      const holder = node.parentElement;
      if (past.has(holder) || holder.closest('[role=dialog]')) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      const right = Math.max(...[...range.getClientRects()].map((r) => r.right));
      let clip = holder;
      while (clip !== box && getComputedStyle(clip).overflowX === 'visible') clip = clip.parentElement;
      if (right > edge + 0.5 && (clip === box || clip.getBoundingClientRect().right > edge + 0.5)) {
        faults.push(`${describe(holder)} has text ${Math.round(right - edge)} px past its area`);
      }
    }
  }
  // A long name, title or plan list ends with "…" on its line rather than wrapping onto more lines.
  const walker = document.createTreeWalker(document.querySelector('.shell'), NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (!LONG_MARKERS.test(node.textContent) || node.parentElement.closest('[role=dialog]')) continue;
    const range = document.createRange();
    range.selectNodeContents(node);
    const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
    if (tops.size > 1) faults.push(`${describe(node.parentElement)} wraps a long name onto ${tops.size} lines`);
  }
  for (const el of document.querySelectorAll('.shell *')) {
    const style = getComputedStyle(el);
    if (el.scrollWidth > el.clientWidth + 1 && (style.overflowX === 'auto' || style.overflowX === 'scroll')) {
      faults.push(`${describe(el)} scrolls sideways`);
    }
    if (style.overflowX === 'hidden' && el.scrollWidth > el.clientWidth + 1 && el.clientWidth > 0 && el.children.length === 0) {
      if (style.textOverflow !== 'ellipsis') faults.push(`${describe(el)} is cut without "…"`);
      else if (!el.closest('[title]')?.getAttribute('title')?.includes(el.textContent.trim())) faults.push(`${describe(el)} has no tooltip with its text`);
    }
  }
  return [...new Set(faults)];
}

let env;
before(async () => {
  env = await startBrowser();
});
after(async () => {
  await env?.close();
});
const openView = (view, answers, viewport, scale = 'large') =>
  openAtView(env, view, answers, { viewport, storage: { 'zelk-font-scale': scale } });

describe('layout with long names and the large text size', () => {
  for (const [width, height] of SIZES) {
    it(`no view sticks out or scrolls sideways at ${width}×${height}`, async () => {
      const { page, context } = await openView('overview', responses(), { width, height });
      const faults = [];
      for (const view of VIEWS) {
        await page.click(`nav [data-view=${view}]`);
        await page.locator(`.view[data-view=${view}]`).waitFor();
        if (view === 'announcements') await page.getByTestId('announcement-list').waitFor();
        if (view === 'usage') await page.getByTestId('records-table').waitFor();
        if (view === 'payment') await page.getByTestId('payment-plans').waitFor();
        await page.waitForTimeout(250);
        faults.push(...(await page.evaluate(layoutFaults)).map((f) => `${view}: ${f}`));
      }
      assert.deepEqual(faults, []);
      await context.close();
    });
  }

  it('the profile line keeps the whole name and the three plans in its tooltip', async () => {
    const { page, context } = await openView('overview', responses(), { width: 930, height: 650 });
    const profile = page.getByTestId('profile-button');
    assert.equal(await profile.locator('strong').getAttribute('title'), LONG_USER);
    assert.equal(await profile.locator('.profile-text span').getAttribute('title'), THREE_PLANS);
    await context.close();
  });
});

/** True when the element's text is shown whole: not cut, and on one line. */
function wholeOnOneLine(el) {
  const range = document.createRange();
  range.selectNodeContents(el);
  const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
  return el.scrollWidth <= el.clientWidth + 1 && tops.size <= 1;
}

describe('texts that must stay whole', () => {
  for (const [width, height] of SIZES) {
    for (const scale of ['standard', 'comfortable', 'large']) {
      it(`the subscription card's "首次使用后显示周期" and the usage table's cells at ${width}×${height}, ${scale}`, async () => {
        const { page, context } = await openView('subscriptions', responses(), { width, height }, scale);
        const period = page.getByText('首次使用后显示周期');
        await period.waitFor();
        assert.ok(await period.evaluate(wholeOnOneLine), '首次使用后显示周期 is cut or wrapped');

        await page.click('nav [data-view=usage]');
        await page.getByTestId('records-table').waitFor();
        const wrapped = await page.locator('[data-testid=records-table] td').evaluateAll((cells) =>
          cells.flatMap((cell) => {
            // Each value (the cell's own text or one of its lines) stays on one line, cut only with "…".
            const lines = cell.children.length > 0 ? [...cell.children] : [cell];
            return lines.filter((line) => {
              const range = document.createRange();
              range.selectNodeContents(line);
              const tops = new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top)));
              const cut = line.scrollWidth > line.clientWidth + 1;
              return tops.size > 1 || (cut && !(getComputedStyle(line).textOverflow === 'ellipsis' && line.title === line.textContent));
            }).map((line) => line.textContent);
          }),
        );
        assert.deepEqual(wrapped, []);
        await context.close();
      });
    }
  }
});

describe('drop-downs in the dark theme', () => {
  it('the connection dialogs draw their drop-downs in the dark colours, not the light native look', async () => {
    const { page, context } = await openAtView(env, 'connections', viewResponses(), { colorScheme: 'dark' });
    await page.locator('.view').getByRole('button', { name: '新建连接' }).first().click();
    await page.locator('select[name=reasoningEffort]').waitFor();
    const looks = await page.getByRole('dialog').locator('select').evaluateAll((selects) =>
      selects.map((select) => {
        const style = getComputedStyle(select);
        const option = getComputedStyle(select.querySelector('option'));
        return { appearance: style.appearance, scheme: style.colorScheme, background: style.backgroundColor, text: style.color, list: option.backgroundColor };
      }),
    );
    assert.equal(looks.length, 3);
    for (const look of looks) {
      assert.deepEqual(look, { appearance: 'none', scheme: 'dark', background: 'rgb(22, 30, 40)', text: 'rgb(229, 236, 244)', list: 'rgb(22, 30, 40)' });
    }
    await context.close();
  });
});
