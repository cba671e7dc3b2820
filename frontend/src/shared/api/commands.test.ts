// Holds the page's command map to the native side: the same 45 names in the native table's order,
// and for every command whose handler reads its arguments, the same argument keys.
import { readFileSync, readdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { commandArgumentKeys } from './commands';

const appDir = resolve(import.meta.dirname, '../../../../src/app');

function cppFiles(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) =>
    entry.isDirectory() ? cppFiles(join(dir, entry.name)) : entry.name.endsWith('.cpp') ? [join(dir, entry.name)] : [],
  );
}

const ARGUMENT_READ = /call\.(?:text|boolean|integer|provider|session_action|text_list|arg)\("([A-Za-z0-9_]+)"/g;

/** Command name -> argument keys read by its native handler (a lambda or a named function). */
function nativeArgumentKeys(): Map<string, string[]> {
  const found = new Map<string, string[]>();
  for (const file of cppFiles(appDir)) {
    const source = readFileSync(file, 'utf8');
    const defines = [...source.matchAll(/define\(\s*"([a-z0-9_]+)"\s*,\s*([A-Za-z_][A-Za-z0-9_]*)?/g)];
    defines.forEach((define, i) => {
      let body: string;
      if (define[2]) {
        const start = source.search(new RegExp(`\\b${define[2]}\\(CommandCall& call\\)\\s*\\{`));
        body = start < 0 ? '' : source.slice(start, source.indexOf('\n}\n', start));
      } else {
        body = source.slice(define.index, defines[i + 1]?.index ?? source.length);
      }
      found.set(define[1], [...body.matchAll(ARGUMENT_READ)].map((m) => m[1]));
    });
  }
  return found;
}

describe('command map', () => {
  it('names the native table, in its order', () => {
    const table = readFileSync(join(appDir, 'command_table.cpp'), 'utf8');
    const nativeNames = [...table.matchAll(/^\s*\{"([a-z0-9_]+)",\s*[ITB]\},/gm)].map((m) => m[1]);
    expect(nativeNames).toHaveLength(45);
    expect(Object.keys(commandArgumentKeys)).toEqual(nativeNames);
  });

  it('sends the argument keys each native handler reads', () => {
    const native = nativeArgumentKeys();
    expect(native.size).toBeGreaterThan(20);
    for (const [name, keys] of native) {
      if (keys.length === 0) continue;
      expect([name, [...new Set(keys)]]).toEqual([name, commandArgumentKeys[name as keyof typeof commandArgumentKeys]]);
    }
  });
});
