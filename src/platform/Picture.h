#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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

// Bounds on the work of a decode that the header alone cannot show.
struct PictureWork {
    // Progressive JPEGs refine the whole picture once a scan: real ones have about ten.
    int maxJpegScans = 256;
    // What a PNG's compressed data (and each compressed text or colour profile) may inflate to
    // beyond what its header needs.
    size_t pngSlackBytes = 64u << 10;
    size_t maxPngTextBytes = 1u << 20;
};

// Why decoding the picture would do more work than its header promises, or empty. Walks the
// bytes once (PNG data is inflated into a small buffer, never kept).
std::string pictureWorkRefusal(const uint8_t* data, size_t size, const PictureHeader& header,
                               const PictureWork& work = {});

// The largest box a picture is kept at: it is drawn no larger, so nothing larger is kept.
// 0 on a side: that side as decoded.
struct PictureFit {
    int width = 0;
    int height = 0;
    bool any() const { return width > 0 || height > 0; }
    // The kept size of a width x height picture: each side shrunk to the box, never grown.
    std::pair<int, int> of(int w, int h) const {
        return {width > 0 && w > width ? width : w, height > 0 && h > height ? height : h};
    }
};

// A picture shrunk to fit (straight RGBA, box filter weighted by alpha); the same picture when it fits.
Picture fitPicture(Picture p, PictureFit fit);

// Shrinks rows that a source hands out one at a time (straight RGBA, width * 4 bytes), so a
// decoded picture needs no full-size copy.
class PictureShrinker {
public:
    PictureShrinker(int width, int height, PictureFit fit);
    // Rows in order, top to bottom.
    void addRow(const uint8_t* rgba);
    Picture finish();

private:
    void flush();
    int _w, _h, _tw, _th, _y = 0, _ty = 0;
    std::vector<int> _column;
    std::vector<uint64_t> _sum;  // per target pixel: r*a, g*a, b*a, a
    std::vector<uint32_t> _count;
    Picture _out;
};

// Decoding is the display backend's (it knows the formats); encoding defaults to our own PNG writer.
class PictureCodec {
public:
    virtual ~PictureCodec() = default;
    virtual std::optional<Picture> decode(const std::vector<uint8_t>& bytes) = 0;
    // A decode kept at no more than the box; a refusal past a work bound says why in `why`. May run
    // on a thread of its own (one decode at a time).
    virtual std::optional<Picture> decodeFitted(const std::vector<uint8_t>& bytes, PictureFit fit, std::string* why);
    virtual std::optional<std::vector<uint8_t>> encodePng(const Picture& picture);
};

// An 8-bit RGBA PNG (deflated with zlib); none for an invalid picture.
std::optional<std::vector<uint8_t>> encodePng(const Picture& picture);

struct PictureResult {
    bool ok = false;
    Picture picture;
    std::string error;
    // Refused for what it is (its address, a bound of outside pictures, a format that is not read),
    // not for a failed transfer: the same address would be refused again.
    bool refused = false;
};
using PictureCallback = std::function<void(const PictureResult&)>;

// Loads pictures by address through the HTTP client, or from bytes, decoding with the codec;
// every result arrives later on the loop. Downloads go through one small queue; decodes run one at
// a time on a thread of their own, so the loop never waits for a picture.
class PictureLoader : public LoopSource {
public:
    // Without a worker the decodes run on the loop, in its completion phase (a host without threads).
    PictureLoader(Http& http, PictureCodec& codec, bool worker = true, bool registerWithLoop = true);
    ~PictureLoader() override;
    PictureLoader(const PictureLoader&) = delete;
    PictureLoader& operator=(const PictureLoader&) = delete;
    using Id = uint64_t;
    // Downloads of more than maxBytes fail before they are decoded.
    static constexpr size_t MAX_DOWNLOAD_BYTES = 4u << 20;
    static constexpr size_t MAX_DOWNLOADS = 4;
    Id load(const std::string& url, PictureCallback done, size_t maxBytes = MAX_DOWNLOAD_BYTES, PictureFit fit = {});
    Id decode(std::vector<uint8_t> bytes, PictureCallback done, PictureFit fit = {});
    // The result of a closed load is never delivered.
    void close(Id id);
    size_t openCount() const { return _open.size(); }
    size_t downloadsInFlight() const { return _downloading; }
    // Blocks until every decode handed to the worker is done (tests, benchmarks).
    void waitForDecodes();

    void poll() override;
    bool inFlight() const override;

private:
    struct Job {
        Id id = 0;
        std::vector<uint8_t> bytes;
        PictureFit fit;
    };
    struct Done {
        Id id = 0;
        std::optional<Picture> picture;
        std::string why;
        bool tooLarge = false;  // the download ran past its body limit
    };
    void startDownloads();
    void downloaded(Id id, const HttpResponse& r);
    void enqueue(Job job);
    Done run(const Job& job);
    void deliver(Done d);
    void work();

    Http& _http;
    PictureCodec& _codec;
    bool _registered;
    Id _next = 1;
    struct Open {
        HttpRequestId request = 0;
        PictureCallback done;
        std::string url;
        size_t maxBytes = 0;
        PictureFit fit;
        bool waiting = false;      // in the download queue
        bool downloading = false;  // holds one of the download places
    };
    std::map<Id, Open> _open;
    std::deque<Id> _downloadQueue;
    size_t _downloading = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

    // shared with the worker
    mutable std::mutex _mutex;
    std::condition_variable _wake, _idle;
    std::deque<Job> _jobs;
    std::vector<Done> _done;
    size_t _busy = 0;  // jobs handed over and not yet done
    bool _stop = false;
    std::thread _worker;
};

}  // namespace rt
