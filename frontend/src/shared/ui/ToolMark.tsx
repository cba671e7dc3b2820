import type { Provider } from '../api/types';
import { useThemeAsset } from '../preferences/ThemeAssets';
import { toolInfo } from '../tools';

const SLOT = { codex: 'providerCodex', claude: 'providerClaude', gemini: 'providerGemini' } as const;

export function ToolMark({ tool, size = 36 }: { tool: Provider; size?: number }) {
  const info = toolInfo(tool);
  const packMark = useThemeAsset(SLOT[tool]);
  return (
    <span className="tool-mark" style={{ width: size, height: size, ['--tool-accent' as string]: info.accent }} aria-hidden>
      {packMark ? <img src={packMark} alt="" draggable={false} /> : info.mark}
    </span>
  );
}
