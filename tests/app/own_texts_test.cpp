// Failures whose words the program writes itself reach the page in Chinese, like every other text of
// it; only what comes from the relay, a library or the system keeps its own words.
#include <fcntl.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "base/app_error.h"
#include "base/unique_fd.h"
#include "codex_history/directory_listing.h"
#include "codex_history/line_reader.h"
#include "local_state/connection_rows.h"
#include "local_state/connection_secrets.h"
#include "local_state/database.h"
#include "local_state/keychain.h"
#include "support/failure_text.h"
#include "support/fake_relay.h"
#include "support/memory_keychain.h"
#include "provider_adapter/adapter_files.h"
#include "support/temp_dir.h"
#include "zelk_api/http_client.h"
#include "zelk_api/session_store.h"

namespace orvane {
namespace {

using testing::FakeReply;

// Each case runs one failing operation and compares the full text that required_failure_of
// reports. The relay, keychains, session store and database are set up once and shared by every
// case.
TEST(OwnTexts, FailuresTheProgramComposesReadInChinese) {
  testing::FakeRelay relay;
  // A 307 to another origin. Together with a POST body, this checks that such a redirect is
  // refused.
  relay.on("POST", "/away", {FakeReply::redirect(307, "http://localhost:1/elsewhere")});
  // A 5000-byte body, larger than the 4096-byte limit one case sets.
  relay.on("GET", "/big", {FakeReply::text(200, std::string(5000, 'b'))});
  testing::MemoryKeychain keychain;
  // The second keychain is the one the service-name case uses.
  testing::MemoryKeychain unnamed("");
  // A session store built with no keychain, so both saving and removing a session fail.
  SessionStore without_keychain(nullptr, std::nullopt, true);
  testing::TempDir dir;
  const auto db = Database::open(dir / "db.sqlite3");

  // Each send uses a fresh client. Its body limit is 1 MiB (1 << 20) unless a case passes a
  // smaller one.
  auto send = [&](HttpRequest request, size_t max_body_bytes = size_t{1} << 20) {
    HttpClientSettings settings = new_http_client_builder();
    settings.max_body_bytes = max_body_bytes;
    HttpClient(settings).send(std::move(request));
  };
  auto request = [](std::string method, std::string url) {
    HttpRequest r;
    r.method = std::move(method);
    r.url = std::move(url);
    return r;
  };

  // The \xff byte is not valid UTF-8, so reading this file fails on its encoding.
  testing::write_file(dir / "config.toml", "model = \"a\xff\"\n");

  struct Case {
    const char* name;
    std::function<void()> run;
    std::string text;
  };
  const Case cases[] = {
      {"account name", [&] { keychain_entry(keychain, std::string_view("a\0b", 3)); }, "无法访问系统钥匙串：账户名称无效"},
      {"service name", [&] { keychain_entry(unnamed, "zelk-session"); }, "无法访问系统钥匙串：服务名称无效"},
      {"missing connection key", [&] { load_connection_secret(keychain, "c9"); }, "无法读取连接密钥：钥匙串中没有这一项"},
      {"session without keychain", [&] { without_keychain.save(PersistedSession{}); }, "无法保存登录凭证：系统钥匙串不可用"},
      {"logout without keychain", [&] { without_keychain.remove(); }, "无法删除登录凭证：系统钥匙串不可用"},
      {"body redirected elsewhere",
       [&] {
         HttpRequest r = request("POST", relay.url("/away"));
         r.body = "{}";
         send(r);
       },
       "网络请求失败：已拒绝把带请求体的请求重定向到其他来源"},
      {"header with a line break",
       [&] {
         HttpRequest r = request("GET", relay.url("/big"));
         r.header("Authorization", "Bearer a\r\nb");
         send(r);
       },
       "网络请求失败：请求构建失败：请求头 Authorization 无效"},
      {"not an http URL", [&] { send(request("GET", "ftp://127.0.0.1/x")); },
       "网络请求失败：请求构建失败：URL 不是完整的 http 或 https 地址"},
      {"body too large", [&] { send(request("GET", relay.url("/big")), 4096); },
       "网络请求失败：响应内容超过客户端允许的大小"},
      {"connection refused", [&] { send(request("GET", "http://127.0.0.1:1/closed")); },
       "网络请求失败：无法连接到 127.0.0.1:1"},
      {"transport option refused",
       [&] {
         HttpClientSettings settings = new_http_client_builder();
         // Makes the client treat the named transport option as refused, and the expected text
         // repeats that name.
         settings.refuse_option_for_tests = "PROTOCOLS_STR";
         HttpClient(settings).send(request("GET", relay.url("/big")));
       },
       "网络请求失败：请求未发出：网络组件不接受必需的传输设置 PROTOCOLS_STR"},
      {"invalid default header",
       [&] {
         HttpClientSettings settings = new_http_client_builder();
         settings.default_headers.push_back({"X-Bad Name", "1"});
         // The header name contains a space, so the failure comes from building the client, before
         // anything is sent.
         HttpClient client(settings);
       },
       "网络请求失败：请求构建失败：默认请求头无效"},
      {"column of the wrong type",
       [&] {
         DatabaseLock lock = db->lock_database();
         // x'41' is a blob literal, so reading column 1 as text fails on its type.
         Statement row = lock.prepare("SELECT 'c1' AS id, x'41' AS name");
         row.step();
         row.text(1);
       },
       "本地数据库错误：第 1 列 name 的类型 Blob 不符"},
      {"a connection row this version cannot read",
       [&] {
         // The row stores its name as a blob. The expected text reports the record as unreadable
         // and says it is kept as it is.
         db->lock_database().execute_batch(
             "INSERT INTO connections (id, name, provider, kind, group_name, api_endpoint, state, created_at, "
             "remote_key_ownership) VALUES ('c1', x'41', 'codex', 'zelk', 'g', 'https://e', 'ready', 't', 'desktop')");
         load_connection(*db, "c1");
       },
       "连接记录“c1”本版本无法读取（第 1 列 name 的值是 Blob），已原样保留"},
      // File failures name the file and say why in the user's words, not the system's English.
      {"tool file that is not UTF-8", [&] { read_config_text(dir / "config.toml"); },
       "本地文件操作失败：" + (dir / "config.toml").string() + " 不是有效的 UTF-8 文本"},
      {"listing a folder that is gone", [&] { for_each_directory_entry(dir / "gone", [](const auto&) {}); },
       "本地文件操作失败：" + (dir / "gone").string() + " 不存在"},
      {"reading a folder line by line",
       [&] {
         // A directory opened read-only. LineReader fails on its first read because the target is
         // a folder.
         UniqueFd folder(::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
         std::string line;
         LineReader(folder.get()).next(line);
       },
       "本地文件操作失败：目标是文件夹，这里需要的是文件"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The trace names the case, so a mismatch shows which operation gave the wrong text.
    EXPECT_EQ(testing::required_failure_of(c.run), c.text);
  }
}

}  // namespace
}  // namespace orvane
