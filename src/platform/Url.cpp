/*
 * Small text helpers for addresses: encoding of form fields, and syntax checks on hosts and
 * schemes. They work on bytes and ASCII letters alone, without locale or name lookup.
 */
#include "platform/Url.h"

namespace rt {

std::string percentEncode(std::string_view s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (unsigned char c : s) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // The high four bits, then the low four: a space, 0x20, becomes "%20".
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string formEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
    std::string out;
    for (const auto& [k, v] : fields) {
        // Even an empty first pair has added "=", so a non-empty out means a pair came before.
        if (!out.empty()) out += '&';
        out += percentEncode(k);
        out += '=';
        out += percentEncode(v);
    }
    return out;
}

bool isLoopbackHost(std::string_view host) {
    std::string h;
    for (char c : host) h += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (h == "localhost" || h == "::1" || h == "[::1]") return true;
    // The prefix alone is not enough, since "127.example.com" is a name; the loop therefore
    // demands numeric parts.
    if (h.compare(0, 4, "127.") != 0) return false;
    int parts = 0;
    size_t i = 0;
    while (true) {
        size_t j = h.find('.', i);
        std::string p = h.substr(i, j == std::string::npos ? std::string::npos : j - i);
        // Three digits at most keep v within 999, so it cannot overflow.
        if (p.empty() || p.size() > 3) return false;
        int v = 0;
        for (char c : p) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        if (v > 255) return false;
        ++parts;
        if (j == std::string::npos) break;
        i = j + 1;
    }
    // Short forms such as "127.1" are refused.
    return parts == 4;
}

std::string urlScheme(std::string_view url) {
    size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string s;
    for (size_t i = 0; i < colon; ++i) {
        char c = url[i];
        // Syntax only: "localhost:80" yields "localhost", while "a/b:c" yields nothing.
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok) return {};
        s += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return s;
}

}  // namespace rt
