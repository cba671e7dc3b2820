#pragma once
// A text that is a secret (an API key, a session token): its bytes are overwritten when it is
// destroyed, assigned over or moved from, so a key does not linger in freed memory. It never turns
// into a plain text by itself: `reveal()` says where the secret is used, and building one from a
// text is explicit.
#include <string>
#include <string_view>

namespace orvane {

class SecretString {
 public:
  SecretString() = default;
  explicit SecretString(std::string text) : text_(std::move(text)) {}
  explicit SecretString(std::string_view text) : text_(text) {}
  explicit SecretString(const char* text) : text_(text) {}
  SecretString(const SecretString& other) : text_(other.text_) {}
  SecretString(SecretString&& other) noexcept : text_(std::move(other.text_)) { other.wipe(); }
  SecretString& operator=(const SecretString& other);
  SecretString& operator=(SecretString&& other) noexcept;
  ~SecretString() { wipe(); }

  std::string_view reveal() const { return text_; }
  bool empty() const { return text_.empty(); }

  friend bool operator==(const SecretString& a, const SecretString& b) { return a.text_ == b.text_; }
  friend bool operator==(const SecretString& a, std::string_view b) { return a.text_ == b; }

 private:
  // Overwrites the whole buffer, including what lies past the current length, then empties it.
  void wipe() noexcept;

  std::string text_;
};

}  // namespace orvane
