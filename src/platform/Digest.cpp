/*
 * Computes SHA-256 digests and draws random bytes from the operating system, and turns both into
 * text. A message is folded 64 bytes at a time into eight 32-bit words, with its padded end as the
 * last one or two blocks. Digests and UUIDs are spelled with the same lower-case digit table. A
 * failure of the random source is passed up to the caller, so no UUID is made from a partly filled
 * buffer.
 */
#include "platform/Digest.h"

#include <cerrno>
#include <cstring>
#include <sys/random.h>
#include <unistd.h>

namespace rt {

namespace {

constexpr uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// Needs n from 1 to 31: with 0 the left shift would be by 32, which is undefined.
uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

void block(uint32_t h[8], const uint8_t* p) {
    uint32_t w[64];
    for (int i = 0; i < 16; ++i)
        w[i] = uint32_t(p[4 * i]) << 24 | uint32_t(p[4 * i + 1]) << 16 | uint32_t(p[4 * i + 2]) << 8 | p[4 * i + 3];
    // Each word builds on words up to 16 places back, so they are filled in ascending order.
    for (int i = 16; i < 64; ++i) {
        uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
        uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4], f = h[5], g = h[6], hh = h[7];
    for (int i = 0; i < 64; ++i) {
        uint32_t S1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
        uint32_t ch = (e & f) ^ (~e & g);
        uint32_t t1 = hh + S1 + ch + K[i] + w[i];
        uint32_t S0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
        uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
        uint32_t t2 = S0 + maj;
        // The assignments run left to right, each reading its neighbour before that is
        // overwritten; e takes the old d before d changes.
        hh = g, g = f, f = e, e = d + t1, d = c, c = b, b = a, a = t1 + t2;
    }
    h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e, h[5] += f, h[6] += g, h[7] += hh;
}

const char* HEX = "0123456789abcdef";

}  // namespace

std::array<uint8_t, 32> sha256(std::string_view data) {
    uint32_t h[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    size_t n = data.size();
    const uint8_t* p = reinterpret_cast<const uint8_t*>(data.data());
    size_t i = 0;
    for (; i + 64 <= n; i += 64) block(h, p + i);
    uint8_t tail[128] = {};
    size_t rest = n - i;
    std::memcpy(tail, p + i, rest);
    tail[rest] = 0x80;
    // The tail needs room for the 0x80 byte and the 8-byte length: 55 left-over bytes still fit
    // one block (55 + 9 = 64), 56 need a second.
    size_t tailLen = rest + 1 + 8 <= 64 ? 64 : 128;
    uint64_t bits = uint64_t(n) * 8;
    // The bit count goes in big-endian, its lowest byte last in the block.
    for (int k = 0; k < 8; ++k) tail[tailLen - 1 - k] = uint8_t(bits >> (8 * k));
    block(h, tail);
    if (tailLen == 128) block(h, tail + 64);
    std::array<uint8_t, 32> out;
    for (int k = 0; k < 8; ++k)
        for (int b = 0; b < 4; ++b) out[4 * k + b] = uint8_t(h[k] >> (24 - 8 * b));
    return out;
}

std::string sha256Hex(std::string_view data) {
    auto d = sha256(data);
    std::string s;
    for (uint8_t b : d) {
        s += HEX[b >> 4];
        s += HEX[b & 15];
    }
    return s;
}

// On false the buffer may be partly filled, so its contents must not be used. A size of 0
// succeeds.
bool secureRandom(void* out, size_t size) {
    uint8_t* p = static_cast<uint8_t*>(out);
#ifdef __EMSCRIPTEN__
    // The browser's crypto source, at most 256 bytes a call.
    for (size_t n; size > 0; p += n, size -= n) {
        n = size < 256 ? size : 256;
        if (getentropy(p, n) != 0) return false;
    }
    return true;
#else
    while (size > 0) {
        ssize_t r = getrandom(p, size, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // The call may give fewer bytes than asked for, so the loop goes on with the remainder.
        p += r;
        size -= static_cast<size_t>(r);
    }
    return true;
#endif
}

std::optional<std::string> uuidV4() {
    uint8_t b[16];
    if (!secureRandom(b, sizeof b)) return std::nullopt;
    // The high half of byte 6 becomes the version, 4: 0xAB turns into 0x4B.
    b[6] = (b[6] & 0x0F) | 0x40;
    // The top two bits become 10, so this byte's first digit is 8, 9, a or b.
    b[8] = (b[8] & 0x3F) | 0x80;
    std::string s;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
        s += HEX[b[i] >> 4];
        s += HEX[b[i] & 15];
    }
    return s;
}

// Checks the shape only: either letter case and any version or variant digits pass.
bool isUuid(std::string_view s) {
    if (s.size() != 36) return false;
    for (size_t i = 0; i < 36; ++i) {
        char c = s[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

}  // namespace rt
