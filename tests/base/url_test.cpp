// The URL module against Node's `new URL()`, which implements the same standard: every case of the
// table is parsed by both and every component must agree, failures included.
#include "base/url.h"

#include <gtest/gtest.h>

#include "base/json.h"
#include "support/run_process.h"

namespace orvane {
namespace {

struct UrlCase {
  const char* input;
  const char* base = nullptr;
};

const UrlCase kUrlCases[] = {
    // Scheme, host case, default ports, trailing slashes.
    {"HTTPS://Relay.Example.COM/api/v1/"}, {"https://relay.example.com:443/x"}, {"http://localhost:80/"},
    {"http://LocalHost:8080/relay/"}, {"https://example.com:0443/"}, {"http://example.com:65535"},
    {"http://example.com:65536"}, {"http://example.com:8a"}, {"http://example.com:"}, {"ftp://host:21/f"},
    {"ws://h:80/"}, {"wss://h:443/"}, {"  https://example.com/ \n"}, {"ht\ttps://exa\nmple.com/p\rq"},
    // IPv4 forms.
    {"http://127.1/"}, {"http://127.0.0.1:3000"}, {"http://0x7f.1/"}, {"http://0177.0.0.1/"},
    {"http://2130706433/"}, {"http://127.0.0.256/"}, {"http://256.1/"}, {"http://1.2.3.4.5/"},
    {"http://1.2.3.4./"}, {"http://127.0.0.1.:8/"}, {"http://0x/"}, {"http://09.1/"}, {"http://foo.09/"},
    {"http://foo.0x1/"}, {"http://1.2.3.08/"}, {"http://4294967295/"}, {"http://4294967296/"},
    // IPv6.
    {"http://[::1]:8080/"}, {"http://[0:0:0:0:0:0:0:1]/"}, {"http://[::1/"}, {"http://[1:0::]/"},
    {"http://[2001:db8:0:0:1:0:0:1]/"}, {"http://[::127.0.0.1]/"}, {"http://[::ffff:192.168.1.1]/"},
    {"http://[1:2:3:4:5:6:7:8:9]/"}, {"http://[::1::2]/"}, {"http://[FEDC:BA98::]/"}, {"http://[::1]x/"},
    {"http://[1:2:3:4:5:6:1.2.3.4]/"}, {"http://[::1.2.3]/"}, {"http://[fe80::1%25eth0]/"},
    // Hosts.
    {"http://a b/"}, {"http://ex%41mple.com/"}, {"http://exa%mple.com/"}, {"https://"}, {"https:///x"},
    {"http://@host/"}, {"http://user@/"}, {"http://a^b/"}, {"http://xn--bcher-kva.de/"}, {"http://bücher.de/"},
    {"http://例子.测试/"}, {"http://ＥＸＡＭＰＬＥ。com/"}, {"http://xn--a/"}, {"http://xn--abc-/"},
    {"http://a.xn--.b/"}, {"http://xn--ü/"}, {"http://XN--BCHER-KVA.de/"}, {"http://xn--zz/"}, {"http://host./p"}, {"http://.host/"}, {"http://h..x/"}, {"https://%7F/"},
    // Credentials.
    {"https://user:pass@example.com/"}, {"https://user@example.com/"}, {"https://:pass@example.com/"},
    {"https://a@b@c/"}, {"http://a^b|c@h/"}, {"https://us er:p@ss:w@h/"}, {"https://u:@h/"},
    // Paths and dot segments.
    {"https://h/a/./b/../c"}, {"https://h/a/%2e/b/%2E%2e/c"}, {"https://h/.."}, {"https://h/a/.."},
    {"https://h/a/..."}, {"https://h\\a\\b"}, {"https://h/a b/ü?x#y"}, {"https://h/{}`^|\"<>"},
    {"https://h/api/v1/api/v1//"}, {"https://h/a//b"}, {"https://h/%zz"},
    // Query and fragment.
    {"https://h/?"}, {"https://h/#"}, {"https://h/?#"}, {"https://h?q=1&r='x' y#f g`"}, {"https://h/#a#b"},
    {"http://h/?a=%20b\"c<>"}, {"foo://h/?a='b'"},
    // Other schemes.
    {"ftp://user@host/file"}, {"mailto:someone@example.com"}, {"javascript:alert(1)"},
    {"foo://Host:99/p/../q"}, {"foo:/a/../b"}, {"foo:a b ?c"}, {"file:///etc/passwd"},
    {"file://localhost/x"}, {"file://HOST/x"}, {"file:c:/x"}, {"data:text/plain,hi"},
    {"http:example.com"}, {"http:/example.com"}, {"https:\\\\example.com\\p"},
    // Not URLs.
    {""}, {"   "}, {"example.com"}, {"/relative"}, {"1http://x"}, {"http://"}, {"http://:80/"},
    // Relative references (redirect targets).
    {"/next", "http://127.0.0.1:8080/a/b"}, {"next?x", "http://127.0.0.1:8080/a/b"},
    {"//127.0.0.2:9/p", "http://127.0.0.1:8080/a"}, {"../c", "https://h/a/b/"}, {"?q", "https://h/p?x#y"},
    {"#f", "https://h/p?x"}, {"", "https://h/p?x#y"}, {"http:rel", "http://h/a/b"},
    {"https://other/x", "http://127.0.0.1/"}, {"\\\\x\\y", "https://h/"}, {"#frag", "mailto:x"},
    {"y", "mailto:x"},
};

const char* kUrlOracle = R"JS(
{
  const out = JSON.parse(process.argv[1]).map(([input, base]) => {
    try {
      const u = base === null ? new URL(input) : new URL(input, base);
      return {href: u.href, protocol: u.protocol, username: u.username, password: u.password,
              hostname: u.hostname, port: u.port, pathname: u.pathname, search: u.search, hash: u.hash,
              origin: u.origin};
    } catch (e) { return null; }
  });
  process.stdout.write(JSON.stringify(out));
}
)JS";

Json our_url(const UrlCase& c) {
  std::optional<Url> base;
  if (c.base) base = Url::parse(c.base);
  auto url = Url::parse(c.input, base ? &*base : nullptr);
  if (!url) return nullptr;
  auto with_prefix = [](const char* prefix, const std::optional<std::string>& part) {
    return part && !part->empty() ? prefix + *part : std::string();
  };
  Json j = Json::object();
  j["href"] = url->serialize();
  j["protocol"] = url->scheme() + ":";
  j["username"] = url->username();
  j["password"] = url->password();
  j["hostname"] = url->host();
  j["port"] = url->port() ? std::to_string(*url->port()) : "";
  j["pathname"] = url->path();
  j["search"] = with_prefix("?", url->query());
  j["hash"] = with_prefix("#", url->fragment());
  j["origin"] = url->origin();
  return j;
}

TEST(Url, AgreesWithTheBrowserStandardOnEveryCase) {
  Json inputs = Json::array();
  for (const auto& c : kUrlCases) inputs.push_back(Json::array({c.input, c.base ? Json(c.base) : Json(nullptr)}));
  auto result = testing::run_process({"node", "-e", kUrlOracle, inputs.dump()});
  ASSERT_EQ(result.exit_code, 0) << "node is needed as the reference parser";
  Json expected = Json::parse(result.output);
  ASSERT_EQ(expected.size(), std::size(kUrlCases));
  for (size_t i = 0; i < std::size(kUrlCases); ++i) {
    EXPECT_EQ(our_url(kUrlCases[i]).dump(), expected[i].dump())
        << "input: " << kUrlCases[i].input << (kUrlCases[i].base ? std::string(" base: ") + kUrlCases[i].base : "");
  }
}

TEST(Url, PathSetterResolvesAndEncodesLikeThePathnameSetter) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "/"}, {"/x/api", "/x/api"}, {"a/../b", "/b"}, {"/a b?c#d", "/a%20b%3Fc%23d"}, {"/x/..", "/"}};
  for (const auto& [path, want] : cases) {
    auto url = Url::parse("https://h/old?q#f");
    url->set_path(path);
    EXPECT_EQ(url->path(), want) << path;
    EXPECT_EQ(url->serialize(), std::string("https://h") + want + "?q#f");
  }
}

TEST(Url, SecureOrLoopback) {
  const std::pair<const char*, bool> cases[] = {
      {"https://example.com/", true},      {"https://127.0.0.1/", true},   {"http://localhost:9/", true},
      {"http://LOCALHOST/", true},         {"http://127.255.0.1/", true},  {"http://127.1/", true},
      {"http://[::1]:8/", true},           {"http://[0::1]/", true},       {"http://example.com/", false},
      {"http://128.0.0.1/", false},        {"http://localhost.example/", false}, {"http://[::2]/", false},
      {"http://localhost./", false},       {"ftp://localhost/", false},    {"ws://localhost/", false},
      {"http://10.0.0.1/", false},         {"mailto:x@localhost", false},
  };
  for (const auto& [text, want] : cases) {
    auto url = Url::parse(text);
    ASSERT_TRUE(url) << text;
    EXPECT_EQ(is_secure_or_loopback_url(*url), want) << text;
  }
}

TEST(Url, OriginComparison) {
  auto a = Url::parse("http://127.0.0.1:80/x");
  auto b = Url::parse("http://127.0.0.1/y?z");
  auto c = Url::parse("http://127.0.0.2/x");
  auto d = Url::parse("https://127.0.0.1:80/x");
  auto m = Url::parse("mailto:x");
  EXPECT_TRUE(a->same_origin(*b));
  EXPECT_FALSE(a->same_origin(*c));
  EXPECT_FALSE(a->same_origin(*d));
  EXPECT_FALSE(m->same_origin(*m));
}

}  // namespace
}  // namespace orvane
