#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rt {

std::array<uint8_t, 32> sha256(std::string_view data);
std::string sha256Hex(std::string_view data);

// Bytes from the kernel's random source (getrandom); false if it failed.
bool secureRandom(void* out, size_t size);
// A version 4 UUID, lower-case hex with dashes; none when no good random source is available.
std::optional<std::string> uuidV4();
bool isUuid(std::string_view s);

}  // namespace rt
