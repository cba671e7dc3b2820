// The three tools every view names, with their colours and short marks.
import type { Provider } from './api/types';

export interface ToolInfo {
  id: Provider;
  name: string;
  description: string;
  accent: string;
  mark: string;
}

export const TOOLS: readonly ToolInfo[] = [
  { id: 'codex', name: 'Codex', description: 'OpenAI Responses', accent: '#72a7ff', mark: 'CX' },
  { id: 'claude', name: 'Claude Code', description: 'Anthropic Messages', accent: '#e9a57b', mark: 'CL' },
  { id: 'gemini', name: 'Gemini CLI', description: 'Google Gemini', accent: '#9f8cff', mark: 'GM' },
];

/** How a stored tool text is shown: a tool's own look, or the text itself with a neutral mark. */
export interface ToolLook {
  known: boolean;
  name: string;
  accent: string;
  mark: string;
}

export function isKnownTool(id: string): id is Provider {
  return TOOLS.some((tool) => tool.id === id);
}

export function toolInfo(id: Provider): ToolInfo {
  return TOOLS.find((tool) => tool.id === id) ?? TOOLS[0];
}

/**
 * The look of a row's tool. A stored connection or backup may name a tool this version does not know
 * (written by a newer version): it is shown by its own text with a neutral mark, never as another tool.
 */
export function toolLook(id: string): ToolLook {
  const tool = TOOLS.find((t) => t.id === id);
  if (tool) return { known: true, name: tool.name, accent: tool.accent, mark: tool.mark };
  return { known: false, name: id, accent: 'var(--text-tertiary)', mark: '?' };
}
