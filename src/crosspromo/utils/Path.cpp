/*
 * Builds server addresses and checks picture addresses before they are loaded. picture() splits a
 * name at its slashes, encodes each part with value() and hands the result to icon();
 * isPictureAddress() judges a finished address by scheme and host.
 */
#include "crosspromo/utils/Path.h"

#include "crosspromo/PromoEnv.h"
#include "platform/Url.h"

namespace crosspromo {

std::string Path::url() { return promoEnv().baseUrl + "index.php?r="; }

std::string Path::icon(std::string_view name) { return promoEnv().baseUrl + "images/uploads/" + std::string(name); }

// "a/b c.png" becomes "a/b%20c.png" under the picture folder. A leading, trailing or doubled slash
// yields an empty part, so the name is refused, as is an empty name.
std::optional<std::string> Path::picture(std::string_view name) {
    std::string path;
    size_t start = 0;
    for (;;) {
        size_t slash = name.find('/', start);
        std::string_view part = name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        if (start) path += '/';
        path += value(part);
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return icon(path);
}

std::string Path::value(std::string_view v) {
    static const char* HEX = "0123456789ABCDEF";
    std::string out;
    out.reserve(v.size());
    // The unsigned type keeps bytes above 127 positive, so both halves index HEX correctly: byte
    // 0xC3 gives "%C3".
    for (unsigned char c : v) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                     c == '_' || c == '.' || c == ',';
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

bool Path::isPictureAddress(std::string_view url) {
    std::string scheme = rt::urlScheme(url);
    if ((scheme != "https" && scheme != "http") || url.substr(scheme.size(), 3) != "://") return false;
    std::string_view rest = url.substr(scheme.size() + 3);
    if (rest.empty() || rest.front() == '/') return false;
    if (scheme == "https") return true;
    size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    // Text before "@" is user information, not the host. Without this check "localhost:80@other"
    // would be cut at its last colon and pass as "localhost".
    if (authority.find('@') != std::string_view::npos) return false;
    std::string_view host = authority;
    // A bracketed IPv6 host has colons of its own, so it is cut after the bracket: "[::1]:8080"
    // gives "[::1]", while "localhost:8080" is cut at the colon.
    if (!host.empty() && host.front() == '[') {
        size_t close = host.find(']');
        if (close == std::string_view::npos) return false;
        host = host.substr(0, close + 1);
    } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        host = host.substr(0, colon);
    }
    return rt::isLoopbackHost(host);
}

}  // namespace crosspromo
