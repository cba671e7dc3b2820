import { describe, expect, it } from 'vitest';
import { usageErrorQuery, usageQuery } from './usageQuery';

describe('usage inputs', () => {
  it('send every field of their input, the filters given and null for the rest, and no other', () => {
    const records = usageQuery({ page: 2, pageSize: 20, groupId: 9, sortBy: 'created_at' });
    expect(records).toEqual({
      page: 2, pageSize: 20, startDate: null, endDate: null, timezone: null, apiKeyId: null, groupId: 9, model: null,
      requestType: null, billingType: null, billingMode: null, sortBy: 'created_at', sortOrder: null,
    });
    // A filter of the other input given at run time (the compiler refuses it as written) is not sent.
    const errors = usageErrorQuery({ statusCode: 429, groupId: 9 } as never);
    expect(Object.keys(errors)).toEqual([
      'page', 'pageSize', 'startDate', 'endDate', 'timezone', 'apiKeyId', 'model', 'statusCode', 'category', 'sortBy', 'sortOrder',
    ]);
    expect(errors.statusCode).toBe(429);
  });
});
