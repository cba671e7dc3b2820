// The usage filters the page sends: every filter once with its type, the fields each of the two inputs
// takes (in the native reader's order; it refuses any other, and a test holds these lists to its
// table), and the one way to build an input, which sends every field of its input and nothing else.

/** Every usage filter once. The records and statistics take some, the failed requests others. */
export interface UsageFilters {
  page: number | null;
  pageSize: number | null;
  startDate: string | null;
  endDate: string | null;
  timezone: string | null;
  apiKeyId: number | null;
  groupId: number | null;
  model: string | null;
  requestType: string | null;
  billingType: number | null;
  billingMode: string | null;
  statusCode: number | null;
  category: string | null;
  sortBy: string | null;
  sortOrder: string | null;
}

export const USAGE_QUERY_FIELDS = [
  'page', 'pageSize', 'startDate', 'endDate', 'timezone', 'apiKeyId', 'groupId', 'model', 'requestType', 'billingType',
  'billingMode', 'sortBy', 'sortOrder',
] as const satisfies readonly (keyof UsageFilters)[];

export const USAGE_ERROR_QUERY_FIELDS = [
  'page', 'pageSize', 'startDate', 'endDate', 'timezone', 'apiKeyId', 'model', 'statusCode', 'category', 'sortBy',
  'sortOrder',
] as const satisfies readonly (keyof UsageFilters)[];

/** The input of the usage records and statistics. */
export type UsageQueryInput = Pick<UsageFilters, (typeof USAGE_QUERY_FIELDS)[number]>;
/** The input of the failed requests. */
export type UsageErrorQueryInput = Pick<UsageFilters, (typeof USAGE_ERROR_QUERY_FIELDS)[number]>;

function build<K extends keyof UsageFilters>(fields: readonly K[], values: Partial<Pick<UsageFilters, K>>): Pick<UsageFilters, K> {
  const input = {} as Pick<UsageFilters, K>;
  for (const field of fields) input[field] = (values[field] ?? null) as UsageFilters[K];
  return input;
}

/** The records and statistics input: the given filters, every other field null. */
export function usageQuery(values: Partial<UsageQueryInput>): UsageQueryInput {
  return build(USAGE_QUERY_FIELDS, values);
}

/** The failed-requests input: the given filters, every other field null. */
export function usageErrorQuery(values: Partial<UsageErrorQueryInput>): UsageErrorQueryInput {
  return build(USAGE_ERROR_QUERY_FIELDS, values);
}
