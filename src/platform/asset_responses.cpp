/*
 * Answers requests on the two application schemes as SchemeResponse values. Page paths are looked
 * up in the embedded table and Brotli-decompressed on each request. Theme paths are
 * percent-decoded, checked for an image extension, resolved to a real path, and required to lie
 * below the real themes directory before the file is read. Every refusal becomes the same
 * plain-text 404. Page answers carry the CSP and no-cache headers; theme images carry only their
 * type and nosniff.
 */
#include "platform/asset_responses.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <system_error>

#include <brotli/decode.h>

#include "base/app_error.h"
#include "base/file_read.h"
#include "base/path_rules.h"
#include "base/text.h"

namespace orvane::platform {

namespace fs = std::filesystem;

std::string content_security_policy() {
  return "default-src 'self'; img-src 'self' orvane-asset: data: blob:; style-src 'self' 'unsafe-inline'; "
         "connect-src 'self'";
}

namespace {

// A theme image larger than this is not served: it would only stall the page.
constexpr size_t kThemeImageMaxBytes = size_t{32} << 20;

// The extension comes from the final path segment only and is lowercased. "a.b/c" gives "",
// "x.tar.GZ" gives "gz", and "/.png" gives "png".
std::string lower_extension(std::string_view path) {
  const auto slash = path.rfind('/');
  const auto dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "";
  return ascii_lower(path.substr(dot + 1));
}

// ext is expected in lowercase. "svg" is not in the list, so SVG files are never served from the
// themes directory.
bool is_image_extension(const std::string& ext) {
  static const char* const kImages[] = {"png", "jpg", "jpeg", "gif", "webp", "avif", "bmp", "ico"};
  return std::any_of(std::begin(kImages), std::end(kImages), [&](const char* e) { return ext == e; });
}

SchemeResponse not_found() {
  SchemeResponse r;
  r.status = 404;
  r.body = "not found";
  r.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"X-Content-Type-Options", "nosniff"}};
  return r;
}

// The path is cut at the first '?' or '#', whichever comes first.
std::string_view strip_query(std::string_view path) {
  const auto cut = path.find_first_of("?#");
  return cut == std::string_view::npos ? path : path.substr(0, cut);
}

// Media type by file extension ("application/octet-stream" when unknown).
std::string media_type_for(std::string_view path) {
  // Names without an extension, or with one not listed here such as ".bin", get
  // application/octet-stream.
  const std::string ext = lower_extension(path);
  static const std::pair<const char*, const char*> kTypes[] = {
      {"html", "text/html; charset=utf-8"}, {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"}, {"css", "text/css; charset=utf-8"},
      {"json", "application/json"}, {"svg", "image/svg+xml"}, {"png", "image/png"},
      {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"gif", "image/gif"}, {"webp", "image/webp"},
      {"avif", "image/avif"}, {"bmp", "image/bmp"}, {"ico", "image/x-icon"}, {"woff", "font/woff"},
      {"woff2", "font/woff2"}, {"ttf", "font/ttf"}, {"txt", "text/plain; charset=utf-8"},
      {"wasm", "application/wasm"}};
  for (const auto& [e, type] : kTypes) {
    if (ext == e) return type;
  }
  return "application/octet-stream";
}

// Decompresses a Brotli stream of known size; empty on a corrupt stream.
std::optional<std::string> brotli_decompress(const unsigned char* data, size_t size, size_t expected_size) {
  // The buffer holds exactly the recorded decompressed size. A stream needing more room fails to
  // decode, and one producing fewer bytes is rejected by the size check.
  std::string out(expected_size, '\0');
  size_t out_size = expected_size;
  if (BrotliDecoderDecompress(size, data, &out_size, reinterpret_cast<uint8_t*>(out.data())) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      out_size != expected_size) {
    return std::nullopt;
  }
  return out;
}

// Percent-decodes a URL path; empty when it holds an invalid escape or a NUL byte.
std::optional<std::string> percent_decode_path(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      out.push_back(path[i]);
      continue;
    }
    // An escape needs two hex digits after '%', so "a%4" at the end or "%zz" refuses the whole
    // path.
    if (i + 2 >= path.size() || !std::isxdigit(static_cast<unsigned char>(path[i + 1])) ||
        !std::isxdigit(static_cast<unsigned char>(path[i + 2]))) {
      return std::nullopt;
    }
    // "%2F" decodes to '/', so the decoded text can span several segments before canonicalisation,
    // and "%00" yields a NUL that is refused below.
    out.push_back(static_cast<char>(std::stoi(std::string(path.substr(i + 1, 2)), nullptr, 16)));
    i += 2;
  }
  if (out.find('\0') != std::string::npos) return std::nullopt;
  return out;
}

}  // namespace

SchemeResponse serve_page_asset(std::span<const EmbeddedAsset> table, std::string_view request_path) {
  std::string path(strip_query(request_path));
  // Paths are compared exactly and case-sensitively against each table entry in order.
  if (path.empty() || path == "/") path = "/index.html";
  for (const auto& asset : table) {
    if (path != asset.path) continue;
    auto body = brotli_decompress(asset.compressed, asset.compressed_size, asset.size);
    // A stream that fails to decompress is answered like a missing file.
    if (!body) return not_found();
    SchemeResponse r;
    r.body = std::move(*body);
    r.headers = {{"Content-Type", media_type_for(path)},
                 {"X-Content-Type-Options", "nosniff"},
                 {"Content-Security-Policy", content_security_policy()},
                 {"Cache-Control", "no-cache"}};
    return r;
  }
  return not_found();
}

SchemeResponse serve_theme_asset(const fs::path& themes_dir, std::string_view request_path) {
  const auto decoded = percent_decode_path(strip_query(request_path));
  // The extension is checked on the decoded path, before the filesystem is touched at all.
  if (!decoded || !is_image_extension(lower_extension(*decoded))) return not_found();
  std::error_code ec;
  // canonical requires the directory to exist, so a missing themes directory answers 404.
  const fs::path root = fs::canonical(themes_dir, ec);
  if (ec) return not_found();
  // relative_path drops the leading '/', so the request is joined under root instead of replacing
  // it. canonical then resolves ".." and symbolic links, and it fails when the file is missing.
  const fs::path target = fs::canonical(root / fs::path(*decoded).relative_path(), ec);
  if (ec || !fs::is_regular_file(target, ec)) return not_found();
  // The resolved file must stay below the themes directory (no "..", no link pointing outside).
  const auto below = path_below(target, root);
  // No result, or an empty remainder (the target being root itself), is refused.
  if (!below || below->empty()) return not_found();
  SchemeResponse r;
  try {
    // An AppError from reading, with the read capped at kThemeImageMaxBytes, becomes a 404.
    r.body = read_whole_file(target, kThemeImageMaxBytes);
  } catch (const AppError&) {
    return not_found();
  }
  r.headers = {{"Content-Type", media_type_for(target.string())}, {"X-Content-Type-Options", "nosniff"}};
  return r;
}

}  // namespace orvane::platform
