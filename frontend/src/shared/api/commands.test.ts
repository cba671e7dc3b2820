// Holds the page's command map to the native command table: the same 45 names in the table's order,
// for every command the argument keys its handler reads, and for the commands that take a record as
// `input` every field of that record (the native side refuses an argument key or a field it does not
// know, so a name spelt differently here fails the call instead of being dropped). The native build
// writes the table to command-list.json in its build directory (ORVANE_COMMAND_LIST names another file).
import { existsSync, readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { commandArgumentKeys, commandInputFields } from './commands';

interface NativeCommand {
  name: string;
  mode: 'inline' | 'task' | 'blocking';
  arguments: string[];
  input?: { record: string; fields: string[] };
}

const listPath = process.env.ORVANE_COMMAND_LIST ?? resolve(import.meta.dirname, '../../../../build-test/command-list.json');

function nativeCommands(): NativeCommand[] {
  if (!existsSync(listPath)) {
    throw new Error(`${listPath} is missing: build the native code first (scripts/build with BUILD_DIR=build-test)`);
  }
  return JSON.parse(readFileSync(listPath, 'utf8')) as NativeCommand[];
}

describe('command map', () => {
  it('names the native table, in its order', () => {
    const names = nativeCommands().map((command) => command.name);
    expect(names).toHaveLength(45);
    expect(Object.keys(commandArgumentKeys)).toEqual(names);
  });

  it('sends the argument keys each native handler reads, in its order', () => {
    for (const { name, arguments: keys } of nativeCommands()) {
      expect([name, keys]).toEqual([name, commandArgumentKeys[name as keyof typeof commandArgumentKeys]]);
    }
  });

  it('sends every field of each input record as the native table names it, in its order', () => {
    const native = Object.fromEntries(
      nativeCommands()
        .filter((command) => command.input)
        .map((command) => [command.name, command.input!.fields]),
    );
    expect(Object.keys(native)).toHaveLength(7);
    expect({ ...commandInputFields }).toEqual(native);
  });
});
