#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace crosspromo {

// Addresses of the promotion server, from the base address of the environment.
struct Path {
    // base + "index.php?r="
    static std::string url();
    // base + "images/uploads/" + name
    static std::string icon(std::string_view name);
    // The address of a picture under "images/uploads/": each "/"-separated part of the name
    // percent-encoded like a value, "/" kept as the path it is; none for a name with an empty,
    // "." or ".." part, which would leave the picture folder.
    static std::optional<std::string> picture(std::string_view name);
    // A value as it goes after its parameter prefix: as it is when made only of letters, digits
    // and "-_.,", otherwise percent-encoded, so no value can add parameters of its own.
    static std::string value(std::string_view v);
    // https, or plain http to a loopback host only.
    static bool isPictureAddress(std::string_view url);
};

}  // namespace crosspromo
