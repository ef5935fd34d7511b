#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rt {

// Percent-encodes everything but the unreserved characters (A-Z a-z 0-9 - . _ ~), for query
// components and form fields.
std::string percentEncode(std::string_view s);

// name=value pairs joined by "&", each side percent-encoded (application/x-www-form-urlencoded).
std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields);

// "localhost", a dotted 127.0.0.0/8 address, "::1" or "[::1]" (case-insensitive for the name).
bool isLoopbackHost(std::string_view host);

// Lower-cased scheme of an absolute address ("https" of "HTTPS://x"), empty when there is none.
std::string urlScheme(std::string_view url);

}  // namespace rt
