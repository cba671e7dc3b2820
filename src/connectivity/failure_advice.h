#pragma once
// What a failed request to a connection's endpoint means for the user: a short finding and what to
// do about it, from the HTTP status and the service's own message, or from the transport failure.
#include <string>
#include <string_view>

namespace orvane {

class AppError;

struct FailureAdvice {
  std::string title;   // the finding; the detail of the failed check
  std::string advice;  // the recommendation of the result
};

// "{label}返回 HTTP {status}，{title}{：message}": the message is the body's /error/message, `message`,
// `detail` or `error` text, else the body itself, with its white space collapsed and cut to 240
// characters.
FailureAdvice describe_http_error(int status, std::string_view body, std::string_view label);

// A timeout, a connection that could not be made, or any other transport failure.
FailureAdvice describe_network_error(const AppError& error);

// A failure of sending or of reading the answer: a body beyond the limit has its own finding, every
// other failure is `describe_network_error`.
FailureAdvice describe_transport_failure(const AppError& error);

}  // namespace orvane
