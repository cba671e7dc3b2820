import { describe, expect, it } from 'vitest';
import { trimTrailingSlashes } from './url';

describe('trimTrailingSlashes', () => {
  it.each([
    ['https://relay.example/', 'https://relay.example'],
    ['https://relay.example///', 'https://relay.example'],
    ['https://relay.example/base/', 'https://relay.example/base'],
    ['https://relay.example', 'https://relay.example'],
    ['https://relay.example/a//b', 'https://relay.example/a//b'],
    ['///', ''],
    ['', ''],
  ])('%j gives %j', (text, trimmed) => {
    expect(trimTrailingSlashes(text)).toBe(trimmed);
  });

  it('takes time in step with the length, also for a long run of slashes before a last character', () => {
    const long = `${'/'.repeat(200_000)}x`;
    const started = performance.now();
    expect(trimTrailingSlashes(long)).toBe(long);
    expect(trimTrailingSlashes(`${long}${'/'.repeat(200_000)}`)).toBe(long);
    expect(performance.now() - started).toBeLessThan(2000);
  });
});
