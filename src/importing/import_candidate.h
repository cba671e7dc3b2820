#pragma once
// A configuration of this relay service found in another program's files, as the import offers it:
// where it was found, the endpoint and key it uses, and a fingerprint that changes with any of them,
// so an import can prove that the source it confirms is still the one the user saw.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/secret_string.h"
#include "local_state/provider.h"

namespace orvane {

inline constexpr std::string_view kSourceCcSwitch = "cc_switch";
inline constexpr std::string_view kSourceCodexPlusPlus = "codex_plus_plus";
inline constexpr std::string_view kSourceLive = "live";

struct ImportCandidate {
  std::string fingerprint;
  std::string source_kind;  // kSourceCcSwitch, kSourceCodexPlusPlus or kSourceLive
  std::string locator;      // where the configuration was found
  std::string name;
  std::string endpoint;  // without trailing "/"
  SecretString key;      // the secret: never logged or shown in full
  std::optional<std::string> model;
  Provider provider = Provider::Codex;
};

// Fills the endpoint without its trailing "/" and the fingerprint: SHA-256 over source kind, locator,
// name, provider text, endpoint and key, each followed by a zero byte.
ImportCandidate make_import_candidate(std::string_view source_kind, std::string_view locator, std::string_view name,
                                      Provider provider, std::string_view endpoint, std::string_view key,
                                      std::optional<std::string> model);

struct ImportScan {
  std::vector<ImportCandidate> candidates;
  std::vector<std::string> warnings;
};

// Warnings that may come once per row or profile of a source: the first `kImportMaxWarnings` are kept,
// the rest only counted, and `finish` says so once ("… 还有 N 条未显示").
inline constexpr size_t kImportMaxWarnings = 50;
class RepeatedWarnings {
 public:
  explicit RepeatedWarnings(std::vector<std::string>& out) : out_(out) {}
  void add(std::string warning);
  void finish();

 private:
  std::vector<std::string>& out_;
  size_t kept_ = 0;
  size_t left_out_ = 0;
};

// Names and ids read from a source are cut to this many characters (Unicode scalar values): far more
// than any real one has, and a source that makes them huge cannot make the preview huge.
inline constexpr size_t kImportMaxTextChars = 256;
// Cuts `text` after kImportMaxTextChars characters, never inside one; whether it was longer.
bool cut_import_text(std::string& text);

// The text names 127.0.0.1 or localhost anywhere (a local proxy, never this service).
bool is_loopback_base_url(std::string_view url);

// "{first 4}••••{last 4}（{n} 位）" for keys of more than 8 characters, else "••••（{n} 位）".
std::string import_key_hint(std::string_view key);

}  // namespace orvane
