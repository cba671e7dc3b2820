import { render } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { ThemeAssetsContext } from '../preferences/ThemeAssets';
import { toolLook } from '../tools';
import { ToolMark } from './ToolMark';

const mark = (container: HTMLElement) => container.querySelector('.tool-mark') as HTMLElement;

describe('ToolMark', () => {
  // A theme pack draws the known tools' marks; a tool text a newer version wrote must look like none
  // of them, with or without a pack.
  it.each([
    ['codex', 'CX', 'codex'],
    ['gemini', 'GM', 'gemini'],
    ['future_tool', '?', 'unknown'],
    ['', '?', 'unknown'],
  ])('marks %j as %s', (tool, text, data) => {
    const plain = mark(render(<ToolMark tool={tool} />).container);
    expect(plain.textContent).toBe(text);
    expect(plain.dataset.toolMark).toBe(data);
    expect(plain.style.getPropertyValue('--tool-accent')).toBe(toolLook(tool).accent);

    const packed = mark(
      render(
        <ThemeAssetsContext.Provider value={{ providerCodex: 'codex.png', providerGemini: 'gemini.png' }}>
          <ToolMark tool={tool} />
        </ThemeAssetsContext.Provider>,
      ).container,
    );
    expect(packed.querySelector('img')?.getAttribute('src') ?? null).toBe(data === 'unknown' ? null : `${tool}.png`);
  });
});

describe('toolLook', () => {
  it('names a known tool by its name and an unknown one by its stored text, never as Codex', () => {
    expect(toolLook('claude')).toEqual({ known: true, name: 'Claude Code', accent: '#e9a57b', mark: 'CL' });
    const future = toolLook('future_tool');
    expect(future).toEqual({ known: false, name: 'future_tool', accent: 'var(--text-tertiary)', mark: '?' });
    expect(future.accent).not.toBe(toolLook('codex').accent);
  });
});
