// A relay stand-in on loopback with a demo account and data, so that every view of the application
// has something to show without a relay account: `scripts/run --demo` starts it, and the end-to-end
// tests sign in to it. It answers discovery with its own address, so an application built with this
// stand-in's address as its discovery base finds it on its own.
//
// As a program: node tests/e2e/demo_relay.mjs [port] prints "listening <url>" once it listens on
// 127.0.0.1 and stops on SIGINT or SIGTERM.
import assert from 'node:assert/strict';
import { keyRecords, pointAtRelay, serveRelay } from './relay_stand_in.mjs';

export const DEMO_EMAIL = 'demo@orvane.local';
export const DEMO_PASSWORD = 'demo';

/** Points the application of `home` at the stand-in, signs in to the demo account through the native
 * side and waits until the page shows its shell: the start of a test that works in the signed-in window. */
export async function signInToDemo(session, home, relayUrl) {
  pointAtRelay(home, relayUrl);
  const login = await session.invoke('login', { email: DEMO_EMAIL, password: DEMO_PASSWORD });
  assert.equal(login.ok, true, JSON.stringify(login));
  await session.navigate();
  await session.waitForPage();
  await session.waitUntil('return document.querySelector("[data-testid=app-ready]")?.dataset.phase === "shell";', 30000);
}

const GROUPS = [
  { id: 1, name: 'Codex 订阅', description: 'OpenAI Responses', platform: 'openai', subscription_type: 'subscription', status: 'active' },
  { id: 2, name: 'Claude 标准', description: 'Anthropic Messages', platform: 'anthropic', subscription_type: 'standard', status: 'active' },
  { id: 3, name: 'Gemini 标准', description: 'Google Gemini', platform: 'gemini', subscription_type: 'standard', status: 'active' },
];

// What the model list of a group's endpoint answers, by the group's platform: Codex reads the
// OpenAI-style list with reasoning levels, Claude Code the Anthropic one, Gemini CLI Google's.
const effort = (name, description) => ({ effort: name, description });
const MODELS = {
  openai: {
    models: [
      {
        slug: 'gpt-5-codex', display_name: 'GPT-5 Codex', description: '演示：为编程任务调校的模型', priority: 1,
        supported_reasoning_levels: [effort('low', '更快'), effort('medium', '均衡'), effort('high', '更深入')],
        default_reasoning_level: 'medium',
      },
      {
        slug: 'gpt-5', display_name: 'GPT-5', description: '演示：通用模型', priority: 2,
        supported_reasoning_levels: [effort('minimal', '最快'), effort('low', '更快'), effort('medium', '均衡'), effort('high', '更深入')],
        default_reasoning_level: 'medium',
      },
    ],
  },
  anthropic: {
    data: [
      { id: 'claude-sonnet-4-5', display_name: 'Claude Sonnet 4.5', created: 1_759_000_000 },
      { id: 'claude-opus-4-1', display_name: 'Claude Opus 4.1', created: 1_754_000_000 },
    ],
  },
  gemini: {
    models: [
      { name: 'models/gemini-2.5-pro', displayName: 'Gemini 2.5 Pro', description: '演示：能力最强的 Gemini 模型' },
      { name: 'models/gemini-2.5-flash', displayName: 'Gemini 2.5 Flash', description: '演示：更快的 Gemini 模型' },
    ],
  },
};

/**
 * What each tool's minimal request gets from a relay that forwards it to a model: the model's reply
 * "OK" in the tool's own protocol (OpenAI Responses, Anthropic Messages, Gemini generateContent).
 */
const REPLIES = {
  openai: (model) => ({
    id: `resp_demo_${Date.now()}`, object: 'response', created_at: Math.floor(Date.now() / 1000), status: 'completed', model,
    output: [{ type: 'message', id: 'msg_demo', status: 'completed', role: 'assistant', content: [{ type: 'output_text', text: 'OK', annotations: [] }] }],
    usage: { input_tokens: 9, output_tokens: 2, total_tokens: 11 },
  }),
  anthropic: (model) => ({
    id: `msg_demo_${Date.now()}`, type: 'message', role: 'assistant', model, content: [{ type: 'text', text: 'OK' }],
    stop_reason: 'end_turn', stop_sequence: null, usage: { input_tokens: 9, output_tokens: 2 },
  }),
  gemini: (model) => ({
    candidates: [{ content: { role: 'model', parts: [{ text: 'OK' }] }, finishReason: 'STOP', index: 0 }],
    usageMetadata: { promptTokenCount: 4, candidatesTokenCount: 1, totalTokenCount: 5 }, modelVersion: model,
  }),
};

const modelNames = (platform) => {
  const list = MODELS[platform];
  return (list.models ?? list.data).map((m) => (m.slug ?? m.id ?? m.name).replace(/^models\//, ''));
};

const DAY_MS = 86_400_000;
const iso = (ms) => new Date(ms).toISOString().replace(/\.\d{3}Z$/, 'Z');

function usageRecord(id, ageMs, extra) {
  return {
    id, user_id: 7, api_key_id: 31, account_id: null, request_id: `demo-${id}`, model: 'gpt-5-codex', service_tier: null,
    reasoning_effort: 'medium', inbound_endpoint: '/v1/responses', upstream_endpoint: null, group_id: 1, subscription_id: 5,
    input_tokens: 12_400 + id * 310, output_tokens: 1_800 + id * 40, cache_creation_tokens: 0, cache_read_tokens: 8_000,
    input_cost: 0.012, output_cost: 0.018, cache_creation_cost: 0, cache_read_cost: 0.002, total_cost: 0.032,
    actual_cost: 0.032, rate_multiplier: 1, billing_type: 1, request_type: 'stream', stream: true, duration_ms: 1_200 + id * 90,
    first_token_ms: 420, created_at: iso(Date.now() - ageMs), api_key: { id: 31, name: '网页 Key' },
    group: { id: 1, name: 'Codex 订阅', platform: 'openai' }, ...extra,
  };
}

function usageError(id, statusCode, category, message) {
  return {
    id, created_at: iso(Date.now() - id * 3_600_000), model: 'gpt-5-codex', inbound_endpoint: '/v1/responses', status_code: statusCode,
    category, platform: 'openai', message, key_name: '网页 Key', key_deleted: false, client_ip: null, group_name: 'Codex 订阅',
    request_type: 1, stream: true, user_agent: 'codex_cli_rs',
  };
}

/** The demo account's data; what the application changes (keys, read marks, reset cards) lives here. */
function demoState() {
  const now = Date.now();
  return {
    user: { id: 7, username: 'Orvane 体验账号', email: DEMO_EMAIL, balance: 128.5, frozen_balance: 0 },
    subscription: {
      id: 5, group_id: 1, status: 'active', group: GROUPS[0], reset_card_count: 2,
      reset_card_batches: [{ remaining: 2, expires_at: iso(now + 20 * DAY_MS) }],
    },
    progress: {
      subscription_id: 5, group_name: 'Codex 订阅',
      daily: { used: 6.2, limit: 20, percentage: 31, reset_in_seconds: 5 * 3600 },
      weekly: { used: 40, limit: 100, percentage: 40, reset_in_seconds: 3 * 86_400 },
      monthly: null, expires_at: iso(now + 24 * DAY_MS), days_remaining: 24,
    },
    announcements: [
      { id: 1, title: '欢迎体验 Orvane', content: '这是本机演示中继提供的示例公告。\n演示数据只在这台电脑上，退出应用后演示中继随之停止。', notify_mode: 'banner', starts_at: null, ends_at: null, read_at: null, created_at: iso(now - DAY_MS), updated_at: iso(now - DAY_MS) },
      { id: 2, title: '示例：服务维护通知', content: '本周六 02:00–04:00 进行例行维护，期间部分请求可能失败。', notify_mode: 'banner', starts_at: null, ends_at: null, read_at: iso(now - 2 * DAY_MS), created_at: iso(now - 3 * DAY_MS), updated_at: iso(now - 3 * DAY_MS) },
    ],
    records: Array.from({ length: 8 }, (_, i) => usageRecord(i + 1, i * 5 * 3_600_000, i % 3 === 2 ? { model: 'gpt-5', request_type: 'sync', stream: false } : {})),
    errors: [usageError(101, 429, 'rate_limit', '请求过于频繁，请稍后再试'), usageError(102, 502, 'upstream', '上游服务暂时不可用')],
  };
}

const PAYMENT = {
  methods: [
    { payment_type: 'alipay', display_name: '', currency: 'CNY', fee_rate: 0, daily_limit: 0, single_min: 1, single_max: 5000 },
    { payment_type: 'wxpay', display_name: '', currency: 'CNY', fee_rate: 0, daily_limit: 0, single_min: 1, single_max: 5000 },
  ],
  global_min: 10, global_max: 5000, balance_disabled: false, balance_recharge_multiplier: 1, subscription_usd_to_cny_rate: 0,
  recharge_fee_rate: 0, help_text: '', help_image_url: '',
  plans: [
    { id: 1, group_id: 1, group_platform: 'openai', group_name: 'Codex 订阅', name: 'Codex 月卡', description: '每日 $20 额度，适合日常开发。', price: 99, original_price: 129, currency: 'CNY', validity_days: 30, validity_unit: 'day', features: ['每日 $20 额度', '每周 $100 额度', '含 2 张重置卡'], daily_limit_usd: 20, weekly_limit_usd: 100, monthly_limit_usd: null, rate_multiplier: 1 },
    { id: 2, group_id: 2, group_platform: 'anthropic', group_name: 'Claude 标准', name: 'Claude 周卡', description: '', price: 39, original_price: null, currency: 'CNY', validity_days: 7, validity_unit: 'day', features: ['每日 $10 额度'], daily_limit_usd: 10, weekly_limit_usd: null, monthly_limit_usd: null, rate_multiplier: 1 },
  ],
};

const POLICY = {
  schema_version: 1, current_version: '0.1.0', latest_version: '0.1.0', minimum_supported_version: '0.1.0',
  update_available: false, update_required: false, enforcement_enabled: false,
};

const PROMOTIONS = {
  schema_version: 1,
  items: [
    { id: 'demo-docs', title: 'Orvane 使用说明', summary: '本机演示中继提供的示例推荐；打开时交给系统浏览器。', target_url: 'https://example.com/', cta_label: '了解更多', badge: '示例', icon: 'sparkles', surfaces: ['discover', 'overview'], enabled: true, sort_order: 0 },
  ],
};

/** Starts the demo relay on `port` of 127.0.0.1 (a free one when 0); resolves as `serveRelay` does. */
export function startDemoRelay({ port = 0 } = {}) {
  const state = demoState();
  const { keys, answer: answerKeys } = keyRecords([{ id: 31, key: 'sk-demo-web-31', name: '网页 Key', group_id: 1, status: 'active' }], { deletes: true });
  let base = '';
  const tokens = () => ({ access_token: `demo-access-${Date.now()}`, refresh_token: 'demo-refresh', expires_in: 3600, user: state.user });
  const list = (items) => ({ items, total: items.length, page: 1, page_size: 20, pages: 1 });
  const fixed = {
    'GET /api/v1/desktop/discovery': () => ({ control_plane_url: base, schema_version: 1 }),
    'GET /api/v1/settings/desktop': () => ({ control_plane_url: base }),
    'GET /api/v1/settings/public': () => ({ api_base_url: null }),
    'GET /api/v1/desktop/update-policy': () => POLICY,
    'POST /api/v1/auth/refresh': tokens,
    'POST /api/v1/auth/logout': () => ({}),
    'GET /api/v1/user/profile': () => state.user,
    'GET /api/v1/groups/available': () => GROUPS,
    // The same models, named by the service for each group: what the connection form offers for a
    // group of which the account has no key yet.
    'GET /api/v1/channels/available': () => [{
      name: '演示渠道',
      platforms: GROUPS.map((g) => ({ platform: g.platform, groups: [{ id: g.id }], supported_models: modelNames(g.platform).map((name) => ({ name })) })),
    }],
    'GET /api/v1/subscriptions/active': () => [state.subscription],
    'GET /api/v1/subscriptions/progress': () => [state.progress],
    'GET /api/v1/keys': () => ({ ...list([...keys.values()]), page_size: 100 }),
    'GET /api/v1/desktop/promotions': () => PROMOTIONS,
    'GET /api/v1/payment/checkout-info': () => PAYMENT,
    'GET /api/v1/usage': () => list(state.records),
    'GET /api/v1/usage/stats': () => {
      const sum = (field) => state.records.reduce((total, r) => total + r[field], 0);
      const tokensTotal = sum('input_tokens') + sum('output_tokens') + sum('cache_read_tokens');
      return {
        total_requests: state.records.length, total_input_tokens: sum('input_tokens'), total_output_tokens: sum('output_tokens'),
        total_cache_tokens: sum('cache_read_tokens'), total_cache_creation_tokens: 0, total_cache_read_tokens: sum('cache_read_tokens'),
        total_tokens: tokensTotal, total_cost: sum('total_cost'), total_actual_cost: sum('actual_cost'), average_duration_ms: sum('duration_ms') / state.records.length,
      };
    },
    'GET /api/v1/usage/errors': () => list(state.errors),
  };
  return serveRelay((call) => {
    const { route, path, query, body, reply } = call;
    if (route === 'POST /api/v1/auth/login') {
      const { email, password } = JSON.parse(body || '{}');
      if (email !== DEMO_EMAIL || password !== DEMO_PASSWORD) return reply(401, `演示账号是 ${DEMO_EMAIL}，密码 ${DEMO_PASSWORD}`);
      return reply(200, tokens());
    }
    if (route === 'GET /api/v1/announcements') {
      const unreadOnly = new URLSearchParams(query).get('unread_only') === '1';
      return reply(200, state.announcements.filter((a) => !unreadOnly || !a.read_at));
    }
    const read = route.match(/^POST \/api\/v1\/announcements\/(\d+)\/read$/);
    if (read) {
      const item = state.announcements.find((a) => a.id === Number(read[1]));
      if (item && !item.read_at) item.read_at = iso(Date.now());
      return reply(200, null);
    }
    if (route === `POST /api/v1/subscriptions/${state.subscription.id}/use-reset-card`) {
      const sub = state.subscription;
      if (sub.reset_card_count === 0) return reply(400, '没有可用的重置次数');
      sub.reset_card_count -= 1;
      sub.reset_card_batches = sub.reset_card_count > 0 ? [{ ...sub.reset_card_batches[0], remaining: sub.reset_card_count }] : [];
      for (const window of ['daily', 'weekly', 'monthly']) {
        if (state.progress[window]) state.progress[window] = { ...state.progress[window], used: 0, percentage: 0 };
      }
      return reply(200, sub);
    }
    // A group's endpoint (the public settings name no API base, so it is this stand-in), asked with
    // one of the account's keys: the model list of that key's group, and each tool's requests to a
    // model of that group, answered as a relay that forwards them would.
    const generate = /^POST \/v1beta\/models\/([^/:]+):generateContent$/.exec(route);
    const modelRoute = { 'GET /v1/models': 'list', 'GET /v1beta/models': 'list', 'POST /v1/responses': 'openai', 'POST /v1/messages': 'anthropic' }[route] ?? (generate ? 'gemini' : null);
    if (modelRoute) {
      const headers = call.req.headers;
      const sent = /^Bearer (.*)$/.exec(headers.authorization ?? '')?.[1] ?? headers['x-api-key'] ?? headers['x-goog-api-key'];
      const key = [...keys.values()].find((k) => k.key === sent && k.status === 'active');
      if (!key) return call.json(401, { error: { message: 'invalid api key' } });
      const platform = GROUPS.find((g) => g.id === key.group_id)?.platform;
      if (modelRoute === 'list') {
        if ((route === 'GET /v1beta/models') !== (platform === 'gemini')) return call.json(404, { error: { message: 'not found' } });
        return call.json(200, MODELS[platform]);
      }
      if (modelRoute !== platform) return call.json(404, { error: { message: `this key's group does not serve ${route}` } });
      let model = generate ? decodeURIComponent(generate[1]) : '';
      if (!generate) {
        try {
          model = String(JSON.parse(body || '{}').model ?? '');
        } catch {
          return call.json(400, { error: { message: 'invalid JSON body' } });
        }
      }
      if (!modelNames(platform).includes(model)) return call.json(400, { error: { message: `model ${model} is not available in this group` } });
      return call.json(200, REPLIES[platform](model));
    }
    const detail = path.match(/^\/api\/v1\/usage\/errors\/(\d+)$/);
    if (detail) {
      const item = state.errors.find((e) => e.id === Number(detail[1]));
      if (!item) return reply(404, '记录不存在');
      return reply(200, { ...item, error_body: JSON.stringify({ error: { message: item.message } }), upstream_status_code: item.status_code });
    }
    const rename = route.match(/^PUT \/api\/v1\/keys\/(\d+)$/);
    if (rename && keys.has(Number(rename[1]))) {
      const input = JSON.parse(body || '{}');
      const key = { ...keys.get(Number(rename[1])), name: input.name, group_id: input.group_id };
      keys.set(key.id, key);
      return reply(200, key);
    }
    if (answerKeys(call)) return;
    if (fixed[route]) return reply(200, fixed[route]());
    return reply(404, `演示中继没有 ${route}`);
  }, {}, { port }).then((started) => {
    base = started.url;
    return started;
  });
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const port = Number(process.argv.find((arg) => /^\d+$/.test(arg)) ?? 0);
  const started = await startDemoRelay({ port }).catch((error) => {
    console.error(`demo relay: cannot listen on 127.0.0.1:${port}: ${error.message}`);
    process.exit(1);
  });
  console.log(`listening ${started.url}`);
  const stop = () => {
    started.server.close(() => process.exit(0));
    // Keep-alive connections of the application would hold the server open: they go too.
    started.server.closeAllConnections();
  };
  process.on('SIGINT', stop);
  process.on('SIGTERM', stop);
}
