// Debian's Chromium driven by playwright-core, with the fake bridge and the built page.
import { join } from 'node:path';
import { chromium } from 'playwright-core';
import { installFakeBridge } from './fake-bridge.mjs';
import { servePage } from './page-server.mjs';

export async function startBrowser() {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
  const page = await servePage();
  return {
    browser,
    url: page.url,
    async close() {
      await browser.close();
      page.close();
    },
  };
}

/** A page with its own storage, the fake bridge answering `responses`, and optional stored keys. */
export async function openPage(env, { responses, storage = {}, label = 'main', clock = false, context, viewport, colorScheme } = {}) {
  const ctx = context ?? (await env.browser.newContext({ viewport: viewport ?? { width: 1180, height: 760 }, colorScheme }));
  const page = await ctx.newPage();
  if (clock) await page.clock.install();
  await page.addInitScript(installFakeBridge, { label, responses });
  if (Object.keys(storage).length > 0) {
    await page.addInitScript((entries) => {
      if (sessionStorage.getItem('__seeded')) return;
      sessionStorage.setItem('__seeded', '1');
      for (const [k, v] of Object.entries(entries)) localStorage.setItem(k, v);
    }, storage);
  }
  await page.goto(env.url);
  return { page, context: ctx };
}

export const calls = (page, cmd) => page.evaluate((c) => window.__fake.calls.filter((x) => !c || x.cmd === c), cmd);

/**
 * Saves `out/NAME-MODE-WIDTHxHEIGHT.png` for each screen in light and dark at the default and the minimum
 * window size: a fresh page answering `responses(screen)` (with the stored keys `screen.storage`), shown once
 * `ready` matches and `screen.act` ran.
 */
export async function shootScreens(out, screens, { responses, ready }) {
  const env = await startBrowser();
  try {
    for (const [width, height] of [[1180, 760], [930, 650]]) {
      for (const mode of ['light', 'dark']) {
        for (const screen of screens) {
          const { page, context } = await openPage(env, {
            responses: responses(screen),
            storage: screen.storage,
            viewport: { width, height },
            colorScheme: mode,
          });
          await page.waitForSelector(ready);
          if (screen.act) await screen.act(page);
          await page.waitForTimeout(400);
          const file = join(out, `${screen.name}-${mode}-${width}x${height}.png`);
          await page.screenshot({ path: file });
          console.log(file);
          await context.close();
        }
      }
    }
  } finally {
    await env.close();
  }
}
