#pragma once
// URLs parsed and written by the rules browsers follow (the WHATWG URL standard): lower-case scheme
// and host, IPv4 shorthands such as 127.1, bracketed IPv6, default ports dropped, dot segments
// resolved, percent-encoding of what may not appear raw. Host names are lower-cased; non-ASCII
// labels become punycode without the Unicode mapping step, which the relay's addresses never need.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

class Url {
 public:
  enum class HostKind { None, Domain, Ipv4, Ipv6, Opaque, Empty };

  // An absolute URL, or a relative reference resolved against `base`; nullopt when the text is not a URL.
  static std::optional<Url> parse(std::string_view input, const Url* base = nullptr);

  // The whole URL in its normal form (what a browser shows as href).
  std::string serialize(bool exclude_fragment = false) const;

  // Lower-case scheme without the ":".
  const std::string& scheme() const { return scheme_; }
  bool is_special() const;
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  bool has_credentials() const { return !username_.empty() || !password_.empty(); }
  bool has_host() const { return host_kind_ != HostKind::None; }
  HostKind host_kind() const { return host_kind_; }
  // The serialised host: an IPv6 address comes with its brackets; empty when there is none.
  const std::string& host() const { return host_; }
  // The port written in the URL; a scheme's default port is never kept.
  std::optional<uint16_t> port() const { return port_; }
  // The serialised path ("/a/b"; for URLs without a hierarchical path, the opaque text).
  std::string path() const;
  // Query and fragment without their "?"/"#"; nullopt when absent, "" when present but empty.
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  // Replaces the path as assigning `pathname` would (dot segments resolved, encoded as needed).
  void set_path(std::string_view path);
  void set_query(std::optional<std::string_view> query);
  void set_fragment(std::optional<std::string_view> fragment);

  // "scheme://host[:port]" for http(s), ws(s) and ftp; "null" (an opaque origin) otherwise.
  std::string origin() const;
  bool same_origin(const Url& other) const;

 private:
  friend class UrlParser;
  std::string scheme_;
  std::string username_;
  std::string password_;
  HostKind host_kind_ = HostKind::None;
  std::string host_;
  std::optional<uint16_t> port_;
  std::vector<std::string> path_segments_;
  std::string opaque_text_;  // the path of a URL with an opaque path
  bool opaque_path_ = false;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

// True for https, and for http whose host is "localhost" (any case), an IPv4 address in 127.0.0.0/8
// or [::1]: the only addresses the application talks to, follows redirects to or opens.
bool is_secure_or_loopback_url(const Url& url);

}  // namespace orvane
