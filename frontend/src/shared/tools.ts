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

export function toolInfo(id: Provider): ToolInfo {
  return TOOLS.find((tool) => tool.id === id) ?? TOOLS[0];
}
