import { useThemeAsset } from '../preferences/ThemeAssets';
import { isKnownTool, toolLook } from '../tools';

const SLOT = { codex: 'providerCodex', claude: 'providerClaude', gemini: 'providerGemini' } as const;

/** A tool's mark; a tool text this version does not know gets a neutral one and never a theme's picture. */
export function ToolMark({ tool, size = 36 }: { tool: string; size?: number }) {
  const look = toolLook(tool);
  const packMark = useThemeAsset(SLOT[isKnownTool(tool) ? tool : 'codex']);
  const picture = look.known ? packMark : undefined;
  return (
    <span
      className="tool-mark"
      data-tool-mark={look.known ? tool : 'unknown'}
      style={{ width: size, height: size, ['--tool-accent' as string]: look.accent }}
      aria-hidden
    >
      {picture ? <img src={picture} alt="" draggable={false} /> : look.mark}
    </span>
  );
}
