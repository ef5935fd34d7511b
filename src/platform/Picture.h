#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runtime/Loop.h"
#include "platform/HttpClient.h"

namespace rt {

// Straight (not premultiplied) RGBA, 4 bytes a pixel, rows top to bottom.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    bool valid() const { return width > 0 && height > 0 && rgba.size() == size_t(width) * size_t(height) * 4; }
};

// The formats a server may send, told by their first bytes.
enum class PictureFormat { Png, Jpeg, Gif };

struct PictureHeader {
    PictureFormat format = PictureFormat::Png;
    int width = 0;
    int height = 0;
};

// Bounds of a picture from outside: checked on the header, before anything is decoded.
struct PictureLimits {
    int maxSide = 4096;
    size_t maxPixels = size_t(4096) * 2048;
    bool allows(int width, int height) const {
        return width > 0 && height > 0 && width <= maxSide && height <= maxSide &&
               size_t(width) * size_t(height) <= maxPixels;
    }
};

// The format and the size the picture declares (for a GIF the largest of its screen and of every
// frame), from the header alone; none for anything but a well-formed PNG, JPEG or GIF header.
std::optional<PictureHeader> readPictureHeader(const uint8_t* data, size_t size);
inline std::optional<PictureHeader> readPictureHeader(const std::vector<uint8_t>& bytes) {
    return readPictureHeader(bytes.data(), bytes.size());
}

// Decoding is the display backend's (it knows the formats); encoding defaults to our own PNG writer.
class PictureCodec {
public:
    virtual ~PictureCodec() = default;
    virtual std::optional<Picture> decode(const std::vector<uint8_t>& bytes) = 0;
    virtual std::optional<std::vector<uint8_t>> encodePng(const Picture& picture);
};

// An 8-bit RGBA PNG (deflated with zlib); none for an invalid picture.
std::optional<std::vector<uint8_t>> encodePng(const Picture& picture);

struct PictureResult {
    bool ok = false;
    Picture picture;
    std::string error;
};
using PictureCallback = std::function<void(const PictureResult&)>;

// Loads pictures by address through the HTTP client, or from bytes, decoding with the codec;
// every result arrives later on the loop.
class PictureLoader {
public:
    PictureLoader(Http& http, PictureCodec& codec) : _http(http), _codec(codec) {}
    ~PictureLoader();
    using Id = uint64_t;
    // Downloads of more than maxBytes fail before they are decoded.
    static constexpr size_t MAX_DOWNLOAD_BYTES = 4u << 20;
    Id load(const std::string& url, PictureCallback done, size_t maxBytes = MAX_DOWNLOAD_BYTES);
    Id decode(std::vector<uint8_t> bytes, PictureCallback done);
    // The result of a closed load is never delivered.
    void close(Id id);
    size_t openCount() const { return _open.size(); }

private:
    void finish(Id id, const std::vector<uint8_t>* bytes, const std::string& error);
    Http& _http;
    PictureCodec& _codec;
    Id _next = 1;
    struct Open {
        HttpRequestId request = 0;
        PictureCallback done;
    };
    std::map<Id, Open> _open;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace rt
