#pragma once
// Relay service addresses as users type them and discovery reports them, brought to one form:
// http(s) only, no credentials, query or fragment, no trailing "/" and no "/api/v1" ending.
#include <string>
#include <string_view>

namespace orvane {

// Throws AppError Message: "服务端点为空", "服务器地址格式不正确", "服务器地址必须使用 http 或 https",
// "服务器地址不能包含凭证、查询参数或片段".
std::string normalize_server_address(std::string_view address);

// normalize_server_address, then the address must parse again ("服务端点格式不正确") and be https or
// loopback http ("服务端点必须使用 HTTPS").
std::string validate_service_endpoint(std::string_view address);

}  // namespace orvane
