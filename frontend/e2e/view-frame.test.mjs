// A view shows its frame at once, already readable, with a quiet loading line while its first data
// comes: on a busy machine animation frames come late, and the content area must not stay empty
// waiting for the last view to fade out or the next to fade in.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, startBrowser } from './browser.mjs';
import { usageResponses } from './usage-fixtures.mjs';

let env;
before(async () => {
  env = await startBrowser();
});
after(async () => {
  await env?.close();
});

describe('switching views', () => {
  it('shows the next view at once, readable, while animation frames and its data are held back', async () => {
    const { page, context } = await openPage(env, { responses: usageResponses({ query_usage_records: { deferred: true }, query_usage_stats: { deferred: true } }) });
    await page.waitForSelector('[data-phase=shell]');
    for (const [view, title, waiting] of [['connections', '连接', null], ['usage', '使用记录', '正在同步使用记录…']]) {
      // The click and the look happen in one task of the page: no animation frame, timer or animation
      // time passes in between, as on a machine too busy to give the page any.
      const shown = await page.evaluate(async (target) => {
        document.querySelector(`nav [data-view=${target}]`).click();
        for (let i = 0; i < 50 && !document.querySelector(`.view[data-view=${target}]`); i += 1) await Promise.resolve();
        const current = document.querySelectorAll('.shell-content .view');
        const el = current[current.length - 1];
        return { count: current.length, view: el?.dataset.view, opacity: el ? Number(getComputedStyle(el).opacity) : 0, text: el?.innerText ?? '' };
      }, view);
      assert.equal(shown.count, 1, `${view}: one view at a time`);
      assert.equal(shown.view, view);
      assert.ok(shown.opacity >= 0.6, `${view} is readable at once (opacity ${shown.opacity})`);
      assert.ok(shown.text.includes(title), `${view} shows its header`);
      if (waiting) assert.ok(shown.text.includes(waiting), `${view} shows that its data is on the way`);
    }
    await context.close();
  });
});
