/*
 * Checks models_probe_url, which turns a connection endpoint into the URL of its model list. It is
 * checked against a fixed table of inputs and results, and against the same steps run on Node's
 * URL parser. Each case gives the endpoint, whether the Gemini version path applies, and either
 * the serialized URL or the error's display text. ours folds both outcomes into one string, so a
 * single comparison covers success and refusal.
 */
#include "api_endpoint/connection_endpoint.h"

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "base/json.h"
#include "support/run_process.h"

namespace orvane {
namespace {

struct Case {
  const char* endpoint;
  bool gemini;
  const char* expected;  // the URL, or the error text
};

// The cases cover trimming of spaces and trailing slashes, and the cutting of known request
// endings. They also cover a version segment already present, host and path normalisation (IPv4
// shorthand, percent-encoding, dot segments, a default port dropped) and each refusal. For
// example, "/api/v2/chat/completions" loses /chat/completions, and v2 matches the version pattern
// without being v1, so /models is appended directly. "/models/v1/models" loses /v1/models and then
// /models, which leaves an empty path that becomes /v1/models.
const Case kCases[] = {
    {"https://r.example/v1", false, "https://r.example/v1/models"},
    {"https://r.example", false, "https://r.example/v1/models"},
    {"https://r.example/", false, "https://r.example/v1/models"},
    {"  https://r.example///  ", false, "https://r.example/v1/models"},
    {"https://r.example/openai", false, "https://r.example/openai/v1/models"},
    {"https://r.example/api/v2/chat/completions", false, "https://r.example/api/v2/models"},
    {"https://r.example/proxy/v1/models", false, "https://r.example/proxy/v1/models"},
    {"https://r.example/v1beta", false, "https://r.example/v1/models"},
    {"https://r.example/v1beta", true, "https://r.example/v1beta/models"},
    {"https://r.example/v1", true, "https://r.example/v1beta/models"},
    {"https://r.example/models/v1/models", false, "https://r.example/v1/models"},
    {"https://r.example/x/v1/messages", false, "https://r.example/x/v1/models"},
    {"https://r.example/x/responses", false, "https://r.example/x/v1/models"},
    {"https://r.example/v2beta1_x", false, "https://r.example/v2beta1_x/models"},
    {"https://r.example/vx", false, "https://r.example/vx/v1/models"},
    {"https://r.example/antigravity?x=1#frag", true, "https://r.example/antigravity/v1beta/models"},
    {"HTTP://R.Example:80/a b", false, "http://r.example/a%20b/v1/models"},
    {"http://127.1:8080/v1/", false, "http://127.0.0.1:8080/v1/models"},
    {"https://r.example/a/../v1", false, "https://r.example/v1/models"},
    {"ftp://r.example", false, "Connection Endpoint 只允许 HTTP(S)"},
    {"https://user@r.example", false, "Connection Endpoint 不能包含用户名或密码"},
    {"https://:secret@r.example", false, "Connection Endpoint 不能包含用户名或密码"},
    {"not a url", false, "Connection Endpoint 不是有效 URL"},
    {"", false, "Connection Endpoint 不是有效 URL"},
    {"https://", false, "Connection Endpoint 不是有效 URL"},
    {"file:///tmp/x", false, "Connection Endpoint 只允许 HTTP(S)"},
};

std::string ours(const Case& c) {
  try {
    return models_probe_url(c.endpoint, c.gemini).serialize();
  } catch (const AppError& e) {
    return e.display();
  }
}

// These expectations are checked without node, so they still hold where the reference cannot run.
TEST(ConnectionEndpointTest, NormalisationTable) {
  for (const auto& c : kCases) EXPECT_EQ(ours(c), c.expected) << c.endpoint;
}

// The same steps over Node's `new URL()`, which follows the same URL standard: parsing, the
// host and path forms and the path setter must agree.
constexpr const char* kOracle = R"JS(
const cases = JSON.parse(process.argv[1]);
const out = cases.map(([endpoint, gemini]) => {
  let text = endpoint.trim().replace(/\/+$/, "");
  let url;
  try { url = new URL(text); } catch { return "Connection Endpoint 不是有效 URL"; }
  if (url.protocol !== "http:" && url.protocol !== "https:") return "Connection Endpoint 只允许 HTTP(S)";
  if (url.username !== "" || url.password !== "") return "Connection Endpoint 不能包含用户名或密码";
  if (url.hostname === "") return "Connection Endpoint 缺少主机名";
  url.search = ""; url.hash = "";
  let path = url.pathname.replace(/\/+$/, "");
  const cut = (endings) => { for (const e of endings) if (path.endsWith(e)) { path = path.slice(0, -e.length); return; } };
  cut(["/v1/chat/completions", "/v1/responses", "/v1/messages", "/v1/models", "/v1beta/models"]);
  cut(["/chat/completions", "/responses", "/messages", "/models"]);
  const last = path.slice(path.lastIndexOf("/") + 1);
  const own = /^v[0-9][A-Za-z0-9._-]*$/.test(last) && last !== "v1" && last !== "v1beta";
  if (last === "v1" || last === "v1beta") path = path.slice(0, -last.length).replace(/\/+$/, "");
  const version = gemini ? "v1beta" : "v1";
  url.pathname = own ? `${path}/models` : path !== "" ? `${path}/${version}/models` : `/${version}/models`;
  return url.href;
});
process.stdout.write(JSON.stringify(out));
)JS";

TEST(ConnectionEndpointTest, AgreesWithTheUrlStandardReference) {
  Json inputs = Json::array();
  for (const auto& c : kCases) inputs.push_back(Json::array({c.endpoint, c.gemini}));
  // The whole table goes to the script as one JSON argument of [endpoint, gemini] pairs. The
  // script prints a JSON array of results in the same order, and a failed node run stops the test
  // before any comparison.
  const auto result = testing::run_process({"node", "-e", kOracle, inputs.dump()});
  ASSERT_EQ(result.exit_code, 0) << "node is needed as the reference";
  const Json expected = Json::parse(result.output);
  // A count mismatch would pair results with the wrong cases, so it stops the test before the
  // per-case comparisons.
  ASSERT_EQ(expected.size(), std::size(kCases));
  for (size_t i = 0; i < std::size(kCases); ++i) EXPECT_EQ(ours(kCases[i]), expected[i]) << kCases[i].endpoint;
}

}  // namespace
}  // namespace orvane
