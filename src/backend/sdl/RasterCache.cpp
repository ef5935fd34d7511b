#include "backend/sdl/RasterCache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "platform/Files.h"
#include "runtime/Log.h"

namespace rt::sdl {

namespace fs = std::filesystem;

namespace {

constexpr char MAGIC[8] = {'C', 'C', 'R', 'A', 'S', 'T', '0', '1'};
// Written as the machine stores it: a file from a machine of the other byte order reads differently.
constexpr uint64_t ORDER_MARK = 0x0102030405060708ull;

struct Header {
    char magic[8];
    uint64_t content;
    uint32_t w, h;
    int32_t step;
    uint32_t format;
    double artW, artH;
    uint64_t pixels;  // checksum of the pixel bytes
    uint64_t order;
};
static_assert(sizeof(Header) == 64);

uint64_t hashBytes(const uint8_t* p, size_t n) {
    // Four lanes of eight bytes: a 4 MB screen is checked in well under a millisecond.
    constexpr uint64_t K = 0x9E3779B97F4A7C15ull, M = 0xFF51AFD7ED558CCDull;
    uint64_t h[4] = {K ^ n, K * 3, K * 5, K * 7};
    size_t i = 0;
    for (; i + 32 <= n; i += 32)
        for (int l = 0; l < 4; ++l) {
            uint64_t v;
            std::memcpy(&v, p + i + 8 * l, 8);
            h[l] = (h[l] ^ v) * M;
            h[l] ^= h[l] >> 31;
        }
    uint64_t r = h[0] ^ (h[1] * 3) ^ (h[2] * 5) ^ (h[3] * 7);
    for (; i < n; ++i) r = (r ^ p[i]) * 0x100000001B3ull;
    r ^= r >> 32;
    return r * 0xD6E8FEB86659FD93ull;
}

bool isCacheFile(const fs::path& p) { return p.extension() == ".px"; }

}  // namespace

// The file under a surface that find() made.
struct RasterCache::Mapping {
    void* at;
    size_t length;
    ~Mapping() { ::munmap(at, length); }
};

namespace {

}  // namespace

RasterCache::RasterCache(fs::path folder, fs::path shipped) : _folder(std::move(folder)), _shipped(std::move(shipped)) {}

uint64_t RasterCache::contentHash(std::string_view bytes) {
    return hashBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

fs::path RasterCache::fileIn(const fs::path& folder, const Key& k) {
    char name[96];
    std::snprintf(name, sizeof name, "%016" PRIx64 "-%dx%d-%d.px", k.content, k.w, k.h, k.step);
    return folder / name;
}

SDL_Surface* RasterCache::find(const Key& k) {
    if (k.w <= 0 || k.h <= 0) return nullptr;
    SDL_Surface* s = _folder.empty() ? nullptr : read(fileIn(_folder, k), k);
    if (!s && !_shipped.empty()) s = read(fileIn(_shipped, k), k);
    return s;
}

SDL_Surface* RasterCache::read(const fs::path& file, const Key& k) {
    // No symbolic link in the app's own folder: another program may have put one there.
    int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return nullptr;
    const size_t pixelBytes = size_t(k.w) * size_t(k.h) * 4;
    auto ignore = [&](const char* why) -> SDL_Surface* {
        if (fd >= 0) ::close(fd);
        log("[sdl] art cache: " + file.filename().string() + " ignored (" + why + ")");
        return nullptr;
    };
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return ignore("not a regular file");
    const size_t length = sizeof(Header) + pixelBytes;
    if (uint64_t(st.st_size) != length) return ignore("wrong length");
    // Mapped, not read: the pixels go from the page cache straight into the texture, with no
    // buffer of megabytes cleared and filled on the way. Private, so no write reaches the file;
    // and files here are only ever replaced by a rename, never cut short under a reader.
    void* at = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
    ::close(fd);
    fd = -1;
    if (at == MAP_FAILED) return ignore("unreadable");
    auto* map = new Mapping{at, length};
    auto drop = [&](const char* why) -> SDL_Surface* {
        delete map;
        return ignore(why);
    };
    Header h{};
    std::memcpy(&h, at, sizeof h);
    if (std::memcmp(h.magic, MAGIC, sizeof MAGIC) != 0 || h.order != ORDER_MARK) return drop("not a raster");
    if (h.content != k.content || h.w != uint32_t(k.w) || h.h != uint32_t(k.h) || h.step != k.step ||
        h.artW != k.artW || h.artH != k.artH)
        return drop("made from other art");
    if (SDL_BYTESPERPIXEL(h.format) != 4 || SDL_ISPIXELFORMAT_FOURCC(h.format)) return drop("not a raster");
    auto* px = static_cast<uint8_t*>(at) + sizeof(Header);
    if (hashBytes(px, pixelBytes) != h.pixels) return drop("damaged pixels");
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(px, k.w, k.h, 32, k.w * 4, h.format);
    if (!s) return drop("no memory");
    s->userdata = map;
    // Used now: the last to go when the folder is trimmed.
    std::error_code ec;
    if (file.parent_path() == _folder) fs::last_write_time(file, fs::file_time_type::clock::now(), ec);
    return s;
}

void RasterCache::freeSurface(SDL_Surface* s) {
    if (!s) return;
    auto* map = static_cast<Mapping*>(s->userdata);
    SDL_FreeSurface(s);
    delete map;
}

void RasterCache::keep(const Key& k, SDL_Surface* s) {
    if (_folder.empty() || !s || s->w != k.w || s->h != k.h || s->format->BytesPerPixel != 4) return;
    if (_unwritable || _writes + int(_pending.size()) >= MAX_WRITES_PER_RUN) return;
    const size_t row = size_t(k.w) * 4, pixelBytes = row * size_t(k.h);
    Pending p;
    p.file = fileOf(k);
    p.bytes.resize(sizeof(Header) + pixelBytes);
    uint8_t* px = p.bytes.data() + sizeof(Header);
    if (SDL_MUSTLOCK(s)) SDL_LockSurface(s);
    for (int y = 0; y < k.h; ++y) std::memcpy(px + size_t(y) * row, static_cast<const uint8_t*>(s->pixels) + size_t(y) * s->pitch, row);
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    Header h{};
    std::memcpy(h.magic, MAGIC, sizeof MAGIC);
    h.content = k.content, h.w = uint32_t(k.w), h.h = uint32_t(k.h), h.step = k.step;
    h.format = s->format->format, h.artW = k.artW, h.artH = k.artH;
    h.pixels = hashBytes(px, pixelBytes);
    h.order = ORDER_MARK;
    std::memcpy(p.bytes.data(), &h, sizeof h);
    _pending.push_back(std::move(p));
}

void RasterCache::flush() {
    if (_pending.empty()) return;
    std::vector<Pending> pending;
    pending.swap(_pending);
    std::error_code ec;
    fs::create_directories(_folder, ec);
    bool wrote = false;
    for (auto& p : pending) {
        // A torn or half-written file is caught by its checksum when read, so no sync is needed:
        // the rename only keeps a reader from meeting a file being written.
        fs::path tmp = p.file;
        tmp += ".tmp" + std::to_string(::getpid());
        int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
        bool ok = fd >= 0 && writeAll(fd, p.bytes.data(), p.bytes.size());
        if (fd >= 0) ok = ::close(fd) == 0 && ok;
        if (ok && ::rename(tmp.c_str(), p.file.c_str()) == 0) {
            ++_writes, wrote = true;
            continue;
        }
        // A full or read-only folder: said once, and the run keeps no more (it draws as before).
        log("[sdl] art cache: cannot write " + p.file.filename().string() + " (" + std::strerror(errno) +
            "); rasters are not kept this run");
        fs::remove(tmp, ec);
        _unwritable = true;
        break;
    }
    if (wrote) trim();
}

void RasterCache::trim() {
    struct Entry {
        fs::path path;
        fs::file_time_type when;
        uint64_t bytes;
    };
    std::vector<Entry> files;
    uint64_t total = 0;
    std::error_code ec;
    const auto now = fs::file_time_type::clock::now();
    for (fs::directory_iterator it(_folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        auto when = it->last_write_time(ec);
        if (ec) continue;
        if (p.filename().string().find(".px.tmp") != std::string::npos) {
            // left by a run that was killed while writing
            if (now - when > std::chrono::minutes(1)) fs::remove(p, ec);
            continue;
        }
        if (!isCacheFile(p) || !it->is_regular_file(ec)) continue;
        uint64_t bytes = it->file_size(ec);
        if (ec) continue;
        files.push_back({p, when, bytes});
        total += bytes;
    }
    std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) { return a.when < b.when; });
    for (const auto& f : files) {
        if (total <= MAX_BYTES) break;
        if (fs::remove(f.path, ec)) total -= f.bytes;
    }
}

}  // namespace rt::sdl
