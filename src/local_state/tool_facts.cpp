/*
 * Holds one constant row of facts per tool and checks at compile time that the rows line up with
 * kAllProviders, so tool_facts can index the table directly by provider_index.
 */
#include "local_state/tool_facts.h"

namespace orvane {
namespace {

// These lists are namespace-scope constants, so the rows below can refer to them for the whole run
// of the program.
constexpr std::string_view kCodexDirVars[] = {"CODEX_HOME"};
constexpr std::string_view kClaudeDirVars[] = {"CLAUDE_CONFIG_DIR"};
constexpr std::string_view kGeminiDirVars[] = {"GEMINI_CLI_HOME", "GEMINI_CONFIG_DIR"};

constexpr std::string_view kCodexConflicts[] = {"OPENAI_API_KEY", "OPENAI_BASE_URL", "OPENAI_API_BASE",
                                                "CODEX_API_KEY"};
constexpr std::string_view kClaudeConflicts[] = {"ANTHROPIC_BASE_URL", "ANTHROPIC_AUTH_TOKEN", "ANTHROPIC_API_KEY",
                                                 "CLAUDE_CODE_OAUTH_TOKEN"};
constexpr std::string_view kGeminiConflicts[] = {"GOOGLE_GEMINI_BASE_URL", "GEMINI_API_KEY", "GOOGLE_API_KEY",
                                                 "GOOGLE_GEMINI_API_KEY"};

// "antigravity" appears in both Claude's and Gemini's lists, so these lists do not give each name
// to one tool only.
constexpr std::string_view kCodexPlatforms[] = {"openai"};
constexpr std::string_view kClaudePlatforms[] = {"anthropic", "antigravity"};
constexpr std::string_view kGeminiPlatforms[] = {"gemini", "antigravity"};

// The values in each row are positional, in the member order of ToolFacts; each row's Provider
// must also match its position, which the check below enforces.
constexpr std::array<ToolFacts, kProviderCount> kTools = {{
    {Provider::Codex, "OpenAI Official", "ChatGPT 官方账号", "https://chatgpt.com/backend-api/codex", ".codex",
     kCodexDirVars, kCodexConflicts, kCodexPlatforms, "请重启 Codex 使配置生效", "Responses", true, "", "", ""},
    {Provider::Claude, "Claude Official", "Claude 官方账号", "https://api.anthropic.com", ".claude", kClaudeDirVars,
     kClaudeConflicts, kClaudePlatforms, "请重启 Claude Code 使配置生效", "Messages", false, "x-api-key",
     "anthropic-version", "2023-06-01"},
    {Provider::Gemini, "Google Official", "Google 官方账号", "https://generativelanguage.googleapis.com", ".gemini",
     kGeminiDirVars, kGeminiConflicts, kGeminiPlatforms, "请重启 Gemini CLI 使配置生效", "GenerateContent", false,
     "x-goog-api-key", "", ""},
}};

// Both conditions are checked: row i names the i-th provider, and that provider's index is i. A
// reordered enum or a row out of place therefore fails the build.
constexpr bool rows_follow_the_list() {
  for (size_t i = 0; i < kProviderCount; ++i) {
    if (kTools[i].provider != kAllProviders[i] || provider_index(kAllProviders[i]) != i) return false;
  }
  return true;
}
static_assert(rows_follow_the_list(), "one row per tool, in the order of kAllProviders");

}  // namespace

// Indexing directly is sound because the static_assert ties row i to provider_index i.
const ToolFacts& tool_facts(Provider provider) { return kTools[provider_index(provider)]; }

}  // namespace orvane
