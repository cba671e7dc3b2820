import { readThemePacks, validateThemePack } from './themes';

const PNG = 'data:image/png;base64,iVBORw0KGgo=';
const valid = {
  schemaVersion: 1,
  id: 'Ocean.Deep',
  name: '深海',
  description: 'x'.repeat(200),
  version: '1.2.3-beta.1',
  author: 'a'.repeat(80),
  preview: ['#012', 'rgb(0, 40, 80)', 'hsla(210, 50%, 40%, 0.8)'],
  tokens: { light: { page: '#fff', panelRadius: '14px' }, dark: { accent: 'color-mix(in srgb, #fff 20%, #000)' } },
  assets: { brandMark: PNG, appBackground: 'blob:orvane://localhost/5f0c', emptyState: 'orvane-asset://localhost/themes/a.png' },
};
const withTokens = (light: Record<string, unknown>) => ({ ...valid, tokens: { light } });
const withAsset = (asset: unknown, slot = 'brandMark') => ({ ...valid, assets: { [slot]: asset } });

describe('theme pack validation', () => {
  it('accepts a complete pack, lower-cases its id and cuts the free texts', () => {
    const result = validateThemePack(valid);
    expect(result.ok).toBe(true);
    if (!result.ok) return;
    expect(result.pack.id).toBe('ocean.deep');
    expect(Array.from(result.pack.description)).toHaveLength(160);
    expect(result.pack.author).toHaveLength(64);
    expect(result.pack.tokens.dark).toEqual({ accent: 'color-mix(in srgb, #fff 20%, #000)' });
  });

  it.each([
    ['not an object', 'pack', '仅支持主题包规范 v1'],
    ['schema 2', { ...valid, schemaVersion: 2 }, '仅支持主题包规范 v1'],
    ['one-character id', { ...valid, id: 'a' }, '主题 ID 不正确'],
    ['id with a slash', { ...valid, id: 'a/b' }, '主题 ID 不正确'],
    ['id starting with a dot', { ...valid, id: '.abc' }, '主题 ID 不正确'],
    ['id of 65 characters', { ...valid, id: 'a'.repeat(65) }, '主题 ID 不正确'],
    ['missing name', { ...valid, name: undefined }, '主题名称不正确'],
    ['blank name', { ...valid, name: '  ' }, '主题名称不正确'],
    ['name of 65 characters', { ...valid, name: '名'.repeat(65) }, '主题名称不正确'],
    ['five-part version', { ...valid, version: '1.2.3.4.5' }, '主题版本不正确'],
    ['version with letters', { ...valid, version: 'v1' }, '主题版本不正确'],
    ['two preview colours', { ...valid, preview: ['#fff', '#000'] }, '主题预览色不正确'],
    ['a named preview colour', { ...valid, preview: ['red', '#000', '#111'] }, '主题预览色不正确'],
    ['a preview colour with ;', { ...valid, preview: ['rgb(0;0,0)', '#000', '#111'] }, '主题预览色不正确'],
    ['unknown token', withTokens({ shadow: '#000' }), '不支持的主题变量：shadow'],
    ['token with ;', withTokens({ page: '#fff; color: red' }), '主题变量包含不支持的内容'],
    ['token with <', withTokens({ page: '</style>' }), '主题变量包含不支持的内容'],
    ['token with @', withTokens({ page: '@import x' }), '主题变量包含不支持的内容'],
    ['token with url(', withTokens({ background: 'url(https://tracker.example/p)' }), '主题变量包含不支持的内容'],
    ['token with URL( in capitals', withTokens({ background: 'URL(x)' }), '主题变量包含不支持的内容'],
    ['token with a backslash escape', withTokens({ background: '\\75 rl(x)' }), '主题变量包含不支持的内容'],
    ['token that is not text', withTokens({ page: 12 }), '主题变量包含不支持的内容'],
    ['token of 513 characters', withTokens({ page: 'a'.repeat(513) }), '主题变量包含不支持的内容'],
    ['unknown asset slot', withAsset(PNG, 'favicon'), '不支持的主题素材位：favicon'],
    ['remote asset', withAsset('https://cdn.example/a.png'), '主题素材必须是本地图片资源'],
    ['html data URL', withAsset('data:text/html;base64,PGI+'), '主题素材必须是本地图片资源'],
    ['asset with a quote', withAsset('data:image/png;base64,iVBO"RK'), '主题素材必须是本地图片资源'],
    ['asset with white space', withAsset('blob:orvane://localhost/a b'), '主题素材必须是本地图片资源'],
    ['asset with a backslash', withAsset('orvane-asset://localhost/a\\b.png'), '主题素材必须是本地图片资源'],
  ])('refuses %s', (_name, entry, message) => {
    expect(validateThemePack(entry)).toEqual({ ok: false, error: message });
  });

  it('reads the valid packs of a stored list and skips the rest silently', () => {
    const stored = JSON.stringify([valid, { ...valid, id: 'x' }, withTokens({ page: 'url(x)' })]);
    expect(readThemePacks(stored).map((p) => p.id)).toEqual(['ocean.deep']);
    expect(readThemePacks('{not json')).toEqual([]);
    expect(readThemePacks('{"a":1}')).toEqual([]);
    expect(readThemePacks(null)).toEqual([]);
  });
});
