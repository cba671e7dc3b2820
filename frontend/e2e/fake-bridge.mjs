// A stand-in for the native shell's bridge, installed into the page before its scripts run. Every
// answer comes from `window.__fake.responses`, which tests may change at any time:
//   responses[cmd] = { ok: value } | { err: text } | [answer, answer, ...] (taken in turn, the last
//   repeats) | { when: [[partialArgs, answer], ...], otherwise: answer } | { deferred: true } (held until
//   the test calls `window.__fake.settle(cmd, answer)`, so it can look at the page while the call runs).
// Calls, opened URLs, display modes told to the shell and subscriptions are recorded in `window.__fake`.
export function installFakeBridge({ label = 'main', responses = {} }) {
  const listeners = new Map();
  const fake = { calls: [], opened: [], schemes: [], responses, emit: null, held: [] };
  fake.settle = (cmd, answer) => {
    const index = fake.held.findIndex((h) => h.cmd === cmd);
    if (index < 0) throw new Error(`no held call of ${cmd}`);
    const [held] = fake.held.splice(index, 1);
    if ('err' in answer) held.reject(answer.err);
    else held.resolve(JSON.parse(JSON.stringify(answer.ok)));
  };
  const pick = (cmd, args) => {
    let answer = fake.responses[cmd];
    if (Array.isArray(answer)) answer = answer.length > 1 ? answer.shift() : answer[0];
    if (answer && answer.when) {
      const hit = answer.when.find(([match]) => Object.entries(match).every(([k, v]) => args[k] === v));
      answer = hit ? hit[1] : answer.otherwise;
    }
    return answer;
  };
  fake.emit = (event, payload) => (listeners.get(event) ?? new Set()).forEach((handler) => handler(payload));
  window.__fake = fake;
  window.__ORVANE__ = {
    label,
    invoke(cmd, args) {
      fake.calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
      const answer = pick(cmd, args ?? {});
      if (answer === undefined) return Promise.reject(`Command ${cmd} not found`);
      if (answer.deferred) return new Promise((resolve, reject) => fake.held.push({ cmd, resolve, reject }));
      const delay = answer.delayMs ?? 0;
      return new Promise((resolve, reject) =>
        setTimeout(() => ('err' in answer ? reject(answer.err) : resolve(JSON.parse(JSON.stringify(answer.ok)))), delay),
      );
    },
    listen(event, handler) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      listeners.get(event).add(handler);
      return () => listeners.get(event).delete(handler);
    },
    openUrl(url) {
      fake.opened.push(url);
      // `responses.open_url = { err: text }` stands for a desktop on which no browser can be started.
      const answer = fake.responses.open_url;
      return answer && 'err' in answer ? Promise.reject(answer.err) : Promise.resolve(null);
    },
    colorScheme(choice) {
      fake.schemes.push(choice);
    },
  };
}

export const account = {
  id: 42,
  username: 'ada lovelace',
  email: 'ada@example.com',
  balance: 128.5,
  frozenBalance: 0,
  planLabel: 'Pro 订阅',
};

export function connection(id, provider, state, name = `${provider} 连接`) {
  return {
    id, name, provider, kind: 'zelk', groupId: 1, groupName: 'codex-pro', groupPlatform: 'openai',
    apiEndpoint: 'https://relay.example/v1', model: null, reasoningEffort: null, state,
    officialAccountDetected: null, createdAt: '2026-01-01T00:00:00+00:00', lastActivatedAt: null,
    remoteKeyOwnership: 'server',
  };
}

export function snapshot(overrides = {}) {
  return {
    account,
    groups: [],
    connections: [connection('c1', 'codex', 'active'), connection('c2', 'claude', 'active'), connection('c3', 'gemini', 'ready')],
    serverConnections: [],
    subscriptions: [],
    backups: [],
    providerStatuses: [],
    dataIssues: [],
    connectionReconciliations: [],
    unreadAnnouncementCount: 3,
    serverUrl: 'https://relay.example',
    ...overrides,
  };
}

export const POLICY_OK = {
  schemaVersion: 1, currentVersion: '0.1.0', latestVersion: '0.1.0', minimumSupportedVersion: '0.1.0',
  updateAvailable: false, updateRequired: false, enforcementEnabled: false, enforceAfter: '', reason: '',
  manualDownloadUrl: '',
};

export function promotion(id, surfaces, extra = {}) {
  return {
    id, title: `工具 ${id}`, summary: '由服务端维护的推荐。', targetUrl: `https://tools.example/${id}`, ctaLabel: '',
    badge: '', icon: 'sparkles', surfaces, enabled: true, sortOrder: 0, startsAt: null, endsAt: null, ...extra,
  };
}

/** Answers for a signed-in user with nothing unusual. */
export function signedInResponses(overrides = {}) {
  return {
    get_desktop_endpoint_status: { ok: { serverUrl: 'https://relay.example', source: 'network', stale: false, checkedAt: null } },
    get_desktop_update_policy: { ok: POLICY_OK },
    auth_status: { ok: { authenticated: true, serverUrl: 'https://relay.example', user: { id: 42, username: 'ada', email: 'ada@example.com' } } },
    get_dashboard_snapshot: { ok: snapshot() },
    list_desktop_promotions: { ok: [] },
    list_announcements: { ok: [] },
    release_channel_status: { ok: { configured: false, currentVersion: '0.1.0' } },
    list_codex_history_backups: { ok: [] },
    get_config_directories: { ok: [] },
    get_launch_on_startup: { ok: false },
    logout: { ok: null },
    ...overrides,
  };
}
