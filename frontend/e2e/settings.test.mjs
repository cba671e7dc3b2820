// The settings view against the fake bridge: starting at login, configuration directories, the
// import scan and import, diagnostics, the server's pages and the update preference.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { calls } from './browser.mjs';
import { richSnapshot, viewResponses } from './connection-fixtures.mjs';
import { notice, noticeText, settle, viewOpener } from './page-helpers.mjs';

const openView = viewOpener();
const openSettings = (responses) => openView('settings', responses);
const group = (id, name, platform) => ({ id, name, description: null, platform, subscriptionType: 'standard', status: 'active' });
const candidate = (id, keyStrategy, extra = {}) => ({
  id, sourceKind: 'live', sourcePath: '~/.claude/settings.json', sourceName: `来源 ${id}`, provider: 'claude',
  endpoint: 'https://relay.example', model: null, keyHint: 'sk-…abcd', keyStrategy, remoteApiKeyId: null,
  matchedGroupId: null, matchedGroupName: null, compatibleGroups: [group(3, 'claude-pro', 'anthropic'), group(6, 'anti-gravity', 'antigravity')],
  willModify: ['新增本机连接记录', '写入钥匙串副本'], willNotModify: ['~/.claude/settings.json'], ...extra,
});

describe('settings view', () => {
  it('reads and flips starting at login, and shows a failure under the switch', async () => {
    const { page, context } = await openSettings(viewResponses({ set_launch_on_startup: { deferred: true } }));
    const toggle = page.getByRole('switch', { name: '开机后台启动' });
    await page.waitForFunction(() => !document.querySelector('[aria-label=开机后台启动]').disabled);
    assert.equal(await toggle.getAttribute('aria-checked'), 'false');
    assert.match(await page.getByTestId('settings-connection').innerText(), /当前服务器[\s\S]*https:\/\/relay\.example\/[\s\S]*已连接[\s\S]*本机凭证[\s\S]*由系统管理/);
    await toggle.click();
    assert.equal(await toggle.isDisabled(), true, 'one change at a time');
    assert.equal(await page.getByRole('button', { name: '扫描预览' }).isDisabled(), true);
    assert.deepEqual((await calls(page, 'set_launch_on_startup'))[0].args, { enabled: true });
    await settle(page, 'set_launch_on_startup', { ok: true });
    await page.getByTestId('launch-status').getByText('登录系统后将在后台常驻菜单栏').waitFor();
    assert.equal(await toggle.getAttribute('aria-checked'), 'true');
    await toggle.click();
    await settle(page, 'set_launch_on_startup', { err: '无法写入自启动文件' });
    await page.getByTestId('launch-status').getByText('无法写入自启动文件').waitFor();
    assert.equal(await toggle.getAttribute('aria-checked'), 'true');
    await context.close();

    const failed = await openSettings(viewResponses({ get_launch_on_startup: { err: '无法读取自启动状态' } }));
    await failed.page.getByTestId('launch-status').getByText('无法读取自启动状态').waitFor();
    await failed.context.close();
  });

  it('tells the shell each display mode chosen, for the drop-down lists it draws', async () => {
    const { page, context } = await openSettings(viewResponses());
    const mode = (value) => page.locator(`[data-setting=theme] [data-value=${value}]`);
    await mode('dark').waitFor();
    const last = () => page.evaluate(() => window.__fake.schemes.at(-1));
    assert.equal(await last(), 'system', 'the stored mode is told at start');
    for (const value of ['dark', 'light', 'system']) {
      await mode(value).click();
      await page.waitForFunction((v) => window.__fake.schemes.at(-1) === v, value);
    }
    await context.close();
  });

  it('saves and resets configuration directories', async () => {
    const after = [{ provider: 'codex', path: '/work/codex-home', source: 'custom' }, { provider: 'claude', path: '/home/ada/.claude', source: 'default' }, { provider: 'gemini', path: '/opt/gemini', source: 'environment' }];
    const { page, context } = await openSettings(viewResponses({ set_config_directory: { deferred: true } }));
    const row = (tool) => page.locator(`.directory-row[data-provider=${tool}]`);
    await row('codex').locator('input').waitFor();
    assert.match(await row('claude').innerText(), /claude[\s\S]*自定义目录/);
    assert.equal(await row('codex').getByRole('button', { name: '保存配置目录' }).isDisabled(), true, 'unchanged');
    assert.equal(await row('codex').getByRole('button', { name: '恢复默认' }).isDisabled(), true, 'already the default');
    assert.equal(await row('gemini').getByRole('button', { name: '恢复默认' }).isEnabled(), true);

    await row('codex').locator('input').fill('/work/codex-home');
    await page.evaluate((a) => (window.__fake.responses.get_config_directories = { ok: a }), after);
    await row('codex').getByRole('button', { name: '保存配置目录' }).click();
    assert.equal(await row('claude').getByRole('button', { name: '恢复默认' }).isDisabled(), true, 'nothing else while saving');
    assert.deepEqual((await calls(page, 'set_config_directory'))[0].args, { input: { provider: 'codex', path: '/work/codex-home' } });
    await settle(page, 'set_config_directory', { ok: richSnapshot() });
    assert.match(await noticeText(page, '自定义配置目录已保存'), /自定义配置目录已保存[\s\S]*后续检测、切换、备份和恢复都会使用这个目录/);
    await row('codex').getByText('自定义目录').waitFor();

    await row('gemini').getByRole('button', { name: '恢复默认' }).click();
    assert.deepEqual((await calls(page, 'set_config_directory'))[1].args, { input: { provider: 'gemini', path: null } });
    await settle(page, 'set_config_directory', { err: '配置目录必须是绝对路径' });
    assert.match(await noticeText(page, '配置目录更新失败'), /配置目录更新失败[\s\S]*配置目录必须是绝对路径/);
    await context.close();
  });

  it('scans for imports and imports a candidate into the chosen group', async () => {
    const preview = {
      warnings: ['CC Switch 数据库不可读'],
      candidates: [
        candidate('reuse', 'reuse_existing', { sourceKind: 'cc_switch', matchedGroupId: 6, matchedGroupName: 'anti-gravity' }),
        candidate('create', 'create_managed', { sourceKind: 'codex_plus_plus' }),
        candidate('gone', 'remote_unavailable'),
        candidate('nogroup', 'create_managed', { compatibleGroups: [] }),
      ],
    };
    const { page, context } = await openSettings(viewResponses({
      preview_connection_imports: [{ deferred: true }, { ok: { candidates: [], warnings: [] } }],
      import_connection_candidate: { deferred: true },
    }));
    await page.getByRole('button', { name: '扫描预览' }).click();
    await page.getByRole('button', { name: '扫描中…' }).waitFor();
    await settle(page, 'preview_connection_imports', { ok: preview });
    const card = (id) => page.locator(`[data-candidate=${id}]`);
    assert.match(await card('reuse').innerText(), /来源 reuse[\s\S]*CC Switch · Claude Code[\s\S]*复用现有 Key[\s\S]*新增本机连接记录；写入钥匙串副本/);
    assert.match(await card('create').innerText(), /Codex\+\+ · Claude Code[\s\S]*创建托管 Key/);
    assert.match(await card('gone').innerText(), /当前 Live 配置 · Claude Code[\s\S]*远端 Key 不可用/);
    assert.ok((await page.getByTestId('imports').innerText()).includes('CC Switch 数据库不可读'));
    assert.equal(await card('reuse').locator('select').inputValue(), '6', 'the matched group');
    assert.equal(await card('reuse').locator('select').isDisabled(), true, 'a reused key keeps its group');
    assert.equal(await card('gone').getByRole('button', { name: '确认导入' }).isDisabled(), true);
    assert.equal(await card('nogroup').getByRole('button', { name: '确认导入' }).isDisabled(), true);

    await card('create').locator('select').selectOption('6');
    await card('create').getByRole('button', { name: '确认导入' }).click();
    await card('create').getByRole('button', { name: '导入中…' }).waitFor();
    assert.equal(await card('reuse').getByRole('button', { name: '确认导入' }).isDisabled(), true);
    assert.deepEqual((await calls(page, 'import_connection_candidate'))[0].args, { input: { candidateId: 'create', groupId: 6, name: '来源 create' } });
    await settle(page, 'import_connection_candidate', { ok: richSnapshot() });
    assert.match(await noticeText(page, '连接已导入'), /连接已导入[\s\S]*已新建桌面端托管 Key；原配置未修改/);
    await page.getByText('未发现属于当前服务器的可导入配置。').waitFor();
    assert.equal((await calls(page, 'preview_connection_imports')).length, 2, 'scans again after an import');
    await context.close();
  });

  it('says when a scan finds nothing or fails, and reuses a key on import', async () => {
    const { page, context } = await openSettings(viewResponses({
      preview_connection_imports: [
        { ok: { candidates: [], warnings: ['Codex++ 配置文件格式错误'] } },
        { err: '本地文件操作失败：权限不足' },
        { ok: { candidates: [candidate('reuse', 'reuse_existing')], warnings: [] } },
      ],
      import_connection_candidate: { ok: richSnapshot() },
    }));
    const scan = page.getByRole('button', { name: '扫描预览' });
    await scan.click();
    assert.match(await noticeText(page, '没有可导入的托管配置'), /没有可导入的托管配置[\s\S]*Codex\+\+ 配置文件格式错误/);
    await scan.click();
    assert.match(await noticeText(page, '配置导入扫描失败'), /权限不足/);
    await scan.click();
    await page.locator('[data-candidate=reuse]').getByRole('button', { name: '确认导入' }).click();
    await notice(page).getByText('已复用现有远端 Key；原配置和远端记录均未修改').waitFor();
    assert.equal((await calls(page, 'import_connection_candidate'))[0].args.input.groupId, 3, 'the first compatible group without a match');
    await context.close();
  });

  it('exports diagnostics, opens the server pages, shows the version and keeps the update preference', async () => {
    const { page, context } = await openSettings(viewResponses({
      export_diagnostics: [{ deferred: true }, { err: '诊断内容包含疑似密钥，已拒绝写入' }],
      release_channel_status: { err: 'x' },
    }));
    await page.getByText('版本 unknown · 正式签名构建后启用更新').waitFor();
    assert.equal(await page.getByRole('button', { name: '检查更新' }).isDisabled(), true);
    await page.getByRole('button', { name: 'JSON' }).click();
    await page.getByRole('button', { name: '导出中…' }).waitFor();
    await settle(page, 'export_diagnostics', { ok: { path: '/home/ada/.local/share/com.zelk.desktop/diagnostics/d.json', fileName: 'd.json' } });
    assert.match(await noticeText(page, '脱敏诊断已导出'), /脱敏诊断已导出[\s\S]*d\.json 已保存到 \/home\/ada\/\.local\/share\/com\.zelk\.desktop\/diagnostics\/d\.json/);
    await page.getByRole('button', { name: 'JSON' }).click();
    assert.match(await noticeText(page, '诊断导出失败'), /疑似密钥/);

    for (const title of ['购买与充值', '兑换码', '编辑个人资料', '服务器 API Key']) await page.getByRole('button', { name: title }).click();
    assert.deepEqual(await page.evaluate(() => window.__fake.opened), [
      'https://relay.example/purchase', 'https://relay.example/redeem', 'https://relay.example/profile', 'https://relay.example/keys',
    ]);

    const updates = page.getByRole('switch', { name: '自动更新' });
    assert.equal(await updates.getAttribute('aria-checked'), 'true');
    await updates.click();
    await page.getByText('已关闭自动更新').waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('zelk-automatic-updates-v1')), 'disabled');
    await updates.click();
    await page.getByText('已开启自动覆盖安装').waitFor();

    await page.getByRole('button', { name: '打开', exact: true }).click();
    await page.locator('.view[data-view=migration]').waitFor();
    await context.close();
  });
});
