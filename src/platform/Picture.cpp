#include "platform/Picture.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <zlib.h>

namespace rt {

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

void chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    put32(out, static_cast<uint32_t>(data.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
    put32(out, static_cast<uint32_t>(crc));
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
int be16(const uint8_t* p) { return p[0] << 8 | p[1]; }
int le16(const uint8_t* p) { return p[0] | p[1] << 8; }

std::optional<PictureHeader> pngHeader(const uint8_t* d, size_t n) {
    static const uint8_t SIG[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (n < 24 || std::memcmp(d, SIG, 8) != 0 || std::memcmp(d + 12, "IHDR", 4) != 0) return std::nullopt;
    uint32_t w = be32(d + 16), h = be32(d + 20);
    if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) return std::nullopt;
    return PictureHeader{PictureFormat::Png, int(w), int(h)};
}

// The first frame header (SOFn) gives the size; markers before it are skipped by their length.
std::optional<PictureHeader> jpegHeader(const uint8_t* d, size_t n) {
    if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return std::nullopt;
    size_t i = 2;
    while (i + 4 <= n) {
        if (d[i] != 0xFF) return std::nullopt;
        uint8_t m = d[i + 1];
        if (m == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {  // markers without a length
            i += 2;
            continue;
        }
        if (m == 0xD9 || m == 0xDA) return std::nullopt;  // image data or end before any frame header
        size_t len = size_t(be16(d + i + 2));
        if (len < 2) return std::nullopt;
        bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (sof) {
            // 8-bit samples, 1, 3 or 4 components, a length that fits them and the data: the
            // decoder's own error paths for anything else are not to be trusted
            if (len < 8 || i + 2 + len > n) return std::nullopt;
            int precision = d[i + 4], h = be16(d + i + 5), w = be16(d + i + 7), components = d[i + 9];
            if (precision != 8 || w == 0 || h == 0) return std::nullopt;
            if ((components != 1 && components != 3 && components != 4) || len != size_t(8 + 3 * components))
                return std::nullopt;
            return PictureHeader{PictureFormat::Jpeg, w, h};
        }
        i += 2 + len;
    }
    return std::nullopt;
}

std::optional<PictureHeader> gifHeader(const uint8_t* d, size_t n) {
    if (n < 13 || (std::memcmp(d, "GIF87a", 6) != 0 && std::memcmp(d, "GIF89a", 6) != 0)) return std::nullopt;
    int w = le16(d + 6), h = le16(d + 8);
    if (w == 0 || h == 0) return std::nullopt;
    size_t i = 13;
    if (d[10] & 0x80) i += 3u << ((d[10] & 7) + 1);
    auto skipSubBlocks = [&]() {
        while (i < n) {
            uint8_t len = d[i++];
            if (len == 0) return true;
            if (len > n - i) return false;
            i += len;
        }
        return false;
    };
    // Every frame counts: a decoder may size its canvas by any of them. A decoder also reads on
    // past what it does not understand, so anything but well-formed blocks refuses the picture.
    while (i < n) {
        uint8_t b = d[i++];
        if (b == 0x3B) break;
        if (b == 0x21) {
            if (++i > n || !skipSubBlocks()) return std::nullopt;
        } else if (b == 0x2C) {
            if (i + 9 > n) return std::nullopt;
            int fx = le16(d + i), fy = le16(d + i + 2), fw = le16(d + i + 4), fh = le16(d + i + 6);
            uint8_t flags = d[i + 8];
            w = std::max(w, fx + fw);
            h = std::max(h, fy + fh);
            i += 9;
            if (fw == 0 || fh == 0) return std::nullopt;
            if (flags & 0x80) i += 3u << ((flags & 7) + 1);
            // the LZW code size, then the data; the decoder misreads sizes outside 2 to 8
            if (i >= n || d[i] < 2 || d[i] > 8) return std::nullopt;
            if (++i > n || !skipSubBlocks()) return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    return PictureHeader{PictureFormat::Gif, w, h};
}

}  // namespace

std::optional<PictureHeader> readPictureHeader(const uint8_t* data, size_t size) {
    if (!data || size == 0) return std::nullopt;
    if (auto h = pngHeader(data, size)) return h;
    if (auto h = jpegHeader(data, size)) return h;
    return gifHeader(data, size);
}

std::optional<std::vector<uint8_t>> encodePng(const Picture& p) {
    if (!p.valid()) return std::nullopt;
    // every row with filter 0 (none): simple, and deflate does the rest
    size_t rowBytes = size_t(p.width) * 4;
    std::vector<uint8_t> raw;
    raw.reserve((rowBytes + 1) * size_t(p.height));
    for (int y = 0; y < p.height; ++y) {
        raw.push_back(0);
        const uint8_t* row = p.rgba.data() + size_t(y) * rowBytes;
        raw.insert(raw.end(), row, row + rowBytes);
    }
    uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packedSize);
    if (compress2(packed.data(), &packedSize, raw.data(), static_cast<uLong>(raw.size()), 6) != Z_OK) return std::nullopt;
    packed.resize(packedSize);

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    put32(ihdr, static_cast<uint32_t>(p.width));
    put32(ihdr, static_cast<uint32_t>(p.height));
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, adaptive filters, no interlace
    chunk(out, "IHDR", ihdr);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", {});
    return out;
}

std::optional<std::vector<uint8_t>> PictureCodec::encodePng(const Picture& picture) { return rt::encodePng(picture); }

PictureLoader::~PictureLoader() {
    *_alive = false;
    for (auto& [_, o] : _open)
        if (o.request) _http.close(o.request);
}

PictureLoader::Id PictureLoader::load(const std::string& url, PictureCallback done, size_t maxBytes) {
    Id id = _next++;
    _open[id].done = std::move(done);
    _open[id].request = _http.getWithLimit(url, maxBytes, [this, id](const HttpResponse& r) {
        std::vector<uint8_t> bytes(r.body.begin(), r.body.end());
        finish(id, r.ok ? &bytes : nullptr, r.ok ? std::string() : r.error);
    });
    return id;
}

PictureLoader::Id PictureLoader::decode(std::vector<uint8_t> bytes, PictureCallback done) {
    Id id = _next++;
    _open[id].done = std::move(done);
    std::weak_ptr<bool> alive = _alive;
    postToLoop([this, alive, id, b = std::move(bytes)]() {
        if (auto a = alive.lock(); a && *a) finish(id, &b, {});
    });
    return id;
}

void PictureLoader::close(Id id) {
    auto it = _open.find(id);
    if (it == _open.end()) return;
    if (it->second.request) _http.close(it->second.request);
    _open.erase(it);
}

void PictureLoader::finish(Id id, const std::vector<uint8_t>* bytes, const std::string& error) {
    auto it = _open.find(id);
    if (it == _open.end()) return;
    PictureCallback done = std::move(it->second.done);
    _open.erase(it);
    PictureResult res;
    if (!bytes) {
        res.error = error;
    } else if (auto pic = _codec.decode(*bytes); pic && pic->valid()) {
        res.ok = true;
        res.picture = std::move(*pic);
    } else {
        res.error = "not a picture";
    }
    if (done) done(res);
}

}  // namespace rt
