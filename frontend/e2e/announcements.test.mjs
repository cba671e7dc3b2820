// The announcements view against the fake bridge: the list for all and unread, marking one and all,
// the sidebar badge that follows, and a failed "read all" that reloads the list.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { calls, openPage, startBrowser } from './browser.mjs';
import { signedInResponses } from './fake-bridge.mjs';

let env;
before(async () => {
  env = await startBrowser();
});
after(async () => {
  await env?.close();
});

function announcement(id, readAt = null, extra = {}) {
  return {
    id, title: `公告 ${id}`, content: `内容 ${id}`, notifyMode: 'banner', startsAt: null, endsAt: null, readAt,
    createdAt: '2026-03-01T08:00:00Z', updatedAt: '2026-03-01T08:00:00Z', ...extra,
  };
}

const ALL = [announcement(1), announcement(2, null, { notifyMode: 'popup' }), announcement(3, '2026-03-02T08:00:00Z')];

// The shell's start-up queue asks first (for unread popups); it gets nothing, so no dialog covers the view.
async function openAnnouncements(responses) {
  const startupFirst = { ...responses, list_announcements: [{ ok: [] }, responses.list_announcements] };
  const opened = await openPage(env, { responses: signedInResponses(startupFirst) });
  await opened.page.waitForSelector('[data-phase=shell]');
  await opened.page.click('nav [data-view=announcements]');
  await opened.page.getByTestId('announcement-list').or(opened.page.getByTestId('announcements-empty')).waitFor();
  return opened;
}

const badge = (page) => page.locator('nav [data-view=announcements] .nav-badge').innerText();

describe('announcements', () => {
  it('lists all or unread, marks one and follows the unread count in the sidebar', async () => {
    const { page, context } = await openAnnouncements({
      list_announcements: { when: [[{ unreadOnly: true }, { ok: ALL.slice(0, 2) }]], otherwise: { ok: ALL } },
      mark_announcement_read: { ok: null },
    });
    assert.deepEqual((await calls(page, 'list_announcements')).at(-1).args, { unreadOnly: false });
    const list = page.getByTestId('announcement-list');
    const text = await list.innerText();
    for (const expected of ['公告 1', '新', '重要', '点击查看完整内容', '已读', '标记已读']) assert.ok(text.includes(expected), expected);
    assert.equal(await badge(page), '2');

    await list.getByRole('button', { name: '标记已读' }).first().click();
    await page.waitForFunction(() => document.querySelectorAll('[data-testid=announcement-list] li').length === 3 && !document.querySelector('[aria-label="公告 1"] button'));
    assert.deepEqual((await calls(page, 'mark_announcement_read')).at(-1).args, { announcementId: 1 });
    assert.equal(await badge(page), '1');

    await page.getByRole('button', { name: /^未读/ }).click();
    await page.waitForFunction(() => window.__fake.calls.filter((c) => c.cmd === 'list_announcements').at(-1).args.unreadOnly === true);
    await page.locator('[aria-label="公告 2"]').focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog');
    assert.ok((await dialog.innerText()).includes('重要公告'));
    await dialog.getByRole('button', { name: '标记已读' }).click();
    await dialog.waitFor({ state: 'detached' });
    await page.waitForFunction(() => !document.querySelector('[aria-label="公告 2"]'), null, { timeout: 10_000 });
    await context.close();
  });

  it('marks all unread ones; a failure shows the error and reloads the list', async () => {
    const { page, context } = await openAnnouncements({
      list_announcements: { ok: ALL },
      mark_announcement_read: { ok: null },
    });
    await page.getByRole('button', { name: '全部已读' }).click();
    await page.waitForFunction(() => !document.querySelector('[data-testid=announcement-list] button'));
    assert.deepEqual((await calls(page, 'mark_announcement_read')).map((c) => c.args.announcementId).sort(), [1, 2]);
    assert.equal(await page.locator('nav [data-view=announcements] .nav-badge').count(), 0, 'no badge at zero');
    assert.equal(await page.getByRole('button', { name: '全部已读' }).count(), 0);

    await page.evaluate(() => {
      window.__fake.responses.mark_announcement_read = { err: '公告不存在' };
      window.__fake.responses.list_announcements = { ok: [{ id: 9, title: '公告 9', content: 'x', notifyMode: 'banner', startsAt: null, endsAt: null, readAt: null, createdAt: '2026-03-01T08:00:00Z', updatedAt: '2026-03-01T08:00:00Z' }] };
    });
    await page.getByRole('button', { name: '刷新公告' }).click();
    await page.getByRole('button', { name: '全部已读' }).click();
    await page.getByTestId('notice').waitFor();
    assert.ok((await page.getByTestId('notice').innerText()).includes('公告不存在'));
    const before = (await calls(page, 'list_announcements')).length;
    await page.waitForFunction((n) => window.__fake.calls.filter((c) => c.cmd === 'list_announcements').length > n, before - 1);
    assert.ok((await page.getByTestId('announcement-list').innerText()).includes('标记已读'));
    await context.close();
  });

  it('shows the empty and failed states', async () => {
    for (const [responses, expected] of [
      [{ list_announcements: { ok: [] } }, /暂时没有公告[\s\S]*新的平台消息会出现在这里。/],
      [{ list_announcements: { err: '网络请求失败：offline' } }, /公告读取失败[\s\S]*网络请求失败：offline/],
    ]) {
      const opened = await openPage(env, { responses: signedInResponses(responses) });
      await opened.page.waitForSelector('[data-phase=shell]');
      await opened.page.click('nav [data-view=announcements]');
      const box = opened.page.getByTestId(responses.list_announcements.err ? 'announcements-failed' : 'announcements-empty');
      await box.waitFor();
      assert.match(await box.innerText(), expected);
      await opened.context.close();
    }
  });
});
