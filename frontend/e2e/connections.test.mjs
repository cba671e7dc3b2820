// The connections view and its dialogs in Chromium against the fake bridge: search and cards,
// activation with its notices and history prompt, server connections, creating, editing, checking
// and deleting connections, with held answers to see what is disabled while a command runs.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { calls } from './browser.mjs';
import { catalogs, managed, richSnapshot, runtime, viewResponses } from './connection-fixtures.mjs';
import { notice, noticeText, settle, viewOpener } from './page-helpers.mjs';

const openView = viewOpener();
const openConnections = (responses) => openView('connections', responses);
const card = (page, id) => page.locator(`[data-connection="${id}"]`);
const activation = (id, name, provider, changedFiles = ['~/.codex/config.toml']) => ({
  connectionId: id, connectionName: name, provider, backupId: 'b9', changedFiles, restartHint: '重启 Codex 后生效',
});

describe('connections view', () => {
  it('filters by tool and by name or group, and shows each card its state and action', async () => {
    const { page, context } = await openConnections(viewResponses());
    const ids = () => page.locator('[data-connection]').evaluateAll((cards) => cards.map((c) => c.dataset.connection));
    assert.deepEqual(await ids(), ['work', 'side', 'claude', 'broken', 'official:codex', 'official:claude']);

    await page.fill('input[type=search]', 'PRO');
    assert.deepEqual(await ids(), ['work', 'claude'], 'the group name "claude-pro" matches although the name does not');
    await page.fill('input[type=search]', '');

    await page.getByRole('radio', { name: 'Claude Code' }).click();
    assert.deepEqual(await ids(), ['claude', 'official:claude']);
    const text = await page.locator('.view').innerText();
    assert.ok(text.includes('Claude Code · 环境变量可能覆盖配置'));
    assert.ok(text.includes('检测到 ANTHROPIC_BASE_URL、ANTHROPIC_AUTH_TOKEN（仅显示变量名）'));
    assert.ok(!text.includes('Profile 覆盖冲突'), 'only tools in the filter have notices');
    assert.ok(text.includes('网页 Key'), 'server connections follow the filter');
    await page.getByRole('radio', { name: '全部' }).click();

    assert.match(await card(page, 'work').innerText(), /当前[\s\S]*订阅额度[\s\S]*剩余额度[\s\S]*73%[\s\S]*正在使用/);
    assert.match(await card(page, 'side').innerText(), /服务器上的名称已改为[\s\S]*余额计费[\s\S]*账户余额[\s\S]*¥128\.50/);
    assert.equal(await card(page, 'side').getByRole('button', { name: '启用' }).isEnabled(), true, 'a changed name does not block');
    assert.equal(await card(page, 'broken').getByRole('button', { name: '需先修复' }).isDisabled(), true);
    assert.match(await card(page, 'official:codex').innerText(), /官方[\s\S]*本机已登录账号[\s\S]*官方订阅[\s\S]*认证状态[\s\S]*已登录[\s\S]*切回官方/);
    assert.equal(await card(page, 'official:claude').getByRole('button', { name: '需要先登录' }).isDisabled(), true);
    assert.equal(await card(page, 'official:codex').getByRole('button', { name: '管理连接' }).count(), 0);

    await page.fill('input[type=search]', 'nothing');
    await page.getByText('这里还没有连接').waitFor();
    await page.getByRole('radio', { name: 'Gemini' }).click();
    await page.locator('.empty-panel').getByRole('button', { name: '新建连接' }).click();
    assert.equal(await page.getByRole('radio', { name: /Gemini CLI/ }).getAttribute('aria-checked'), 'true', 'pre-selects the filtered tool');
    await context.close();
  });

  it('a connection of a tool this version does not know shows its text and a neutral mark, not Codex', async () => {
    const snap = richSnapshot({ connections: [...richSnapshot().connections, managed('future', 'future_tool', 1, { name: '新版连接' })] });
    const { page, context } = await openConnections(viewResponses({ get_dashboard_snapshot: { ok: snap } }));
    const future = card(page, 'future');
    assert.match(await future.innerText(), /新版连接[\s\S]*future_tool · codex-pro/);
    assert.doesNotMatch(await future.innerText(), /Codex/);
    assert.equal(await future.locator('.tool-mark').innerText(), '?');
    assert.equal(await future.locator('.tool-mark').getAttribute('data-tool-mark'), 'unknown');
    const accent = (id) => card(page, id).evaluate((el) => getComputedStyle(el).getPropertyValue('--tool-accent').trim());
    assert.notEqual(await accent('future'), await accent('work'));

    await page.getByRole('radio', { name: 'Codex' }).click();
    assert.equal(await card(page, 'future').count(), 0, 'it belongs to none of the tools');
    await page.getByRole('radio', { name: '全部' }).click();
    await card(page, 'future').getByRole('button', { name: '管理连接' }).click();
    const header = page.locator('.manage-header');
    assert.match(await header.innerText(), /future_tool/);
    assert.equal(await header.locator('.tool-mark').innerText(), '?');
    assert.equal((await calls(page, 'get_connection_options')).length, 0, 'no catalogue is asked for an unknown tool');
    await context.close();
  });

  it('an official Codex connection that needs normalising offers the repair', async () => {
    const snap = richSnapshot({ providerStatuses: [runtime('codex', { normalizationRequired: true, officialAccountDetected: true })] });
    const { page, context } = await openConnections(viewResponses({ get_dashboard_snapshot: { ok: snap } }));
    await card(page, 'official:codex').getByRole('button', { name: '修复 Codex 配置' }).waitFor();
    assert.equal(await card(page, 'official:codex').getByRole('button', { name: '切回官方' }).count(), 0);
    await context.close();
  });

  it('enabling disables every action while it runs, reloads, prompts for Codex history and says what happened', async () => {
    const { page, context } = await openConnections(viewResponses({ activate_connection: { deferred: true } }));
    await card(page, 'side').getByRole('button', { name: '启用' }).click();
    await card(page, 'side').getByRole('button', { name: '正在启用…' }).waitFor();
    // Unavailable, whether disabled or (waiting where Tab still reaches them) marked so.
    const enabled = await page
      .locator('.view button:not([disabled]):not([aria-disabled=true])')
      .evaluateAll((b) => b.map((x) => x.innerText.trim()));
    for (const label of ['启用', '切回官方', '管理连接']) assert.ok(!enabled.includes(label), `${label} is unavailable`);
    assert.deepEqual((await calls(page, 'activate_connection'))[0].args, { connectionId: 'side' });

    const snapshotsBefore = (await calls(page, 'get_dashboard_snapshot')).length;
    await settle(page, 'activate_connection', { ok: activation('side', '备用 Codex', 'codex') });
    await notice(page).getByText('备用 Codex 已启用').waitFor();
    assert.match(await noticeText(page, '重启 Codex 后生效'), /重启 Codex 后生效/);
    await page.getByTestId('history-prompt').waitFor();
    assert.equal((await calls(page, 'get_dashboard_snapshot')).length, snapshotsBefore + 1, 'the snapshot is reloaded');

    await card(page, 'official:codex').getByRole('button', { name: '切回官方' }).click();
    await settle(page, 'activate_connection', { ok: activation('official:codex', 'Codex 官方账号', 'codex') });
    await notice(page).getByText('已切回 Codex 官方账号').waitFor();

    await card(page, 'claude').getByRole('button', { name: '启用' }).click();
    await settle(page, 'activate_connection', { err: '写入配置失败，已从备份恢复' });
    await notice(page).getByText('切换失败，原配置未变更').waitFor();
    assert.match(await noticeText(page, '写入配置失败，已从备份恢复'), /写入配置失败，已从备份恢复/);
    assert.equal(await card(page, 'claude').getByRole('button', { name: '启用' }).isEnabled(), true);
    await context.close();
  });

  it('a Claude activation does not prompt for Codex history; server connections enable by candidate', async () => {
    const { page, context } = await openConnections(viewResponses({
      activate_connection: { ok: activation('claude', '团队 Claude', 'claude', ['~/.claude/settings.json']) },
      enable_server_connection: { deferred: true },
    }));
    await card(page, 'claude').getByRole('button', { name: '启用' }).click();
    await notice(page).getByText('团队 Claude 已启用').waitFor();
    assert.equal(await page.getByTestId('history-prompt').count(), 0);

    const server = page.getByTestId('server-connections');
    await server.getByRole('button', { name: '启用' }).click();
    await server.getByRole('button', { name: '正在启用…' }).waitFor();
    assert.equal(await card(page, 'side').getByRole('button', { name: '启用' }).isDisabled(), true);
    assert.deepEqual((await calls(page, 'enable_server_connection'))[0].args, { candidateId: 'server:key-9' });
    await settle(page, 'enable_server_connection', { err: '远端 Key 已失效' });
    await notice(page).getByText('服务器连接启用失败，原配置未变更').waitFor();
    await server.getByRole('button', { name: '启用' }).click();
    await settle(page, 'enable_server_connection', { ok: activation('n1', '网页 Key', 'claude', []) });
    await notice(page).getByText('网页 Key 已从服务器启用').waitFor();
    await context.close();
  });

  it('the backup banner opens the backups view', async () => {
    const { page, context } = await openConnections(viewResponses());
    await page.getByText('每次启用前都会创建加密备份').click();
    await page.locator('.view[data-view=backups]').waitFor();
    await context.close();
  });
});

describe('new-connection dialog', () => {
  it('offers the tool\'s active groups and models with the default level first, and creates the connection', async () => {
    const created = richSnapshot({ connections: [...richSnapshot().connections, managed('new', 'codex', 2, { name: '我的 Codex' })] });
    const { page, context } = await openConnections(viewResponses({
      get_connection_options: { when: [[{ groupId: 1 }, { deferred: true }], [{ groupId: 2 }, { ok: catalogs[2] }]], otherwise: { err: 'x' } },
      create_connection: { deferred: true },
    }));
    await page.locator('.view-header').getByRole('button', { name: '新建连接' }).click();
    const dialog = page.getByRole('dialog', { name: '新建连接' });
    assert.equal(await dialog.locator('input[name=name]').inputValue(), 'Codex 连接');
    assert.deepEqual(await dialog.locator('select[name=group] option').allInnerTexts(), ['codex-pro · 订阅额度', 'codex-lite · 余额计费']);
    await dialog.locator('option', { hasText: '正在读取…' }).waitFor({ state: 'attached' });
    assert.equal(await dialog.getByRole('button', { name: '创建连接' }).isDisabled(), true, 'not while the models load');
    await settle(page, 'get_connection_options', { ok: catalogs[1] });
    // The answer renders on React's next turn, so wait for the levels before reading them.
    await dialog.locator('select[name=reasoningEffort] option').first().waitFor({ state: 'attached' });
    assert.deepEqual(await dialog.locator('select[name=reasoningEffort] option').allInnerTexts(), ['medium · 均衡', 'low · 更快', 'high']);
    await dialog.locator('select[name=model]').selectOption('gpt-5-mini');
    assert.equal(await dialog.locator('select[name=reasoningEffort]').count(), 0, 'no levels for a model without them');

    await dialog.locator('select[name=group]').selectOption('2');
    await dialog.locator('select[name=model]').waitFor();
    assert.equal(await dialog.locator('select[name=reasoningEffort]').inputValue(), 'minimal', 'the first level stands in for a missing default');
    await dialog.locator('input[name=name]').fill('   ');
    assert.equal(await dialog.getByRole('button', { name: '创建连接' }).isDisabled(), true);
    await dialog.locator('input[name=name]').fill('  我的 Codex ');
    await dialog.getByRole('button', { name: '创建连接' }).click();
    await dialog.getByRole('button', { name: '正在创建…' }).waitFor();
    assert.equal(await dialog.getByRole('button', { name: '取消' }).isDisabled(), true);
    await page.mouse.click(5, 5);
    assert.equal(await dialog.count(), 1, 'the backdrop does not close it while creating');
    assert.deepEqual((await calls(page, 'create_connection'))[0].args.input, {
      name: '我的 Codex', provider: 'codex', groupId: 2, model: 'o4', reasoningEffort: 'minimal',
    });
    await settle(page, 'create_connection', { ok: created });
    await dialog.waitFor({ state: 'detached' });
    await notice(page).getByText('连接已创建').waitFor();
    await card(page, 'new').waitFor();
    assert.equal(await page.getByRole('radio', { name: 'Codex', exact: true }).getAttribute('aria-checked'), 'true');
    await context.close();
  });

  it('a failed model list offers a retry; changing the tool resets the name; a failed create keeps the dialog', async () => {
    const { page, context } = await openConnections(viewResponses({
      get_connection_options: [{ ok: catalogs[1] }, { err: '模型目录响应缺少 models 或 data 数组' }, { ok: { ...catalogs[1], groupId: 3, models: [] } }],
      create_connection: { err: '名称已存在' },
    }));
    await page.locator('.view-header').getByRole('button', { name: '新建连接' }).click();
    const dialog = page.getByRole('dialog', { name: '新建连接' });
    await dialog.getByRole('radio', { name: /Claude Code/ }).click();
    assert.equal(await dialog.locator('input[name=name]').inputValue(), 'Claude Code 连接');
    assert.deepEqual(await dialog.locator('select[name=group] option').allInnerTexts(), ['claude-pro · 余额计费', 'anti-gravity · 余额计费']);
    const retry = dialog.getByRole('button', { name: '重新读取模型' });
    await retry.waitFor();
    assert.equal(await retry.getAttribute('title'), '模型目录响应缺少 models 或 data 数组');
    await retry.click();
    await dialog.locator('option', { hasText: '跟随上游默认' }).waitFor({ state: 'attached' });
    await dialog.getByRole('button', { name: '创建连接' }).click();
    await notice(page).getByText('创建连接失败').waitFor();
    assert.deepEqual((await calls(page, 'create_connection'))[0].args.input.model, null);
    assert.equal(await dialog.count(), 1);
    await dialog.getByRole('button', { name: '关闭' }).click();
    await dialog.waitFor({ state: 'detached' });
    await context.close();
  });

  it('the official source activates a detected login and refuses an undetected one', async () => {
    const { page, context } = await openConnections(viewResponses({ activate_connection: { ok: activation('official:codex', 'Codex 官方账号', 'codex', []) } }));
    await page.locator('.view-header').getByRole('button', { name: '新建连接' }).click();
    const dialog = page.getByRole('dialog', { name: '新建连接' });
    await dialog.getByRole('radio', { name: '官方账号' }).click();
    await dialog.getByRole('radio', { name: /Claude Code/ }).click();
    assert.equal(await dialog.getByRole('radio', { name: /Claude Code 官方账号/ }).isDisabled(), true);
    assert.match(await dialog.innerText(), /未登录/);
    await dialog.getByRole('radio', { name: /Gemini CLI/ }).click();
    await dialog.getByText('未检测到官方账号').waitFor();
    await dialog.getByRole('radio', { name: /^Codex/ }).click();
    assert.equal(await dialog.getByRole('button', { name: '使用官方账号' }).isDisabled(), true);
    await dialog.getByRole('radio', { name: /Codex 官方账号/ }).click();
    await dialog.getByRole('button', { name: '使用官方账号' }).click();
    await dialog.waitFor({ state: 'detached' });
    await notice(page).getByText('已切回 Codex 官方账号').waitFor();
    assert.deepEqual((await calls(page, 'activate_connection'))[0].args, { connectionId: 'official:codex' });
    await context.close();
  });
});

describe('manage dialog', () => {
  it('keeps the stored model and level, picks the first model of a new group, and saves', async () => {
    const snap = richSnapshot();
    snap.connections[1] = { ...snap.connections[1], groupId: 1, groupName: 'codex-pro', model: 'gpt-5', reasoningEffort: 'high' };
    const { page, context } = await openConnections(viewResponses({ get_dashboard_snapshot: { ok: snap }, update_connection: { deferred: true } }));
    await card(page, 'side').getByRole('button', { name: '管理连接' }).click();
    const dialog = page.getByRole('dialog', { name: '管理连接' });
    await dialog.locator('select[name=model]').waitFor();
    assert.equal(await dialog.locator('select[name=model]').inputValue(), 'gpt-5');
    assert.equal(await dialog.locator('select[name=reasoningEffort]').inputValue(), 'high');
    await dialog.locator('select[name=group]').selectOption('2');
    await dialog.locator('select[name=model] option[value=o4]').waitFor({ state: 'attached' });
    assert.equal(await dialog.locator('select[name=model]').inputValue(), 'o4', 'a model the new group lacks gives way to its first');
    await dialog.locator('input[name=name]').fill(' 新名字 ');
    await dialog.getByRole('button', { name: '保存更改' }).click();
    await dialog.getByRole('button', { name: '正在保存…' }).waitFor();
    for (const label of ['删除连接', '检测', '关闭']) assert.equal(await dialog.getByRole('button', { name: label }).isDisabled(), true, label);
    assert.deepEqual((await calls(page, 'update_connection'))[0].args.input, { id: 'side', name: '新名字', groupId: 2, model: 'o4', reasoningEffort: 'minimal' });
    await settle(page, 'update_connection', { ok: snap });
    await dialog.waitFor({ state: 'detached' });
    assert.match(await noticeText(page, '连接已更新'), /连接已更新[\s\S]*远端 API Key 与本机连接信息已同步/);
    await context.close();
  });

  it('an active connection cannot be edited or deleted but can be checked', async () => {
    const { page, context } = await openConnections(viewResponses({ check_connection_connectivity: { deferred: true } }));
    await card(page, 'work').getByRole('button', { name: '管理连接' }).click();
    const dialog = page.getByRole('dialog', { name: '管理连接' });
    await dialog.getByText('当前连接正在使用').waitFor();
    assert.equal(await dialog.locator('input[name=name]').isDisabled(), true);
    assert.equal(await dialog.getByRole('button', { name: '删除连接' }).isDisabled(), true);
    assert.equal(await dialog.getByRole('button', { name: '保存更改' }).isDisabled(), true);
    await dialog.getByText('检查模型目录和一次最小请求').waitFor();
    await dialog.getByRole('button', { name: '检测' }).click();
    await dialog.getByRole('button', { name: '检测中…' }).waitFor();
    await settle(page, 'check_connection_connectivity', { ok: {
      ok: false, latencyMs: 1520, modelCount: 3, model: 'gpt-5', checkedAt: '2026-03-02T09:30:00+00:00', message: '请求被拒绝',
      recommendation: '请在网页中检查 Key 的分组。',
      checks: [{ id: 'models', title: '模型目录', status: 'ok', detail: '3 个模型' }, { id: 'request', title: '最小请求', status: 'failed', detail: 'HTTP 403' }],
    } });
    await dialog.getByText('请求被拒绝 · 1520 ms').waitFor();
    assert.deepEqual(await dialog.locator('.check-list li').evaluateAll((l) => l.map((x) => x.dataset.status)), ['ok', 'failed']);
    assert.match(await dialog.innerText(), /HTTP 403[\s\S]*请在网页中检查 Key 的分组。/);
    await dialog.getByRole('button', { name: '检测' }).click();
    await settle(page, 'check_connection_connectivity', { err: '无法读取连接密钥：not found' });
    await dialog.getByText('无法读取连接密钥：not found').waitFor();
    await context.close();
  });

  it('deletion says what happens to the key by ownership', async () => {
    const after = richSnapshot({ connections: richSnapshot().connections.filter((c) => c.id !== 'claude') });
    const { page, context } = await openConnections(viewResponses({ delete_connection: [{ err: '网络请求失败：timeout' }, { deferred: true }] }));
    await card(page, 'claude').getByRole('button', { name: '管理连接' }).click();
    await page.getByRole('dialog', { name: '管理连接' }).getByRole('button', { name: '删除连接' }).click();
    const dialog = page.getByRole('dialog', { name: '删除连接' });
    assert.match(await dialog.innerText(), /DELETE CONNECTION[\s\S]*确定删除“团队 Claude”？[\s\S]*只会移除本机连接和钥匙串副本，网页中的外部 API Key 保持不变。[\s\S]*配置备份仍会保留，此操作不能撤销。/);
    await dialog.getByRole('button', { name: '确认删除' }).click();
    await notice(page).getByText('删除连接失败').waitFor();
    await dialog.getByRole('button', { name: '确认删除' }).click();
    await dialog.getByRole('button', { name: '正在删除…' }).waitFor();
    assert.equal(await dialog.getByRole('button', { name: '返回' }).isDisabled(), true);
    await settle(page, 'delete_connection', { ok: after });
    await dialog.waitFor({ state: 'detached' });
    assert.match(await noticeText(page, '连接已删除'), /连接已删除[\s\S]*外部 API Key 保持不变，仅移除了本机连接与钥匙串副本/);
    assert.equal(await card(page, 'claude').count(), 0);

    await card(page, 'side').getByRole('button', { name: '管理连接' }).click();
    await page.getByRole('dialog', { name: '管理连接' }).getByRole('button', { name: '删除连接' }).click();
    assert.match(await page.getByRole('dialog', { name: '删除连接' }).innerText(), /服务器 API Key 与本机钥匙串凭证会一并删除，其他设备也将无法继续使用。/);
    await page.getByRole('button', { name: '返回' }).click();
    await page.getByRole('dialog', { name: '管理连接' }).waitFor();
    await page.keyboard.press('Escape');
    assert.equal(await page.getByRole('dialog').count(), 1, 'the dialog has no key handling');
    await context.close();
  });
});
