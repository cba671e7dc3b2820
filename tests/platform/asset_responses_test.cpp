/*
 * Checks two kinds of responses: page assets from an embedded table of Brotli-compressed files,
 * and theme images from a directory. A page response carries the decompressed body, a content
 * type, nosniff and the content security policy. Unknown paths, paths that climb above the root
 * and data that fails to decompress all give 404. Theme paths are percent-decoded, and only image
 * files that resolve inside the themes directory are served.
 */
#include "platform/asset_responses.h"

#include <unistd.h>

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace orvane::platform {
namespace {

// Returns the value of the first header with exactly this name, or an empty string when there is
// none.
std::string header(const SchemeResponse& r, const std::string& name) {
  for (const auto& [n, v] : r.headers) {
    if (n == name) return v;
  }
  return "";
}

// Compresses at quality 5 with the default window. The buffer is sized to the encoder's upper
// bound and then shrunk to the length actually written.
std::vector<unsigned char> compress(const std::string& text) {
  size_t size = BrotliEncoderMaxCompressedSize(text.size());
  std::vector<unsigned char> out(size);
  BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                        reinterpret_cast<const uint8_t*>(text.data()), &size, out.data());
  out.resize(size);
  return out;
}

TEST(AssetResponsesTest, ServesDecompressedAssetsWithTypeAndPolicy) {
  const std::string page = "<!doctype html><title>Orvane</title>";
  const std::string script = "console.log('x')";
  const auto page_z = compress(page);
  const auto script_z = compress(script);
  // Each entry holds the request path, the compressed bytes and their length, and the length after
  // decompression.
  const EmbeddedAsset table[] = {{"/index.html", page_z.data(), page_z.size(), page.size()},
                                 {"/assets/index-1.js", script_z.data(), script_z.size(), script.size()}};
  struct Case {
    const char* path;
    int status;
    const char* type;
    const std::string* body;
  };
  // "/" serves index.html and a query string is ignored. A path through ".." gives 404 even though
  // the file it names exists.
  const Case cases[] = {
      {"/", 200, "text/html; charset=utf-8", &page},
      {"/index.html?x=1", 200, "text/html; charset=utf-8", &page},
      {"/assets/index-1.js", 200, "text/javascript; charset=utf-8", &script},
      {"/assets/missing.js", 404, "text/plain; charset=utf-8", nullptr},
      {"/../index.html", 404, "text/plain; charset=utf-8", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const SchemeResponse r = serve_page_asset(table, c.path);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(header(r, "Content-Type"), c.type);
    EXPECT_EQ(header(r, "X-Content-Type-Options"), "nosniff");
    if (c.body) {
      EXPECT_EQ(r.body, *c.body);
      // The policy header is checked only on successful responses.
      EXPECT_EQ(header(r, "Content-Security-Policy"), content_security_policy());
    }
  }
}

TEST(AssetResponsesTest, PolicyAllowsNothingRemote) {
  const std::string csp = content_security_policy();
  EXPECT_NE(csp.find("default-src 'self'"), std::string::npos);
  EXPECT_NE(csp.find("connect-src 'self'"), std::string::npos);
  EXPECT_EQ(csp.find("http:"), std::string::npos);
  EXPECT_EQ(csp.find("https:"), std::string::npos);
  EXPECT_EQ(csp.find("*"), std::string::npos);
}

TEST(AssetResponsesTest, CorruptCompressedAssetIsNotServed) {
  const unsigned char junk[] = {1, 2, 3, 4};
  // The claimed 10-byte size cannot be met by decompressing these bytes, so nothing partial is
  // served.
  const EmbeddedAsset table[] = {{"/index.html", junk, sizeof junk, 10}};
  EXPECT_EQ(serve_page_asset(table, "/index.html").status, 404);
}

TEST(AssetResponsesTest, ThemeImagesStayInsideTheThemesDirectory) {
  testing::TempDir dir;
  const auto themes = dir / "themes";
  testing::write_file(themes / "dark" / "bg.png", "PNG");
  testing::write_file(themes / "notes.txt", "text");
  testing::write_file(dir / "secret.png", "SECRET");
  // The link lies inside themes but resolves to a file outside it.
  std::filesystem::create_symlink(dir / "secret.png", themes / "link.png");
  struct Case {
    const char* path;
    int status;
  };
  // %2E%2E still climbs out once decoded. An encoded NUL and an invalid escape such as %zz are
  // refused, not passed through.
  const Case cases[] = {
      {"/dark/bg.png", 200},
      {"/dark/b%67.png", 200},      // percent-encoded name
      {"/notes.txt", 404},          // not an image
      {"/../secret.png", 404},      // climbs out
      {"/dark/%2E%2E/../secret.png", 404},
      {"/link.png", 404},           // a link that points outside
      {"/missing.png", 404},
      {"/dark/bg.png%00.png", 404},
      {"/dark/%zz.png", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const SchemeResponse r = serve_theme_asset(themes, c.path);
    EXPECT_EQ(r.status, c.status);
    if (c.status == 200) {
      EXPECT_EQ(r.body, "PNG");
      EXPECT_EQ(header(r, "Content-Type"), "image/png");
    }
  }
}

}  // namespace
}  // namespace orvane::platform
