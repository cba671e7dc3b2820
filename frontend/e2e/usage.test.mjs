// The usage view against the fake bridge: the query arguments for a period and the filters, the
// pagination, the failed requests with their disabled state, status colours and the detail's copy button.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { calls, openPage, startBrowser } from './browser.mjs';
import { TWO_RECORDS, usageError, usagePage, usageRecord, usageResponses } from './usage-fixtures.mjs';

let env;
before(async () => {
  env = await startBrowser();
});
after(async () => {
  await env?.close();
});

function localDay(offset) {
  const now = new Date();
  const day = new Date(now.getFullYear(), now.getMonth(), now.getDate() - offset);
  return `${day.getFullYear()}-${String(day.getMonth() + 1).padStart(2, '0')}-${String(day.getDate()).padStart(2, '0')}`;
}

async function openUsage(responses) {
  const opened = await openPage(env, { responses });
  await opened.page.waitForSelector('[data-phase=shell]');
  await opened.page.click('nav [data-view=usage]');
  return opened;
}

const lastInput = async (page, cmd) => (await calls(page, cmd)).at(-1).args.input;

describe('usage records', () => {
  it('queries records and stats with the period, the group and the trimmed model, resetting the page', async () => {
    const { page, context } = await openUsage(
      usageResponses({ query_usage_records: { ok: usagePage(TWO_RECORDS, { total: 90, page: 1, pages: 5 }) } }),
    );
    await page.getByTestId('records-table').waitFor();
    const timezone = await page.evaluate(() => Intl.DateTimeFormat().resolvedOptions().timeZone);
    const first = await lastInput(page, 'query_usage_records');
    assert.deepEqual(first, {
      page: 1, pageSize: 20, startDate: localDay(6), endDate: localDay(0), timezone, apiKeyId: null, groupId: null,
      model: null, requestType: null, billingType: null, billingMode: null, sortBy: 'created_at', sortOrder: 'desc',
    });
    assert.deepEqual(await lastInput(page, 'query_usage_stats'), first, 'stats get the same filter');

    const body = await page.locator('body').innerText();
    for (const expected of ['1,234', '近 7 天', '$10.25', '标准 $12.50', '2.4 s', '服务端统计', '未记录模型', '未知入口 · WebSocket', '/v1/responses · 流式', 'Group —', 'Key #9', 'codex-pro', 'laptop']) {
      assert.ok(body.includes(expected), expected);
    }
    assert.deepEqual(
      await page.locator('select[aria-label=Group] option').allInnerTexts(),
      ['全部 Group', 'alpha', 'zeta'],
      'active groups sorted by name',
    );

    await page.getByRole('button', { name: '下一页' }).click();
    await page.waitForFunction(() => window.__fake.calls.filter((c) => c.cmd === 'query_usage_records').at(-1).args.input.page === 2);
    await page.getByRole('button', { name: '30 天' }).click();
    await page.waitForFunction(() => window.__fake.calls.filter((c) => c.cmd === 'query_usage_records').at(-1).args.input.startDate !== undefined);
    let input = await lastInput(page, 'query_usage_records');
    assert.equal(input.page, 1);
    assert.equal(input.startDate, localDay(29));
    assert.equal((await lastInput(page, 'query_usage_errors')).startDate, localDay(29));

    await page.selectOption('select[aria-label=Group]', '3');
    await page.fill('input[aria-label=筛选模型]', '  claude-4  ');
    assert.equal((await lastInput(page, 'query_usage_records')).model, null, 'the model applies on submit only');
    await page.press('input[aria-label=筛选模型]', 'Enter');
    await page.waitForFunction(() => window.__fake.calls.filter((c) => c.cmd === 'query_usage_records').at(-1).args.input.model === 'claude-4');
    input = await lastInput(page, 'query_usage_records');
    assert.equal(input.groupId, 3);
    assert.equal(input.page, 1);
    assert.equal((await lastInput(page, 'query_usage_errors')).model, 'claude-4');

    await page.getByRole('button', { name: '清空模型筛选' }).click();
    await page.waitForFunction(() => window.__fake.calls.filter((c) => c.cmd === 'query_usage_records').at(-1).args.input.model === null);
    await context.close();
  });

  it('shows the page text, pulls a page beyond the last back, and offers retry after a failure', async () => {
    const { page, context } = await openUsage(
      usageResponses({ query_usage_records: { ok: usagePage([usageRecord(1)], { total: 90, page: 1, pages: 5 }) } }),
    );
    await page.getByText('第 1 / 5 页 · 共 90 条').waitFor();
    assert.equal(await page.getByRole('button', { name: '上一页' }).isDisabled(), true);
    for (let n = 2; n <= 5; n += 1) {
      await page.evaluate((ok) => (window.__fake.responses.query_usage_records = { ok }), usagePage([usageRecord(1)], { total: 90, page: n, pages: 5 }));
      await page.getByRole('button', { name: '下一页' }).click();
      await page.getByText(`第 ${n} / 5 页 · 共 90 条`).waitFor();
    }
    assert.equal(await page.getByRole('button', { name: '下一页' }).isDisabled(), true);
    assert.equal((await lastInput(page, 'query_usage_records')).page, 5);

    await page.evaluate((ok) => (window.__fake.responses.query_usage_records = { ok }), usagePage([usageRecord(1)], { total: 50, page: 5, pages: 3 }));
    await page.getByRole('button', { name: '刷新' }).click();
    await page.waitForFunction(() => window.__fake.calls.filter((c) => c.cmd === 'query_usage_records').at(-1).args.input.page === 3);

    await page.evaluate(() => (window.__fake.responses.query_usage_records = { err: '网络请求失败：timeout' }));
    await page.getByRole('button', { name: '刷新' }).click();
    await page.getByTestId('usage-failed').waitFor();
    assert.match(await page.getByTestId('usage-failed').innerText(), /读取失败[\s\S]*网络请求失败：timeout[\s\S]*重试/);
    await page.evaluate((ok) => (window.__fake.responses.query_usage_records = { ok }), usagePage([]));
    await page.getByRole('button', { name: '重试' }).click();
    await page.getByText('没有匹配的使用记录').waitFor();
    await context.close();
  });
});

describe('failed requests', () => {
  it('sends the category and status filters and colours 408 and 429 as warnings', async () => {
    const { page, context } = await openUsage(usageResponses());
    await page.getByRole('tab', { name: /异常请求/ }).click();
    await page.getByTestId('errors-table').waitFor();
    assert.match(await page.getByTestId('errors-total').getAttribute('class'), /danger/);
    const tones = await page.locator('[data-testid=errors-table] [data-tone]').evaluateAll((nodes) => nodes.map((n) => [n.textContent, n.dataset.tone, getComputedStyle(n).color]));
    assert.deepEqual(tones.map(([code, tone]) => [code, tone]), [['429', 'warning'], ['408', 'warning'], ['502', 'danger']]);
    assert.equal(tones[0][2], tones[1][2]);
    assert.notEqual(tones[0][2], tones[2][2], 'warning and danger colours differ');
    assert.ok((await page.getByTestId('errors-table').innerText()).includes('Key 已删除'));

    await page.selectOption('select[aria-label=分类]', 'rate_limit');
    await page.selectOption('select[aria-label=状态]', '429');
    await page.waitForFunction(() => window.__fake.calls.filter((c) => c.cmd === 'query_usage_errors').at(-1).args.input.statusCode === 429);
    const input = await lastInput(page, 'query_usage_errors');
    assert.deepEqual(
      { page: input.page, category: input.category, statusCode: input.statusCode, model: input.model, sortBy: input.sortBy, sortOrder: input.sortOrder, startDate: input.startDate },
      { page: 1, category: 'rate_limit', statusCode: 429, model: null, sortBy: 'created_at', sortOrder: 'desc', startDate: localDay(6) },
    );
    await context.close();
  });

  it('shows the disabled state with the reason or the default text', async () => {
    for (const [reason, expected] of [['仅限企业账户', '仅限企业账户'], [null, '管理员关闭了用户级错误请求视图；用量明细仍可正常使用。']]) {
      const { page, context } = await openUsage(
        usageResponses({ query_usage_errors: { ok: { enabled: false, disabledReason: reason, ...usagePage([]) } } }),
      );
      await page.getByRole('tab', { name: /异常请求/ }).click();
      const box = page.getByTestId('errors-disabled');
      await box.waitFor();
      assert.match(await box.innerText(), new RegExp(`服务器未开放异常请求查看[\\s\\S]*${expected}`));
      assert.doesNotMatch(await page.getByTestId('errors-total').getAttribute('class'), /danger/);
      await context.close();
    }
  });

  it('opens the detail, copies the body with feedback, and a failed detail shows in the tab', async () => {
    const context = await env.browser.newContext({ viewport: { width: 1180, height: 760 } });
    await context.grantPermissions(['clipboard-read', 'clipboard-write']);
    const detail = { ...usageError(11, 429), errorBody: '{"error":"slow down"}', upstreamStatusCode: 503 };
    const { page } = await openPage(env, { context, responses: usageResponses({ get_usage_error_detail: { ok: detail } }) });
    await page.waitForSelector('[data-phase=shell]');
    await page.click('nav [data-view=usage]');
    await page.getByRole('tab', { name: /异常请求/ }).click();
    await page.getByRole('button', { name: '详情' }).first().click();
    const dialog = page.getByRole('dialog');
    await dialog.getByTestId('error-detail').waitFor();
    assert.deepEqual((await calls(page, 'get_usage_error_detail')).at(-1).args, { errorId: 11 });
    const text = await dialog.innerText();
    for (const expected of ['ERROR REQUEST', 'HTTP 429', '上游 503', '频率限制', '连接 Key', 'laptop', '失败 429', '仅展示当前账号可查看的服务端响应。']) {
      assert.ok(text.includes(expected), expected);
    }
    await dialog.getByRole('button', { name: '复制' }).click();
    await dialog.getByRole('button', { name: '已复制' }).waitFor();
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), '{"error":"slow down"}');
    await dialog.getByRole('button', { name: '复制' }).waitFor({ timeout: 10_000 });
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });

    await page.evaluate(() => (window.__fake.responses.get_usage_error_detail = { err: '错误请求不存在' }));
    await page.getByRole('button', { name: '详情' }).first().click();
    await page.getByTestId('usage-failed').waitFor();
    assert.ok((await page.getByTestId('usage-failed').innerText()).includes('错误请求不存在'));
    assert.equal(await page.getByRole('dialog').count(), 0);
    await context.close();
  });
});
