// The frame of the main window in Debian's Chromium against the fake bridge: update screen, boot
// failures and notices, sign-in with a second factor and the form's own field checks, the shell's
// badges and native events, appearance across pages, theme packs, the promotions cache, sign-out and
// dropped files.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { calls, openPage, startBrowser } from './browser.mjs';
import { POLICY_OK, promotion, signedInResponses, snapshot } from './fake-bridge.mjs';

let env;
before(async () => {
  env = await startBrowser();
});
after(async () => {
  await env?.close();
});

const signedOut = (overrides = {}) => ({
  ...signedInResponses(),
  auth_status: { ok: { authenticated: false, serverUrl: null, user: null } },
  ...overrides,
});
const phase = (page) => page.locator('[data-testid=app-ready]').getAttribute('data-phase');
const waitPhase = (page, name) => page.waitForSelector(`[data-testid=app-ready][data-phase=${name}]`);
const text = (page) => page.locator('body').innerText();

describe('mandatory update', () => {
  it('attempts the update, offers retry and manual download, and boots again once no longer required', async () => {
    const required = { ...POLICY_OK, updateRequired: true, minimumSupportedVersion: '0.2.0', reason: '  安全修复  ', manualDownloadUrl: 'https://relay.example/download' };
    const { page, context } = await openPage(env, {
      clock: true,
      responses: signedOut({ get_desktop_update_policy: { ok: required } }),
    });
    await waitPhase(page, 'update');
    await page.getByText('自动更新未完成').waitFor();
    const body = await text(page);
    for (const expected of ['SECURITY UPDATE', '需要更新 Orvane', '安全修复', '0.1.0', '0.2.0', '当前安装包没有配置正式更新通道，请使用手动下载']) {
      assert.ok(body.includes(expected), expected);
    }
    assert.equal((await calls(page, 'release_channel_status')).length, 1);
    await page.getByRole('button', { name: '重试更新' }).click();
    await page.getByText('自动更新未完成').waitFor();
    assert.equal((await calls(page, 'release_channel_status')).length, 2);
    await page.getByRole('button', { name: '手动下载' }).click();
    assert.deepEqual(await page.evaluate(() => window.__fake.opened), ['https://relay.example/download']);
    assert.equal((await calls(page, 'auth_status')).length, 0, 'signed-in state is not read behind the update screen');

    await page.evaluate((ok) => (window.__fake.responses.get_desktop_update_policy = { ok }), POLICY_OK);
    await page.clock.runFor(60_000);
    await waitPhase(page, 'signin');
    assert.equal((await calls(page, 'get_desktop_endpoint_status')).length, 1, 'the first endpoint request is reused');
    assert.deepEqual((await calls(page, 'get_desktop_endpoint_status'))[0].args, { forceRefresh: true });
    await context.close();
  });

  it('reads the policy once per poll, also on the poll that ends the update screen', async () => {
    const required = { ...POLICY_OK, updateRequired: true };
    const { page, context } = await openPage(env, { clock: true, responses: signedInResponses({ get_desktop_update_policy: { ok: required } }) });
    const policyReads = async () => (await calls(page, 'get_desktop_update_policy')).length;
    await waitPhase(page, 'update');
    assert.equal(await policyReads(), 1);
    await page.evaluate((ok) => (window.__fake.responses.get_desktop_update_policy = { ok }), POLICY_OK);
    await page.clock.runFor(60_000);
    await waitPhase(page, 'shell');
    assert.equal(await policyReads(), 2, 'the boot after the poll uses the answer the poll just read');
    for (const expected of [3, 4]) {
      await page.clock.runFor(60_000);
      await page.waitForFunction((n) => window.__fake.calls.filter((c) => c.cmd === 'get_desktop_update_policy').length >= n, expected);
      await page.clock.runFor(5_000);
      assert.equal(await policyReads(), expected);
    }
    await context.close();
  });

  it('two main-window pages read the policy once per poll between them, and both take its answer', async () => {
    const first = await openPage(env, { clock: true, responses: signedInResponses() });
    const firstOpened = await first.page.evaluate(() => Date.now());
    await waitPhase(first.page, 'shell');
    const second = await openPage(env, { context: first.context, responses: signedInResponses() });
    await waitPhase(second.page, 'shell');
    const pages = [first.page, second.page];
    const shared = (page) => page.evaluate(() => localStorage.getItem('orvane:update-policy:v1'));
    const reads = async () => {
      let total = 0;
      for (const page of pages) total += (await calls(page, 'get_desktop_update_policy')).length;
      return total;
    };
    // Each page polls a minute after its own start. Time passes in small steps around those moments, each
    // followed by the pages' shared storage settling, as it does between two pages' polls in real time.
    const secondStarted = await second.page.evaluate(() => Date.now());
    for (const required of [false, true]) {
      for (const page of pages) {
        await page.evaluate((ok) => (window.__fake.responses.get_desktop_update_policy = { ok }), { ...POLICY_OK, updateRequired: required });
      }
      const before = await reads();
      const now = await first.page.evaluate(() => Date.now());
      await first.page.clock.runFor(Math.max(0, firstOpened + (required ? 2 : 1) * 60_000 - 2_000 - now));
      const end = secondStarted + (required ? 2 : 1) * 60_000 + 2_000;
      while ((await first.page.evaluate(() => Date.now())) < end) {
        await first.page.clock.runFor(50);
        for (let tries = 0; (await shared(first.page)) !== (await shared(second.page)); tries++) {
          assert.ok(tries < 1_000, 'the pages share one storage');
        }
      }
      await first.page.clock.runFor(1_000);
      assert.equal(await reads(), before + 1);
    }
    await Promise.all(pages.map((page) => waitPhase(page, 'update')));
    await first.context.close();
  });

  it('replaces the shell when a running poll starts requiring an update', async () => {
    const { page, context } = await openPage(env, { clock: true, responses: signedInResponses() });
    await waitPhase(page, 'shell');
    await page.evaluate((ok) => (window.__fake.responses.get_desktop_update_policy = { ok }), { ...POLICY_OK, updateRequired: true });
    await page.evaluate(() => (window.__fake.responses.get_desktop_update_policy = { err: 'offline' }));
    await page.clock.runFor(60_000);
    assert.equal(await phase(page), 'shell', 'a failed poll changes nothing');
    await page.evaluate((ok) => (window.__fake.responses.get_desktop_update_policy = { ok }), { ...POLICY_OK, updateRequired: true });
    await page.clock.runFor(60_000);
    await waitPhase(page, 'update');
    await context.close();
  });
});

describe('boot failures and notices', () => {
  it('an endpoint failure signs out with a notice that closes after 4.8 seconds', async () => {
    const { page, context } = await openPage(env, {
      clock: true,
      responses: signedInResponses({ get_desktop_endpoint_status: { err: '无法获取服务端点，请检查网络后重试' } }),
    });
    await waitPhase(page, 'signin');
    const notice = page.getByTestId('notice');
    await notice.waitFor();
    assert.match(await notice.innerText(), /无法读取登录状态[\s\S]*无法获取服务端点，请检查网络后重试/);
    assert.equal((await calls(page, 'get_desktop_update_policy')).length, 0);
    await page.clock.runFor(4_700);
    assert.equal(await notice.count(), 1);
    await page.clock.runFor(300);
    await notice.waitFor({ state: 'detached' });
    await context.close();
  });

  it('a policy failure is a notice and boot goes on; a snapshot failure counts as signed out', async () => {
    const { page, context } = await openPage(env, {
      responses: signedInResponses({
        get_desktop_update_policy: { err: '网络请求失败：timeout' },
        get_dashboard_snapshot: { err: '请先登录账号' },
      }),
    });
    await waitPhase(page, 'signin');
    const notice = page.getByTestId('notice').filter({ hasText: '无法读取登录状态' });
    await notice.waitFor();
    assert.match(await notice.innerText(), /请先登录账号/);
    const order = (await calls(page)).map((c) => c.cmd);
    assert.deepEqual(order.slice(0, 4), ['get_desktop_endpoint_status', 'get_desktop_update_policy', 'auth_status', 'get_dashboard_snapshot']);
    await context.close();
  });

  it('the close button ends a notice at once', async () => {
    const { page, context } = await openPage(env, { responses: signedOut({ get_desktop_update_policy: { err: 'x' } }) });
    await page.getByTestId('notice').getByText('更新策略检查失败').waitFor();
    await page.getByRole('button', { name: '关闭提示' }).click();
    await page.getByTestId('notice').waitFor({ state: 'detached' });
    await context.close();
  });
});

describe('sign-in', () => {
  it('signs in with a second factor', async () => {
    const { page, context } = await openPage(env, {
      responses: signedOut({
        login: { ok: { status: 'requires_2fa', user: null, tempToken: 'temp-1', emailHint: null } },
        login_2fa: {
          when: [[{ tempToken: 'temp-1', code: '123456' }, { ok: { status: 'authenticated', user: null, tempToken: null, emailHint: null } }]],
          otherwise: { err: '验证码错误' },
        },
      }),
    });
    await waitPhase(page, 'signin');
    await page.fill('input[name=email]', '  ada@example.com ');
    await page.fill('input[name=password]', ' pw ');
    await page.getByRole('button', { name: '显示密码' }).click();
    assert.equal(await page.locator('input[name=password]').getAttribute('type'), 'text');
    await page.getByRole('button', { name: '继续' }).click();
    await page.getByText('双重验证').waitFor();
    assert.deepEqual((await calls(page, 'login'))[0].args, { email: 'ada@example.com', password: ' pw ' });
    assert.ok((await text(page)).includes('ada@example.com'), 'the typed e-mail stands in for a missing hint');

    const code = page.locator('input[name=code]');
    await code.pressSequentially('12a3 4-56x7890');
    assert.equal(await code.inputValue(), '123 4567');
    await code.fill('');
    await code.pressSequentially('000 000');
    await page.getByRole('button', { name: '验证并登录' }).click();
    await page.getByRole('alert').getByText('验证码错误').waitFor();
    await page.getByRole('button', { name: '返回登录' }).click();
    assert.equal(await page.getByRole('alert').count(), 0, 'going back clears the error');
    await page.getByRole('button', { name: '继续' }).click();
    await code.pressSequentially('123 456');
    await page.getByRole('button', { name: '验证并登录' }).click();
    await waitPhase(page, 'shell');
    assert.deepEqual((await calls(page, 'login_2fa')).at(-1).args, { tempToken: 'temp-1', code: '123456' });
    await context.close();
  });

  it('says in Chinese which field is missing instead of the browser bubble', async () => {
    const { page, context } = await openPage(env, {
      responses: signedOut({ login: { ok: { status: 'requires_2fa', user: null, tempToken: 'temp-1', emailHint: null } } }),
    });
    await waitPhase(page, 'signin');
    assert.notEqual(await page.locator('form[data-step=credentials]').getAttribute('novalidate'), null);
    const email = page.locator('input[name=email]');
    const password = page.locator('input[name=password]');
    const problem = async (expected, field) => {
      await page.getByRole('alert').getByText(expected, { exact: true }).waitFor();
      assert.equal(await field.getAttribute('aria-invalid'), 'true');
      assert.equal(await field.evaluate((el) => el === document.activeElement), true, `${expected}: the field has the focus`);
    };
    await page.getByRole('button', { name: '继续' }).click();
    await problem('请输入邮箱', email);
    await email.fill('ada');
    assert.equal(await page.getByRole('alert').count(), 0, 'typing in the field clears its message');
    await page.getByRole('button', { name: '继续' }).click();
    await problem('请输入有效的邮箱地址，例如 name@example.com', email);
    await email.fill('ada@example.com');
    await page.getByRole('button', { name: '继续' }).click();
    await problem('请输入密码', password);
    assert.equal(await email.getAttribute('aria-invalid'), null);
    assert.equal((await calls(page, 'login')).length, 0, 'nothing is sent while a field is missing');

    await password.fill('pw');
    await page.getByRole('button', { name: '继续' }).click();
    await page.getByText('双重验证').waitFor();
    assert.notEqual(await page.locator('form[data-step=code]').getAttribute('novalidate'), null);
    await page.getByRole('button', { name: '验证并登录' }).click();
    await problem('请输入验证码', page.locator('input[name=code]'));
    await page.locator('input[name=code]').pressSequentially('123');
    await page.getByRole('button', { name: '验证并登录' }).click();
    await problem('请输入完整的 6 位验证码', page.locator('input[name=code]'));
    assert.equal((await calls(page, 'login_2fa')).length, 0);
    await context.close();
  });

  it('shows a login failure under the form', async () => {
    const { page, context } = await openPage(env, { responses: signedOut({ login: { err: '邮箱或密码错误' } }) });
    await waitPhase(page, 'signin');
    await page.fill('input[name=email]', 'ada@example.com');
    await page.fill('input[name=password]', 'bad');
    await page.getByRole('button', { name: '继续' }).click();
    await page.getByRole('alert').getByText('邮箱或密码错误').waitFor();
    assert.equal(await phase(page), 'signin');
    await context.close();
  });
});

describe('window shell', () => {
  it('shows the badges and answers the native events', async () => {
    const { page, context } = await openPage(env, {
      responses: signedInResponses({ get_dashboard_snapshot: { ok: snapshot({ unreadAnnouncementCount: 120 }) } }),
    });
    await waitPhase(page, 'shell');
    assert.equal(await page.getByTestId('badge-connections').innerText(), '2');
    assert.equal(await page.getByTestId('badge-announcements').innerText(), '99');
    assert.equal(await page.locator('nav [data-view=discover]').count(), 0, 'no discover entry without discover promotions');

    await page.evaluate((s) => (window.__fake.responses.get_dashboard_snapshot = { ok: s }), snapshot({ unreadAnnouncementCount: 0 }));
    await page.evaluate(() => window.__fake.emit('zelk://refresh'));
    await page.getByTestId('badge-announcements').waitFor({ state: 'detached' });

    await page.evaluate(() => window.__fake.emit('zelk://operation-error', '当前版本必须更新后才能继续使用'));
    assert.match(await page.getByTestId('notice').innerText(), /菜单栏操作失败[\s\S]*当前版本必须更新后才能继续使用/);

    await page.evaluate(() => window.__fake.emit('zelk://open-usage'));
    await page.locator('.view[data-view=usage]').waitFor();

    await page.evaluate(() => window.__fake.emit('zelk://codex-switched'));
    await page.getByTestId('history-prompt').waitFor();
    await page.getByRole('button', { name: '暂不' }).click();
    await page.getByTestId('history-prompt').waitFor({ state: 'detached' });
    assert.equal(await page.evaluate(() => localStorage.getItem('zelk-codex-history-prompt-dismissed-v1')), '1');
    await page.reload();
    await waitPhase(page, 'shell');
    await page.evaluate(() => window.__fake.emit('zelk://codex-switched'));
    await page.waitForTimeout(200);
    assert.equal(await page.getByTestId('history-prompt').count(), 0, 'a dismissed prompt never comes back');
    await context.close();
  });

  it('"检查旧会话" opens the session view and reloads the settings state', async () => {
    const { page, context } = await openPage(env, { responses: signedInResponses({ get_config_directories: { err: '配置目录设置锁已损坏' } }) });
    await waitPhase(page, 'shell');
    await page.evaluate(() => window.__fake.emit('zelk://codex-switched'));
    await page.getByRole('button', { name: '检查旧会话' }).click();
    await page.locator('.view[data-view=migration]').waitFor();
    assert.match(await page.getByTestId('notice').innerText(), /无法读取设置状态[\s\S]*配置目录设置锁已损坏/);
    assert.equal((await calls(page, 'list_codex_history_backups')).length, 1);
    await context.close();
  });

  it('queues important announcements at sign-in and marks one read', async () => {
    const base = { content: '<img src=x onerror=alert(1)>维护', startsAt: null, endsAt: null, readAt: null, createdAt: '2026-03-01T08:00:00Z', updatedAt: '2026-03-01T08:00:00Z' };
    const { page, context } = await openPage(env, {
      responses: signedInResponses({
        list_announcements: { ok: [
          { ...base, id: 1, title: '第一条', notifyMode: 'popup' },
          { ...base, id: 2, title: '普通', notifyMode: 'silent' },
          { ...base, id: 3, title: '第二条', notifyMode: 'popup' },
        ] },
        mark_announcement_read: { ok: null },
      }),
    });
    await waitPhase(page, 'shell');
    const dialog = page.getByRole('dialog');
    await dialog.getByText('第一条').waitFor();
    assert.ok((await dialog.innerText()).includes('<img src=x onerror=alert(1)>维护'), 'content is shown as text');
    assert.equal(await dialog.locator('img').count(), 0);
    assert.deepEqual((await calls(page, 'list_announcements'))[0].args, { unreadOnly: true });
    await dialog.getByRole('button', { name: '稍后在公告中查看' }).click();
    await dialog.getByText('第二条').waitFor();
    await dialog.getByRole('button', { name: '我知道了' }).click();
    await dialog.waitFor({ state: 'detached' });
    assert.deepEqual((await calls(page, 'mark_announcement_read')).map((c) => c.args), [{ announcementId: 3 }]);
    assert.equal(await page.getByTestId('badge-announcements').innerText(), '2');
    await context.close();
  });

  it('signs out to the sign-in screen, or shows why it could not', async () => {
    const { page, context } = await openPage(env, { responses: signedInResponses({ logout: { err: '本地数据库错误：locked' } }) });
    await waitPhase(page, 'shell');
    await page.getByTestId('profile-button').click();
    await page.getByRole('button', { name: '退出登录' }).click();
    assert.match(await page.getByTestId('notice').innerText(), /退出失败[\s\S]*本地数据库错误：locked/);
    assert.equal(await phase(page), 'shell');
    await page.evaluate(() => (window.__fake.responses.logout = { ok: null }));
    await page.getByRole('button', { name: '退出登录' }).click();
    await waitPhase(page, 'signin');
    await context.close();
  });

  it('a dropped file leaves the page as it is', async () => {
    const { page, context } = await openPage(env, { responses: signedInResponses() });
    await waitPhase(page, 'shell');
    const before = page.url();
    const prevented = await page.evaluate(() => {
      const data = new DataTransfer();
      data.items.add(new File(['x'], 'evil.html', { type: 'text/html' }));
      const over = new DragEvent('dragover', { dataTransfer: data, cancelable: true, bubbles: true });
      const drop = new DragEvent('drop', { dataTransfer: data, cancelable: true, bubbles: true });
      document.body.dispatchEvent(over);
      document.body.dispatchEvent(drop);
      return [over.defaultPrevented, drop.defaultPrevented];
    });
    assert.deepEqual(prevented, [true, true]);
    assert.equal(page.url(), before);
    assert.equal(await phase(page), 'shell');
    await context.close();
  });
});

describe('appearance', () => {
  it('a change in one page reaches another page of the same origin', async () => {
    const context = await env.browser.newContext({ viewport: { width: 1180, height: 760 }, colorScheme: 'light' });
    const { page: main } = await openPage(env, { context, responses: signedInResponses() });
    const { page: other } = await openPage(env, { context, responses: signedInResponses(), label: 'menubar' });
    await waitPhase(main, 'shell');
    const attrs = (page) =>
      page.evaluate(() => {
        const root = document.documentElement;
        return { dark: root.classList.contains('dark'), ...root.dataset };
      });
    assert.deepEqual(await attrs(other), {
      dark: false, theme: 'light', colorTheme: 'sky', surfaceStyle: 'mist', controlStyle: 'soft', fontScale: 'comfortable', themePackage: 'sky',
    });
    await main.getByTestId('profile-button').click();
    await main.locator('[data-setting=theme] [data-value=dark]').click();
    await main.locator('[data-setting=colorTheme] [data-value=sage]').click();
    await main.locator('[data-setting=fontScale] [data-value=large]').click();
    await other.waitForFunction(() => document.documentElement.dataset.fontScale === 'large');
    assert.deepEqual(await attrs(other), {
      dark: true, theme: 'dark', colorTheme: 'sage', surfaceStyle: 'mist', controlStyle: 'soft', fontScale: 'large', themePackage: 'sage',
    });
    assert.equal(await main.evaluate(() => localStorage.getItem('zelk-theme')), 'dark');
    await context.close();
  });

  it('"system" follows the system preference and unknown values fall back', async () => {
    const context = await env.browser.newContext({ colorScheme: 'dark' });
    const { page } = await openPage(env, {
      context,
      responses: signedOut(),
      storage: { 'zelk-theme': 'blue', 'zelk-surface-style': 'neon', 'zelk-font-scale': 'huge', 'zelk-color-theme': 'nope' },
    });
    await waitPhase(page, 'signin');
    assert.deepEqual(
      await page.evaluate(() => ({ dark: document.documentElement.classList.contains('dark'), ...document.documentElement.dataset })),
      { dark: true, theme: 'dark', colorTheme: 'sky', surfaceStyle: 'mist', controlStyle: 'soft', fontScale: 'comfortable', themePackage: 'sky' },
    );
    assert.equal(await page.evaluate(() => localStorage.getItem('zelk-theme')), 'system');
    await page.emulateMedia({ colorScheme: 'light' });
    await page.waitForFunction(() => document.documentElement.dataset.theme === 'light');
    await context.close();
  });

  it('applies a valid theme pack through properties and refuses an invalid one', async () => {
    const pixel = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';
    const good = {
      schemaVersion: 1, id: 'Ocean.Deep', name: '深海', version: '1.2.0', preview: ['#012', 'rgb(0, 40, 80)', '#0a4d8c'],
      tokens: { light: { page: '#eef6ff', accent: '#0a4d8c' }, dark: { page: '#01101f' } },
      assets: { appBackground: pixel, brandMark: pixel },
    };
    const bad = { ...good, id: 'evil', name: '坏主题', tokens: { light: { page: 'URL(https://tracker.example/x)' } } };
    const escaped = { ...good, id: 'escaped', name: '转义', tokens: { light: { page: '\\75rl(x)' } } };
    const { page, context } = await openPage(env, {
      responses: signedInResponses(),
      storage: { 'zelk-theme': 'light', 'zelk-theme-packages-v1': JSON.stringify([good, bad, escaped]), 'zelk-color-theme': 'evil' },
    });
    await waitPhase(page, 'shell');
    assert.equal(await page.evaluate(() => document.documentElement.dataset.colorTheme), 'sky', 'a refused pack falls back to sky');
    await page.getByTestId('profile-button').click();
    await page.locator('[data-setting=colorTheme]').waitFor();
    const choices = await page.locator('[data-setting=colorTheme] [data-value]').evaluateAll((els) => els.map((e) => e.dataset.value));
    assert.deepEqual(choices, ['sky', 'sand', 'sage', 'ocean.deep']);
    await page.locator('[data-setting=colorTheme] [data-value="ocean.deep"]').click();
    await page.waitForFunction(
      () => document.documentElement.dataset.themePackage === 'ocean.deep' &&
        document.querySelector('.sidebar-brand img').getAttribute('src').startsWith('data:'),
    );
    const applied = await page.evaluate(() => {
      const style = document.documentElement.style;
      return {
        page: style.getPropertyValue('--page'),
        accent: style.getPropertyValue('--mint'),
        background: style.getPropertyValue('--theme-app-background-image').trim().startsWith('url("data:image/png;base64,'),
        pack: document.documentElement.dataset.themePackage,
        brand: document.querySelector('.sidebar-brand img').getAttribute('src').slice(0, 22),
      };
    });
    assert.deepEqual(applied, { page: '#eef6ff', accent: '#0a4d8c', background: true, pack: 'ocean.deep', brand: 'data:image/png;base64,' });
    await page.locator('[data-setting=colorTheme] [data-value=sand]').click();
    await page.waitForFunction(() => document.documentElement.dataset.themePackage === 'sand');
    assert.equal(await page.evaluate(() => document.documentElement.style.getPropertyValue('--page')), '', 'pack variables are removed');
    await context.close();
  });
});

describe('promotions', () => {
  const scope = 'https://relay.example';
  const cache = (items, ageMs, cacheScope = scope) =>
    JSON.stringify({ version: 1, fetchedAt: Date.now() - ageMs, scope: cacheScope, items });
  const day = 24 * 3600 * 1000;

  for (const [name, stored, expected] of [
    ['a fresh cache of this server is shown while the fetch fails', cache([promotion('cached', ['discover'])], day), ['工具 cached']],
    ['a cache of another server is ignored', cache([promotion('cached', ['discover'])], day, 'https://other.example'), []],
    ['a cache older than 7 days is ignored', cache([promotion('cached', ['discover'])], 7 * day + 60_000), []],
    ['cached items are sanitised again', cache([promotion('cached', ['discover'], { targetUrl: 'javascript:alert(1)' })], day), []],
  ]) {
    it(name, async () => {
      const { page, context } = await openPage(env, {
        responses: signedInResponses({ list_desktop_promotions: { err: '网络请求失败' } }),
        storage: { 'orvane:promotions:v1': stored },
      });
      await waitPhase(page, 'shell');
      await page.waitForFunction(() => window.__fake.calls.some((c) => c.cmd === 'list_desktop_promotions'));
      await page.waitForTimeout(100);
      const entry = page.locator('nav [data-view=discover]');
      assert.equal(await entry.count(), expected.length > 0 ? 1 : 0);
      if (expected.length > 0) {
        await entry.click();
        await page.locator('[data-testid=discover-list] h3').first().waitFor();
        assert.deepEqual(await page.locator('[data-testid=discover-list] h3').allInnerTexts(), expected);
      }
      await context.close();
    });
  }

  it('a fetched list is sanitised, stored for this server and opened through the shell', async () => {
    const { page, context } = await openPage(env, {
      responses: signedInResponses({
        list_desktop_promotions: { ok: [
          promotion('b-tool', ['discover'], { sortOrder: 1 }),
          promotion('a-tool', ['discover', 'overview'], { sortOrder: 1 }),
          promotion('first', ['discover'], { sortOrder: -5 }),
          promotion('remote-http', ['discover'], { targetUrl: 'http://tools.example/x' }),
          promotion('no-enabled', ['discover'], { enabled: undefined }),
        ] },
      }),
    });
    await waitPhase(page, 'shell');
    await page.locator('[data-testid=overview-promotions]').waitFor();
    await page.locator('nav [data-view=discover]').click();
    await page.locator('[data-testid=discover-list] h3').first().waitFor();
    assert.deepEqual(await page.locator('[data-testid=discover-list] h3').allInnerTexts(), ['工具 first', '工具 a-tool', '工具 b-tool']);
    const stored = JSON.parse(await page.evaluate(() => localStorage.getItem('orvane:promotions:v1')));
    assert.equal(stored.version, 1);
    assert.equal(stored.scope, scope);
    assert.deepEqual(stored.items.map((i) => i.id), ['first', 'a-tool', 'b-tool']);
    await page.locator('[data-promotion=first] button').click();
    assert.deepEqual(await page.evaluate(() => window.__fake.opened), ['https://tools.example/first']);

    const { page: later } = await openPage(env, {
      context,
      responses: signedInResponses({ list_desktop_promotions: { err: '网络请求失败' } }),
    });
    await waitPhase(later, 'shell');
    await later.locator('nav [data-view=discover]').click();
    await later.locator('[data-testid=discover-list] h3').first().waitFor();
    assert.deepEqual(await later.locator('[data-testid=discover-list] h3').allInnerTexts(), ['工具 first', '工具 a-tool', '工具 b-tool']);
    await context.close();
  });
});
