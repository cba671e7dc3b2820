// What the page really draws, in every shipped colour theme and both display modes: all text shown in
// the overview, the connections view, the new-connection dialog, the settings view and the menu-bar
// popover reaches 4.5:1 against what lies behind it (3:1 when large), and the focus ring of every
// control Tab reaches is at least 2 px wide and 3:1 against what is around it.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { openPage, startBrowser } from './browser.mjs';
import { viewResponses } from './connection-fixtures.mjs';
import { focusIndicator, installContrast, textShortfalls } from './contrast.mjs';
import { quotaSnapshot } from './quota-fixtures.mjs';

let env;
before(async () => {
  env = await startBrowser();
});
after(async () => {
  await env?.close();
});

// Arrivals fade in; measure once they have settled.
const settled = (page) => page.waitForFunction(() => document.getAnimations().every((a) => a.playState !== 'running'));

const SCREENS = [
  { name: 'overview', root: '.shell', tabFrom: '.shell', open: async () => {} },
  { name: 'connections', root: '.shell', tabFrom: '.view', open: async (page) => page.click('nav [data-view=connections]') },
  {
    name: 'new connection',
    root: '[role=dialog]',
    tabFrom: '[role=dialog]',
    open: async (page) => {
      await page.locator('.sidebar').getByRole('button', { name: '新建连接' }).click();
      await page.locator('select[name=model]').waitFor();
    },
  },
  {
    name: 'settings',
    root: '.shell',
    tabFrom: '.view',
    open: async (page) => {
      await page.getByRole('dialog').getByRole('button', { name: '取消' }).click();
      await page.click('nav [data-view=settings]');
      await page.locator('[data-testid=config-directories] input').first().waitFor();
    },
  },
];

for (const colorTheme of ['sky', 'sand', 'sage']) {
  for (const mode of ['light', 'dark']) {
    describe(`${colorTheme} ${mode}`, () => {
      it('every text shown reaches its contrast, and every focus ring Tab reaches is plain', async () => {
        const { page, context } = await openPage(env, {
          responses: viewResponses(),
          storage: { 'zelk-theme': mode, 'zelk-color-theme': colorTheme },
        });
        await page.waitForSelector('[data-phase=shell]');
        await page.evaluate(installContrast);
        assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), mode);
        const shortfalls = [];
        const rings = [];
        for (const screen of SCREENS) {
          await screen.open(page);
          await settled(page);
          for (const found of await page.evaluate(textShortfalls, screen.root)) shortfalls.push(`${screen.name}: ${found}`);
          // The first controls of the screen, reached with the keyboard as a person would.
          await page.locator(screen.tabFrom).evaluate((root) => root.querySelector('button, input, select')?.focus());
          for (let i = 0; i < 14; i += 1) {
            await page.keyboard.press('Tab');
            const ring = await page.evaluate(focusIndicator);
            if (ring.width < 2 || ring.ratio < 3) rings.push(`${screen.name}: ${ring.element} ${ring.width}px ${ring.ratio.toFixed(2)}`);
          }
        }
        assert.deepEqual(shortfalls, []);
        assert.deepEqual(rings, []);
        await context.close();
      });

      it('every text of the menu-bar popover reaches its contrast', async () => {
        const { page, context } = await openPage(env, {
          label: 'menubar',
          viewport: { width: 356, height: 428 },
          responses: {
            get_dashboard_snapshot: { ok: quotaSnapshot() },
            get_tray_quota_source: { ok: 'codex' },
            query_usage_stats: { ok: { totalRequests: 12, totalTokens: 3400, totalActualCost: 0.42 } },
          },
          storage: { 'zelk-theme': mode, 'zelk-color-theme': colorTheme },
        });
        await page.waitForSelector('[data-testid=app-ready][data-state=quota]');
        await page.evaluate(installContrast);
        await settled(page);
        assert.deepEqual(await page.evaluate(textShortfalls, '.orvane-popover'), []);
        await context.close();
      });
    });
  }
}
