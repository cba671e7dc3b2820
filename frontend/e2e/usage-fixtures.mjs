// Usage answers of the fake bridge shared by the usage tests and the screenshots.
import { signedInResponses, snapshot } from './fake-bridge.mjs';

export function usageRecord(id, extra = {}) {
  return {
    id, userId: 42, apiKeyId: 9, accountId: null, requestId: `r${id}`, model: 'gpt-5', serviceTier: null,
    reasoningEffort: null, inboundEndpoint: '/v1/responses', upstreamEndpoint: null, groupId: 1, subscriptionId: null,
    inputTokens: 1200, outputTokens: 300, cacheCreationTokens: 0, cacheReadTokens: 500, inputCost: 0.01,
    outputCost: 0.02, cacheCreationCost: 0, cacheReadCost: 0, totalCost: 0.05, actualCost: 0.04, rateMultiplier: 1,
    billingType: 0, requestType: 'stream', stream: true, durationMs: 1830, createdAt: '2026-03-01T08:00:00Z',
    apiKey: { id: 9, name: 'laptop' }, group: { id: 1, name: 'codex-pro', platform: 'openai' }, ...extra,
  };
}

export const TWO_RECORDS = [
  usageRecord(1),
  usageRecord(2, { model: '', inboundEndpoint: null, requestType: 'ws_v2', group: null, groupId: null, apiKey: null }),
];

export function usagePage(items, { total = items.length, page = 1, pages = 1 } = {}) {
  return { items, total, page, pageSize: 20, pages };
}

export const USAGE_STATS = {
  totalRequests: 1234, totalInputTokens: 56000, totalOutputTokens: 7000, totalCacheTokens: 0, totalCacheCreationTokens: 0,
  totalCacheReadTokens: 0, totalTokens: 63000, totalCost: 12.5, totalActualCost: 10.25, averageDurationMs: 2400,
};

export function usageError(id, statusCode, extra = {}) {
  return {
    id, createdAt: '2026-03-01T09:00:00Z', model: 'gpt-5', inboundEndpoint: '/v1/responses', statusCode,
    category: statusCode === 429 ? 'rate_limit' : 'upstream', platform: 'openai', message: `失败 ${statusCode}`,
    keyName: 'laptop', keyDeleted: false, clientIp: null, groupName: 'codex-pro', requestType: 1, stream: true,
    userAgent: null, ...extra,
  };
}

export function usageResponses(overrides = {}) {
  return signedInResponses({
    get_dashboard_snapshot: {
      ok: snapshot({
        groups: [
          { id: 3, name: 'zeta', description: null, platform: 'openai', subscriptionType: 'standard', status: 'active' },
          { id: 1, name: 'alpha', description: null, platform: 'openai', subscriptionType: 'standard', status: 'active' },
          { id: 2, name: 'hidden', description: null, platform: 'openai', subscriptionType: 'standard', status: 'disabled' },
        ],
      }),
    },
    query_usage_records: { ok: usagePage(TWO_RECORDS) },
    query_usage_stats: { ok: USAGE_STATS },
    query_usage_errors: { ok: { enabled: true, disabledReason: null, ...usagePage([usageError(11, 429), usageError(12, 408), usageError(13, 502, { keyDeleted: true })]) } },
    ...overrides,
  });
}

