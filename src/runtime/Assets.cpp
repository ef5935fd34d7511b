#include "runtime/Assets.h"

#include "runtime/Reset.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rt {

namespace {
std::string defaultRoot() { return std::string(CUPCAKE_SOURCE_DIR) + "/assets"; }
std::string& root() {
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

std::optional<std::string> readFileBytes(const std::string& path, size_t maxBytes, std::string* why) {
    auto fail = [&](std::string w) -> std::optional<std::string> {
        if (why) *why = std::move(w);
        return std::nullopt;
    };
    // A regular file only: a FIFO or a device in its place never blocks or streams on.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(errno == ENOENT ? "missing" : "cannot be opened");
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail("not a regular file");
    }
    if (uint64_t(st.st_size) > maxBytes) {
        ::close(fd);
        return fail("larger than " + std::to_string(maxBytes) + " bytes");
    }
    std::string bytes(size_t(st.st_size), '\0');
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return fail("cannot be read");
        }
        if (n == 0) break;
        got += size_t(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

}  // namespace rt
