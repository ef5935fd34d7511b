/*
 * Reads picture headers, limits the work a decoder can be made to do, writes PNG, shrinks pictures
 * and runs downloads and decodes for callers. The header readers and work checks walk the raw
 * bytes without decoding pixels. In the loader, load() queues a download whose body becomes a job,
 * while decode() queues a job directly; the worker, or poll() when there is none, turns jobs into
 * results, and deliver() hands them to the callback. The mutex guards the jobs, the results and
 * the busy count; the table of open ids and the download queue are used without it, so they belong
 * to the loop's thread.
 */
#include "platform/Picture.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <zlib.h>

#include "runtime/Log.h"

namespace rt {

namespace {

void put32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 24));
    out.push_back(uint8_t(v >> 16));
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}

// The checksum covers the type and the data but not the length, which is why start is taken after
// the length has been written.
void chunk(std::vector<uint8_t>& out, const char type[4], const std::vector<uint8_t>& data) {
    put32(out, static_cast<uint32_t>(data.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
    put32(out, static_cast<uint32_t>(crc));
}

// The casts come before the shifts because a byte of 0x80 or more shifted by 24 would not fit a
// signed int.
uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
int be16(const uint8_t* p) { return p[0] << 8 | p[1]; }
int le16(const uint8_t* p) { return p[0] | p[1] << 8; }

std::optional<PictureHeader> pngHeader(const uint8_t* d, size_t n) {
    static const uint8_t SIG[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // 24 bytes reach just to the end of the height: signature 0 to 7, chunk length 8 to 11, type
    // 12 to 15, width 16 to 19, height 20 to 23.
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
        // The length counts its own two bytes but not the marker. With a marker at 2 and a length
        // of 16, the next marker is at 2 + 2 + 16 = 20.
        size_t len = size_t(be16(d + i + 2));
        if (len < 2) return std::nullopt;
        // C4, C8 and CC lie in the range of the frame headers but are not frame headers, so they
        // are skipped by length like other segments.
        bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (sof) {
            // 8-bit samples, 1, 3 or 4 components, a length that fits them and the data: the
            // decoder's own error paths for anything else are not to be trusted
            if (len < 8 || i + 2 + len > n) return std::nullopt;
            int precision = d[i + 4], h = be16(d + i + 5), w = be16(d + i + 7), components = d[i + 9];
            if (precision != 8 || w == 0 || h == 0) return std::nullopt;
            // Eight fixed bytes plus three per component: 11 for grey, 17 for three components, 20
            // for four.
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
    // The low three bits hold the table size: a value of 7 gives 3 << 8 = 768 bytes, which is 256
    // colours of three bytes.
    if (d[10] & 0x80) i += 3u << ((d[10] & 7) + 1);
    // Leaves i just behind the zero-length block that ends the chain; false when the data ends
    // before it.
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
            // The increment steps over the extension's label byte; its sub-blocks follow whatever
            // the label is.
            if (++i > n || !skipSubBlocks()) return std::nullopt;
        } else if (b == 0x2C) {
            if (i + 9 > n) return std::nullopt;
            int fx = le16(d + i), fy = le16(d + i + 2), fw = le16(d + i + 4), fh = le16(d + i + 6);
            uint8_t flags = d[i + 8];
            // The reported size grows to hold frames that reach outside the screen: a 100 wide
            // screen with a 20 wide frame at x = 90 counts as 110 wide.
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

// The three signatures exclude each other, so the order of the attempts does not change the
// answer. None means no known format or a header that was refused.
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
        // Each row is preceded by its filter byte, hence the rowBytes + 1 in the reservation.
        raw.push_back(0);
        const uint8_t* row = p.rgba.data() + size_t(y) * rowBytes;
        raw.insert(raw.end(), row, row + rowBytes);
    }
    // The worst-case size, so compress2 does not run out of room; it then writes the real size
    // into packedSize, and the buffer is cut to that.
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

namespace {

// Inflates a zlib stream into a scratch buffer; the byte count, or limit + 1 once it goes past limit.
class Inflater {
public:
    explicit Inflater(size_t limit) : _limit(limit) {
        // Zeroed allocator fields make zlib use its own allocation functions, and inflateInit
        // reads them.
        std::memset(&_z, 0, sizeof _z);
        _ok = inflateInit(&_z) == Z_OK;
    }
    ~Inflater() {
        if (_ok) inflateEnd(&_z);
    }
    // false once the stream is past the limit
    bool feed(const uint8_t* d, size_t n) {
        // Bytes after the end of the stream, or after damage, are ignored and no longer count.
        if (!_ok || _ended) return _out <= _limit;
        _z.next_in = const_cast<Bytef*>(d);
        _z.avail_in = uInt(n);
        uint8_t scratch[16384];
        while (_z.avail_in > 0 && !_ended) {
            _z.next_out = scratch;
            _z.avail_out = sizeof scratch;
            int rc = inflate(&_z, Z_NO_FLUSH);
            // Output is only counted; the next round overwrites the scratch buffer. As the limit
            // is tested after each round, _out can pass it by at most 16384 bytes.
            _out += sizeof scratch - _z.avail_out;
            if (_out > _limit) return false;
            if (rc == Z_STREAM_END) _ended = true;
            else if (rc != Z_OK) {  // damaged data: the decoder stops there as well
                _ended = true;
            } else if (_z.avail_out != 0 && _z.avail_in == 0) {
                break;
            }
        }
        return true;
    }
    size_t out() const { return _out; }

private:
    z_stream _z;
    bool _ok = false, _ended = false;
    size_t _limit, _out = 0;
};

// Rounds up to whole bytes: 10 pixels of 1 bit need (10 + 7) / 8 = 2.
uint32_t pngRowBytes(uint64_t width, int bitsPerPixel) { return uint32_t((width * uint64_t(bitsPerPixel) + 7) / 8); }

// The bytes that a PNG's image data inflates to, from its header (Adam7 passes when interlaced).
uint64_t pngInflatedSize(uint32_t w, uint32_t h, int depth, int colourType, bool interlaced) {
    // Colour types 0 (grey) and 3 (palette) fall to the last case, one channel per pixel.
    int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    int bpp = channels * depth;
    // The extra byte per row is the filter byte: 100 x 50 in 8-bit RGBA gives 50 * 401 = 20050.
    if (!interlaced) return uint64_t(h) * (1 + pngRowBytes(w, bpp));
    static const int X0[7] = {0, 4, 0, 2, 0, 1, 0}, Y0[7] = {0, 0, 4, 0, 2, 0, 1};
    static const int DX[7] = {8, 8, 4, 4, 2, 2, 1}, DY[7] = {8, 8, 8, 4, 4, 2, 2};
    uint64_t total = 0;
    for (int p = 0; p < 7; ++p) {
        uint64_t pw = w > uint32_t(X0[p]) ? (w - X0[p] + DX[p] - 1) / DX[p] : 0;
        uint64_t ph = h > uint32_t(Y0[p]) ? (h - Y0[p] + DY[p] - 1) / DY[p] : 0;
        // A pass without pixels has no rows and so no filter bytes. A 3 x 3 picture in 8-bit grey
        // fills five passes with 2 + 2 + 3 + 4 + 4 = 15 bytes, against 12 when not interlaced.
        if (pw && ph) total += ph * (1 + pngRowBytes(pw, bpp));
    }
    return total;
}

// An empty text means no objection; otherwise it is the reason for refusing. The 33 bytes are the
// signature and the complete IHDR chunk, whose fields are read at fixed offsets.
std::string pngWork(const uint8_t* d, size_t n, const PictureWork& work) {
    if (n < 33) return {};
    int depth = d[24], colourType = d[25];
    bool interlaced = d[28] != 0;
    uint64_t need = pngInflatedSize(be32(d + 16), be32(d + 20), depth, colourType, interlaced);
    // One inflater serves all IDAT chunks, since together they form a single zlib stream. The cap
    // keeps the limit within size_t and leaves headroom for the count to pass it without wrapping.
    Inflater image(size_t(std::min<uint64_t>(need + work.pngSlackBytes, SIZE_MAX / 2)));
    size_t i = 8;
    while (i + 12 <= n) {
        uint32_t len = be32(d + i);
        const uint8_t* type = d + i + 4;
        // Written as a subtraction because i + 12 + len could wrap where size_t has 32 bits; the
        // loop condition already ensures that n - i - 12 is not negative.
        if (len > n - i - 12) break;  // the decoder stops at a truncated chunk as well
        const uint8_t* body = d + i + 8;
        if (std::memcmp(type, "IDAT", 4) == 0) {
            if (!image.feed(body, len))
                return "its image data inflates past the " + std::to_string(need) + " bytes its header needs";
        } else if (std::memcmp(type, "zTXt", 4) == 0 || std::memcmp(type, "iCCP", 4) == 0 ||
                   std::memcmp(type, "iTXt", 4) == 0) {
            const uint8_t* end = body + len;
            // Finds the zero byte that ends the keyword. From there p moves to the byte just
            // before the compressed stream, so that p + 1 starts it in all three chunk types.
            const uint8_t* p = static_cast<const uint8_t*>(std::memchr(body, 0, len));
            bool compressed = p != nullptr;
            if (p && std::memcmp(type, "iTXt", 4) == 0) {
                // keyword, flag, method, language, translated keyword, text
                compressed = p + 3 <= end && p[1] != 0;
                p += 2;
                for (int k = 0; k < 2 && p && p < end; ++k)
                    p = static_cast<const uint8_t*>(std::memchr(p + 1, 0, size_t(end - p - 1)));
            } else if (p) {
                ++p;  // the method byte
            }
            if (compressed && p && p + 1 <= end) {
                // A fresh inflater per chunk, so the text limit applies to each chunk and not to
                // their sum.
                Inflater text(work.maxPngTextBytes);
                if (!text.feed(p + 1, size_t(end - p - 1)))
                    return "a compressed " + std::string(reinterpret_cast<const char*>(type), 4) +
                           " chunk inflates past " + std::to_string(work.maxPngTextBytes) + " bytes";
            }
        } else if (std::memcmp(type, "IEND", 4) == 0) {
            break;
        }
        i += 12 + len;
    }
    return {};
}

// Counts the scans because each one can cost the decoder another pass over the picture, however
// few bytes it takes in the file.
std::string jpegWork(const uint8_t* d, size_t n, const PictureWork& work) {
    int scans = 0;
    size_t i = 2;
    while (i + 2 <= n) {
        if (d[i] != 0xFF) {
            ++i;  // the decoder skips stray bytes to the next marker
            continue;
        }
        uint8_t m = d[i + 1];
        if (m == 0xFF || m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD8)) {
            // A fill byte advances by one only, as the next 0xFF may begin the real marker.
            i += m == 0xFF ? 1 : 2;
            continue;
        }
        if (m == 0xD9) break;
        if (i + 4 > n) break;
        size_t len = size_t(be16(d + i + 2));
        // Even a length of 0 moves i by 2, so the walk always ends.
        i += 2 + len;
        if (m != 0xDA) continue;
        if (++scans > work.maxJpegScans)
            return "more than " + std::to_string(work.maxJpegScans) + " scans";
        // the entropy-coded data runs to the next marker that is not a stuffed byte or a restart
        while (i + 1 < n && !(d[i] == 0xFF && d[i + 1] != 0x00 && !(d[i + 1] >= 0xD0 && d[i + 1] <= 0xD7))) ++i;
    }
    return {};
}

}  // namespace

std::string pictureWorkRefusal(const uint8_t* data, size_t size, const PictureHeader& header, const PictureWork& work) {
    if (!data) return {};
    if (header.format == PictureFormat::Png) return pngWork(data, size, work);
    if (header.format == PictureFormat::Jpeg) return jpegWork(data, size, work);
    return {};
}

PictureShrinker::PictureShrinker(int width, int height, PictureFit fit) : _w(width), _h(height) {
    auto [tw, th] = fit.of(width, height);
    _tw = tw, _th = th;
    _column.resize(size_t(std::max(width, 0)));
    // Maps each source column to its target: 5 columns onto 2 give 0, 0, 0, 1, 1. The 64-bit
    // product avoids overflow on wide pictures.
    for (int x = 0; x < width; ++x) _column[size_t(x)] = int(int64_t(x) * _tw / _w);
    _sum.assign(size_t(std::max(_tw, 0)) * 4, 0);
    _count.assign(size_t(std::max(_tw, 0)), 0);
    _out.width = _tw, _out.height = _th;
    _out.rgba.resize(size_t(std::max(_tw, 0)) * size_t(std::max(_th, 0)) * 4);
}

void PictureShrinker::addRow(const uint8_t* rgba) {
    if (_y >= _h) return;
    for (int x = 0; x < _w; ++x) {
        const uint8_t* c = rgba + size_t(x) * 4;
        size_t t = size_t(_column[size_t(x)]);
        uint64_t a = c[3];
        // Colours are weighted by alpha, so the hidden colour of transparent pixels does not bleed
        // into the result.
        _sum[t * 4] += c[0] * a, _sum[t * 4 + 1] += c[1] * a, _sum[t * 4 + 2] += c[2] * a, _sum[t * 4 + 3] += a;
        ++_count[t];
    }
    // After the increment _y names the next source row; a target row is done when that one maps
    // elsewhere. With 5 rows onto 2, the flushes come after rows 3 and 5.
    ++_y;
    // the last source row of this target row
    if (int(int64_t(_y) * _th / _h) != _ty || _y == _h) flush();
}

void PictureShrinker::flush() {
    if (_ty >= _th) return;
    uint8_t* row = _out.rgba.data() + size_t(_ty) * size_t(_tw) * 4;
    for (int t = 0; t < _tw; ++t) {
        // Colour is divided by the alpha sum, alpha by the pixel count, both rounded. An opaque
        // red pixel averaged with a transparent one keeps red 255 and gets alpha (255 + 1) / 2 =
        // 128.
        uint64_t a = _sum[size_t(t) * 4 + 3], n = _count[size_t(t)];
        for (int k = 0; k < 3; ++k) row[t * 4 + k] = a ? uint8_t((_sum[size_t(t) * 4 + k] + a / 2) / a) : 0;
        row[t * 4 + 3] = n ? uint8_t((a + n / 2) / n) : 0;
    }
    std::fill(_sum.begin(), _sum.end(), 0);
    std::fill(_count.begin(), _count.end(), 0);
    ++_ty;
}

// Moves the picture out, so it can be called once. Target rows whose source rows were not fed stay
// transparent black.
Picture PictureShrinker::finish() {
    while (_ty < _th && _y >= _h) flush();
    return std::move(_out);
}

Picture fitPicture(Picture p, PictureFit fit) {
    auto [tw, th] = fit.of(p.width, p.height);
    // Checked before the loop because addRow() reads width * 4 bytes per row from the buffer; an
    // invalid picture is returned as it came.
    if (!p.valid() || (tw == p.width && th == p.height)) return p;
    PictureShrinker s(p.width, p.height, fit);
    for (int y = 0; y < p.height; ++y) s.addRow(p.rgba.data() + size_t(y) * size_t(p.width) * 4);
    return s.finish();
}

// Decodes at full size before shrinking, and leaves the reason text unset, so a failure here
// reaches the caller as "not a picture".
std::optional<Picture> PictureCodec::decodeFitted(const std::vector<uint8_t>& bytes, PictureFit fit, std::string*) {
    auto p = decode(bytes);
    if (!p || !p->valid()) return std::nullopt;
    return fitPicture(std::move(*p), fit);
}

// The rt:: is needed: an unqualified name would find this method and call it without end.
std::optional<std::vector<uint8_t>> PictureCodec::encodePng(const Picture& picture) { return rt::encodePng(picture); }

PictureLoader::PictureLoader(Http& http, PictureCodec& codec, bool worker, bool registerWithLoop)
    : _http(http), _codec(codec), _registered(registerWithLoop) {
    if (worker) _worker = std::thread([this] { work(); });
    if (_registered) addLoopSource(this);
}

// Clearing the alive flag stops a poll() further up the stack when a callback destroys the loader.
// Callbacks still open are dropped uncalled, and the join waits for a decode already running.
PictureLoader::~PictureLoader() {
    if (_registered) removeLoopSource(this);
    *_alive = false;
    for (auto& [_, o] : _open)
        if (o.request) _http.close(o.request);
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Set under the mutex, so the worker cannot miss it between testing its condition and
        // going to sleep.
        _stop = true;
        _jobs.clear();
    }
    _wake.notify_all();
    if (_worker.joinable()) _worker.join();
}

// If the client answers with a failure inside the request call, the callback runs before this
// returns the id.
PictureLoader::Id PictureLoader::load(const std::string& url, PictureCallback done, size_t maxBytes, PictureFit fit) {
    Id id = _next++;
    Open& o = _open[id];
    o.done = std::move(done);
    o.url = url;
    o.maxBytes = maxBytes;
    o.fit = fit;
    o.waiting = true;
    _downloadQueue.push_back(id);
    startDownloads();
    return id;
}

void PictureLoader::startDownloads() {
    while (_downloading < MAX_DOWNLOADS && !_downloadQueue.empty()) {
        Id id = _downloadQueue.front();
        _downloadQueue.pop_front();
        auto it = _open.find(id);
        // close() leaves its id in the queue, so ids without an entry are dropped here.
        if (it == _open.end() || !it->second.waiting) continue;
        // The state and the count change before the request, because downloaded() ignores an entry
        // not marked as downloading and gives the slot back itself.
        it->second.waiting = false;
        it->second.downloading = true;
        ++_downloading;
        // a client may answer inside the call: the entry is looked up again afterwards
        std::string url = it->second.url;
        HttpRequestId req = _http.getWithLimit(url, it->second.maxBytes,
                                               [this, id](const HttpResponse& r) { downloaded(id, r); });
        if (auto again = _open.find(id); again != _open.end()) again->second.request = req;
    }
}

void PictureLoader::downloaded(Id id, const HttpResponse& r) {
    auto it = _open.find(id);
    // An answer for a closed id is ignored; close() has already given back its slot.
    if (it == _open.end() || !it->second.downloading) return;
    --_downloading;
    it->second.downloading = false;
    it->second.request = 0;
    if (!r.ok) {
        Done d;
        d.id = id;
        d.why = r.error.empty() ? "the download failed" : r.error;
        d.tooLarge = r.tooLarge;
        deliver(std::move(d));
    } else {
        enqueue(Job{id, std::vector<uint8_t>(r.body.begin(), r.body.end()), it->second.fit});
    }
    startDownloads();
}

// Takes no download slot. The callback comes from a later poll(), not from inside this call.
PictureLoader::Id PictureLoader::decode(std::vector<uint8_t> bytes, PictureCallback done, PictureFit fit) {
    Id id = _next++;
    _open[id].done = std::move(done);
    enqueue(Job{id, std::move(bytes), fit});
    return id;
}

void PictureLoader::enqueue(Job job) {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Counts jobs queued or being decoded, and is lowered only once a result is stored or the
        // job is dropped.
        ++_busy;
        _jobs.push_back(std::move(job));
    }
    _wake.notify_one();
}

// Uses only the job and the codec, so the worker can call it without the mutex; the codec must
// therefore work off the loop's thread.
PictureLoader::Done PictureLoader::run(const Job& job) {
    Done d;
    d.id = job.id;
    d.picture = _codec.decodeFitted(job.bytes, job.fit, &d.why);
    if (d.picture && !d.picture->valid()) d.picture.reset();
    return d;
}

void PictureLoader::work() {
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
        _wake.wait(lock, [this] { return _stop || !_jobs.empty(); });
        if (_stop) return;
        Job job = std::move(_jobs.front());
        _jobs.pop_front();
        // Unlocked while decoding, so that the loop can go on queueing, closing and polling.
        lock.unlock();
        Done d = run(job);
        job.bytes = {};
        lock.lock();
        // Stored under the same lock as the count, so inFlight() cannot see a moment with neither
        // the job nor its result.
        _done.push_back(std::move(d));
        --_busy;
        _idle.notify_all();
    }
}

// Waits for decodes only: downloads are not covered, and the results still need a poll() to reach
// their callbacks. Without a worker it returns at once.
void PictureLoader::waitForDecodes() {
    std::unique_lock<std::mutex> lock(_mutex);
    if (!_worker.joinable()) return;
    _idle.wait(lock, [this] { return _busy == 0 || _stop; });
}

void PictureLoader::poll() {
    std::vector<Done> done;
    std::deque<Job> inline_;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        // Results are taken out under the lock and delivered without it, since a callback may call
        // load() or close(), which would lock the same mutex again.
        done.swap(_done);
        if (!_worker.joinable()) inline_.swap(_jobs), _busy = 0;
    }
    for (auto& j : inline_) done.push_back(run(j));
    // A callback may destroy the loader; the flag is then false or gone, and the loop leaves
    // without touching a member.
    std::weak_ptr<bool> alive = _alive;
    for (auto& d : done) {
        if (auto a = alive.lock(); !a || !*a) return;
        deliver(std::move(d));
    }
}

bool PictureLoader::inFlight() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _busy > 0 || !_done.empty();
}

// The callback is not called. Only a job still queued is removed from the count; one being decoded
// is counted down by work(), and deliver() drops its result for want of an entry.
void PictureLoader::close(Id id) {
    auto it = _open.find(id);
    if (it == _open.end()) return;
    if (it->second.downloading) {
        if (it->second.request) _http.close(it->second.request);
        --_downloading;
    }
    _open.erase(it);
    {
        std::lock_guard<std::mutex> lock(_mutex);
        size_t before = _jobs.size();
        std::erase_if(_jobs, [id](const Job& j) { return j.id == id; });
        _busy -= before - _jobs.size();
    }
    startDownloads();
}

void PictureLoader::deliver(Done d) {
    auto it = _open.find(d.id);
    if (it == _open.end()) return;
    // Callback and entry are taken out before the call, so a callback that closes its own id finds
    // nothing and one that loads again can change the table.
    PictureCallback done = std::move(it->second.done);
    _open.erase(it);
    PictureResult res;
    if (d.picture) {
        res.ok = true;
        res.picture = std::move(*d.picture);
    } else if (!d.why.empty() && d.why.rfind("refused:", 0) == 0) {
        // The codec marks a refusal by starting its reason with "refused:"; other reasons are
        // plain failures, unless the download was too large.
        log("[pictures] " + d.why);
        res.error = d.why;
        res.refused = true;
    } else {
        res.error = d.why.empty() ? "not a picture" : d.why;
        res.refused = d.tooLarge;
    }
    if (done) done(res);
}

}  // namespace rt
