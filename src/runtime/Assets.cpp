/*
 * Keeps the path of the asset folder and reads whole files under a size limit, either into a
 * string or as a read-only mapping. Both ways go through openRegular, which leaves an open
 * descriptor only on success, and readOpen closes the one it is given on every path. A MappedFile
 * holds either a mapping or a copy, and a mapping has one owner at a time.
 */
#include "runtime/Assets.h"

#include "runtime/Reset.h"

#include <cerrno>
#include <utility>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rt {

namespace {
std::string defaultRoot() { return std::string(CUPCAKE_SOURCE_DIR) + "/assets"; }
std::string& root() {
    // A static inside the function is built on first use, so static initialisers in other files
    // can ask for it too.
    static std::string r = defaultRoot();
    return r;
}
}  // namespace

const std::string& assetRoot() { return root(); }
void setAssetRoot(std::string r) {
    onReset("asset root", [] { root() = defaultRoot(); });
    root() = std::move(r);
}
std::string assetPath(std::string_view rel) { return root() + "/" + std::string(rel); }

namespace {

bool fail(std::string* why, std::string w) {
    if (why) *why = std::move(w);
    return false;
}

// A regular file only, at most maxBytes: a FIFO or a device in its place never blocks or streams on.
bool openRegular(const std::string& path, size_t maxBytes, std::string* why, int& fd, size_t& size) {
    // O_NONBLOCK matters at the open itself: a FIFO without a writer would wait there, before
    // fstat could refuse it.
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(why, errno == ENOENT ? "missing" : "cannot be opened");
    struct stat st {};
    // Asks the descriptor, not the path, so the file checked is the file read even if the path
    // changes meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(why, "not a regular file");
    }
    if (uint64_t(st.st_size) > maxBytes) {
        ::close(fd);
        return fail(why, "larger than " + std::to_string(maxBytes) + " bytes");
    }
    size = size_t(st.st_size);
    return true;
}

bool readOpen(int fd, size_t size, std::string& bytes, std::string* why) {
    bytes.assign(size, '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return fail(why, "cannot be read");
        }
        // The file has shrunk since its size was taken; the resize below cuts off the unread
        // zeros.
        if (n == 0) break;
        got += size_t(n);
    }
    ::close(fd);
    bytes.resize(got);
    return true;
}

}  // namespace

std::optional<std::string> readFileBytes(const std::string& path, size_t maxBytes, std::string* why) {
    int fd = -1;
    size_t size = 0;
    if (!openRegular(path, maxBytes, why, fd, size)) return std::nullopt;
    std::string bytes;
    if (!readOpen(fd, size, bytes, why)) return std::nullopt;
    return bytes;
}

std::optional<MappedFile> MappedFile::open(const std::string& path, size_t maxBytes, std::string* why) {
    int fd = -1;
    size_t size = 0;
    if (!openRegular(path, maxBytes, why, fd, size)) return std::nullopt;
    MappedFile f;
    // mmap refuses a length of 0, so an empty file goes to readOpen, as does one that cannot be
    // mapped.
    if (size > 0) {
        void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p != MAP_FAILED) {
            ::close(fd);
            f._data = static_cast<const char*>(p);
            f._size = size;
            return f;
        }
    }
    if (!readOpen(fd, size, f._copy, why)) return std::nullopt;
    return f;
}

MappedFile& MappedFile::operator=(MappedFile&& o) noexcept {
    if (this != &o) {
        if (_data) ::munmap(const_cast<char*>(_data), _size);
        // Emptying the source keeps its destructor from unmapping the same pages again.
        _data = std::exchange(o._data, nullptr);
        _size = std::exchange(o._size, 0);
        _copy = std::move(o._copy);
    }
    return *this;
}

MappedFile::~MappedFile() {
    if (_data) ::munmap(const_cast<char*>(_data), _size);
}

}  // namespace rt
