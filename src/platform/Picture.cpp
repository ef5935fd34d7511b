#include "platform/Picture.h"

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

}  // namespace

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

PictureLoader::Id PictureLoader::load(const std::string& url, PictureCallback done) {
    Id id = _next++;
    _open[id].done = std::move(done);
    _open[id].request = _http.get(url, [this, id](const HttpResponse& r) {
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
