// What the view tests share: one browser per test file, a page opened at one view of the shell, and the
// notices and held answers of the fake bridge.
import { after, before } from 'node:test';
import { openPage, startBrowser } from './browser.mjs';

/**
 * Starts the browser before the file's tests and closes it after them; returns `openView(view, responses)`,
 * which opens a page answering `responses`, waits for the shell, and shows `view` from the navigation.
 */
export function viewOpener() {
  let env;
  before(async () => {
    env = await startBrowser();
  });
  after(async () => {
    await env?.close();
  });
  return (view, responses, options) => openAtView(env, view, responses, options);
}

/** Opens a page answering `responses` (with `storage`, `viewport` and `colorScheme` when given) and shows `view`. */
export async function openAtView(env, view, responses, { storage, viewport, colorScheme } = {}) {
  const opened = await openPage(env, { responses, storage, viewport, colorScheme });
  await opened.page.waitForSelector('[data-phase=shell]');
  await opened.page.click(`nav [data-view=${view}]`);
  await opened.page.waitForSelector(`.view[data-view=${view}]`);
  return opened;
}

export const notice = (page) => page.locator('[data-testid=notice]:not([inert])');
export const noticeText = async (page, title) => {
  const shown = notice(page).filter({ hasText: title });
  await shown.waitFor();
  return shown.innerText();
};
/** Answers the held call of `cmd` with `answer`. */
export const settle = (page, cmd, answer) => page.evaluate(([c, a]) => window.__fake.settle(c, a), [cmd, answer]);
