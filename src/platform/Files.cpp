/*
 * Stores the app's files under three root folders and replaces each one whole, so that a reader
 * meets the old content or the new, not a mixture. A name passes isSafeName and is joined to its
 * root by resolve; a write then walks to the folder segment by segment, fills a temporary file
 * beside the target and renames it into place. Text carries a two-byte length in front and must be
 * valid UTF-8. A crash can leave a temporary behind, which removeStaleTemporaries later finds by
 * its name and age.
 */
#include "platform/Files.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace rt {

namespace {

FileResult fail(const std::string& what) { return FileResult{false, what}; }

// The third value, set only here, lets a caller tell a refused link from other failures.
FileResult linkRefused(const fs::path& where) {
    return FileResult{false, "a symbolic link stands at " + where.string() + "; not followed", true};
}

// Examines the entry itself and not its target, so a dangling link is recognised too. An entry
// that cannot be examined counts as no link.
bool isLinkAt(int dirFd, const char* name) {
    struct stat st {};
    return ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// An open folder, closed with its owner.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// Opens the folder of `name` under `root` one segment at a time, never through a symbolic link
// (the root itself is the platform's and may be one), creating missing folders.
FileResult openFolderOf(const fs::path& root, std::string_view name, Fd& out, std::string& file) {
    std::error_code ec;
    fs::create_directories(root, ec);
    if (ec) return fail("cannot create folder " + root.string() + ": " + ec.message());
    // Owns whichever folder is open at the moment, so every early return below closes it.
    Fd cur;
    cur.fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (cur.fd < 0) return fail("cannot open folder " + root.string() + ": " + std::strerror(errno));
    fs::path at = root;
    // The name must have passed isSafeName: a ".." segment would be opened like any other folder
    // and lead out of the root. For "saves/a/b.dat" the loop opens "saves", then "a", and hands
    // back "b.dat" as the file; a name without a slash leaves the root itself open.
    size_t start = 0;
    for (;;) {
        size_t slash = name.find('/', start);
        std::string seg(name.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) {
            file = seg;
            break;
        }
        at /= seg;
        int next = ::openat(cur.fd, seg.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // EEXIST is accepted because another process may have made the folder in the meantime. The
        // second open uses the same flags, so whatever stands there now must still be a real
        // folder.
        if (next < 0 && errno == ENOENT) {
            if (::mkdirat(cur.fd, seg.c_str(), 0755) != 0 && errno != EEXIST)
                return fail("cannot create folder " + at.string() + ": " + std::strerror(errno));
            next = ::openat(cur.fd, seg.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (next < 0) {
            // A link and a plain file can fail this open with the same error, so the entry is
            // examined to report which it was.
            if (isLinkAt(cur.fd, seg.c_str())) return linkRefused(at);
            return fail("cannot open folder " + at.string() + ": " + std::strerror(errno));
        }
        ::close(cur.fd);
        cur.fd = next;
        start = slash + 1;
    }
    // Ownership moves to the caller; without the reset to -1, cur's destructor would close the
    // folder the caller is about to use.
    out.fd = cur.fd;
    cur.fd = -1;
    return FileResult{true, {}};
}

// The atomic write inside an open folder: a temporary file made there, fsync, rename, fsync of
// the folder. A link at the file's own place is replaced, never followed.
FileResult writeAtomicallyAt(int dirFd, const std::string& file, const fs::path& shown, const void* data, size_t size) {
    // A rename would silently replace a FIFO, a socket or a device, so these are refused first. A
    // file that does not exist yet fails the stat and passes.
    struct stat existing {};
    if (::fstatat(dirFd, file.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(existing.st_mode) &&
        !S_ISLNK(existing.st_mode))
        return fail("not a regular file: " + shown.string());
    static const char* ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = "." + file + ".tmp-";
        // Two draws fill 64 bits, from which six base-62 digits are taken, about 56.8 billion
        // names. O_EXCL decides whether a name is free: a clash draws again, up to 100 times,
        // while another error ends the loop at once.
        uint64_t r = (uint64_t(std::random_device{}()) << 32) ^ std::random_device{}();
        for (int i = 0; i < 6; ++i, r /= 62) tmp += ALPHABET[r % 62];
        fd = ::openat(dirFd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) return fail(std::string("cannot create a temporary file: ") + std::strerror(errno));
    // Callers build the message before the call, so errno is read before close and unlinkat can
    // change it.
    auto abandon = [&](const std::string& why) {
        ::close(fd);
        ::unlinkat(dirFd, tmp.c_str(), 0);
        return fail(why);
    };
    if (!writeAll(fd, data, size)) return abandon(std::string("write failed: ") + std::strerror(errno));
    // The mode is set again because the umask may have narrowed the one given to openat. The fsync
    // must come before the rename, or a crash could leave the final name on incomplete data.
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) return abandon(std::string("fsync failed: ") + std::strerror(errno));
    // Does not go through abandon, which would close the descriptor a second time; by then its
    // number could belong to another file.
    if (::close(fd) != 0) {
        ::unlinkat(dirFd, tmp.c_str(), 0);
        return fail(std::string("close failed: ") + std::strerror(errno));
    }
    // Both names are relative to the open folder, so moving that folder or putting a link in its
    // place meanwhile cannot redirect the rename.
    if (::renameat(dirFd, tmp.c_str(), dirFd, file.c_str()) != 0) {
        int e = errno;
        ::unlinkat(dirFd, tmp.c_str(), 0);
        return fail(std::string("rename failed: ") + std::strerror(e));
    }
    // the rename itself must survive a crash
    ::fsync(dirFd);
    return FileResult{true, {}};
}

}  // namespace

FolderRoots FolderRoots::under(const fs::path& root) {
    return FolderRoots{root / "app", root / "documents", root / "home"};
}

bool isValidUtf8(std::string_view s) {
    size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t len;
        uint32_t cp;
        // C0, C1 and F5 upwards begin no valid sequence and fall through to the refusal. The lead
        // byte gives the length and the top bits: E2 82 AC starts with 2, then 2 x 64 + 2 = 130,
        // then 130 x 64 + 44 = 8364, which is U+20AC.
        if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F;
        else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07;
        else return false;
        if (i + len > n) return false;
        for (size_t k = 1; k < len; ++k) {
            unsigned char cc = s[i + k];
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // overlong forms, surrogates, beyond U+10FFFF
        if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

// The length is in bytes, not characters, high byte first: 300 bytes are stored as 1 and 44 (1 x
// 256 + 44). 65535 is the most two bytes can hold.
std::optional<std::string> encodeLengthPrefixed(std::string_view text) {
    if (text.size() > 65535 || !isValidUtf8(text)) return std::nullopt;
    std::string out;
    out.reserve(text.size() + 2);
    out += static_cast<char>((text.size() >> 8) & 0xFF);
    out += static_cast<char>(text.size() & 0xFF);
    out += text;
    return out;
}

std::optional<std::string> decodeLengthPrefixed(std::string_view bytes) {
    if (bytes.size() < 2) return std::nullopt;
    // The casts to unsigned char keep a byte of 0x80 or more from being widened as a negative
    // number.
    size_t len = (static_cast<size_t>(static_cast<unsigned char>(bytes[0])) << 8) |
                 static_cast<unsigned char>(bytes[1]);
    // The subtraction cannot wrap, as at least two bytes are present. A text cut short is refused,
    // but bytes after the stated length are ignored.
    if (len > bytes.size() - 2) return std::nullopt;
    std::string_view text = bytes.substr(2, len);
    if (!isValidUtf8(text)) return std::nullopt;
    return std::string(text);
}

// Refuses empty, "." and ".." segments, so "/a", "a//b", "a/" and "a/../b" all fail, while
// "a/b.txt" passes. A null character is refused because the system calls would end the name there.
bool Files::isSafeName(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) return false;
    size_t i = 0;
    while (true) {
        size_t j = name.find('/', i);
        std::string_view seg = name.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i);
        if (seg.empty() || seg == "." || seg == ".." || seg.find('\\') != std::string_view::npos) return false;
        if (j == std::string_view::npos) break;
        i = j + 1;
    }
    return true;
}

// Works on the name alone and does not look at the disk, so links are left to the functions that
// open the file. A folder whose root is empty resolves to none.
std::optional<fs::path> Files::resolve(Folder folder, std::string_view name) const {
    if (!isSafeName(name)) return std::nullopt;
    const fs::path& root = rootOf(folder);
    if (root.empty()) return std::nullopt;
    return root / fs::path(std::string(name));
}

const fs::path& Files::rootOf(Folder folder) const {
    return folder == Folder::App ? _roots.app : folder == Folder::Documents ? _roots.documents : _roots.home;
}

FileResult Files::writeNoFollow(Folder folder, std::string_view name, const void* data, size_t size) const {
    // This is the only check of the name, as openFolderOf makes none. The path itself serves
    // messages; the write goes through the open folder, which `dir` closes on return.
    auto p = resolve(folder, name);
    if (!p) return fail("refused file name");
    Fd dir;
    std::string file;
    FileResult opened = openFolderOf(rootOf(folder), name, dir, file);
    if (!opened.ok) return opened;
    return writeAtomicallyAt(dir.fd, file, *p, data, size);
}

namespace {
std::optional<std::string> readWhole(const fs::path& p, bool* missing) {
    *missing = false;
    // Non-blocking so a FIFO or a device at the path cannot hold the open; only regular files are read.
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *missing = errno == ENOENT;
        return std::nullopt;
    }
    struct stat st {};
    // Checks the open descriptor and not the path, so the file examined is the one that is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    std::string out;
    char buf[65536];
    while (true) {
        ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return std::nullopt;
        }
        if (r == 0) break;
        out.append(buf, static_cast<size_t>(r));
    }
    ::close(fd);
    return out;
}
}  // namespace

std::optional<std::string> Files::readText(Folder folder, std::string_view name) const {
    auto p = resolve(folder, name);
    if (!p) return std::nullopt;
    bool missing;
    auto bytes = readWhole(*p, &missing);
    // A file that does not exist reads as an empty text; none means it was refused, unreadable or
    // malformed.
    if (!bytes) return missing ? std::optional<std::string>(std::string()) : std::nullopt;
    return decodeLengthPrefixed(*bytes);
}

FileResult Files::writeText(Folder folder, std::string_view name, std::string_view text) const {
    if (!resolve(folder, name)) return fail("refused file name");
    // Tested before encoding, so that a failure of encodeLengthPrefixed can only mean invalid
    // UTF-8.
    if (text.size() > 65535) return fail("text of " + std::to_string(text.size()) + " bytes exceeds 65535");
    auto enc = encodeLengthPrefixed(text);
    if (!enc) return fail("text is not valid UTF-8");
    return writeNoFollow(folder, name, enc->data(), enc->size());
}

std::optional<std::vector<uint8_t>> Files::readBytes(Folder folder, std::string_view name) const {
    auto p = resolve(folder, name);
    if (!p) return std::nullopt;
    bool missing;
    auto bytes = readWhole(*p, &missing);
    // Unlike in readText, a missing file gives none here, and an existing empty file gives an
    // empty vector.
    if (!bytes) return std::nullopt;
    return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

FileResult Files::writeBytes(Folder folder, std::string_view name, const void* data, size_t size) const {
    return writeNoFollow(folder, name, data, size);
}

bool Files::exists(Folder folder, std::string_view name) const {
    auto p = resolve(folder, name);
    std::error_code ec;
    // Follows links, so a dangling one counts as absent; a folder counts as existing, and an error
    // as absent.
    return p && fs::exists(*p, ec);
}

FileResult Files::probeWritable(Folder folder, std::string_view name) const {
    auto p = resolve(folder, name);
    if (!p) return fail("refused file name");
    Fd dir;
    std::string file;
    FileResult opened = openFolderOf(rootOf(folder), name, dir, file);
    if (!opened.ok) return opened;
    // Without O_TRUNC an existing file keeps its content. A missing one is created and stays
    // behind empty, as do folders made on the way.
    int fd = ::openat(dir.fd, file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW, 0644);
    if (fd < 0 && isLinkAt(dir.fd, file.c_str())) return linkRefused(*p);
    if (fd < 0) return fail(std::string("cannot open for writing: ") + std::strerror(errno));
    struct stat st {};
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular) return fail("not a regular file");
    return FileResult{true, {}};
}

bool Files::remove(Folder folder, std::string_view name) const {
    auto p = resolve(folder, name);
    std::error_code ec;
    // False covers both a failure and a file that was not there. A link is removed itself, not its
    // target.
    return p && fs::remove(*p, ec);
}

bool isAtomicWriteTemporary(std::string_view name) {
    // "." + file name + ".tmp-" + six characters of mkostemp
    size_t at = name.rfind(".tmp-");
    // ".save.tmp-a1B2c3" has the marker at 5 and 5 + 5 + 6 = 16 characters, so it matches. The
    // last marker is the one sought, since the file's own name may contain ".tmp-" too. Both
    // atomic writers build names of this form and must stay in step with it.
    return name.size() > 1 && name[0] == '.' && at != std::string_view::npos && at > 1 && name.size() == at + 5 + 6;
}

size_t Files::removeStaleTemporaries(std::chrono::seconds olderThan) const {
    size_t removed = 0;
    auto now = fs::file_time_type::clock::now();
    auto sweep = [&](const fs::path& root, int depth) {
        std::error_code ec;
        if (root.empty() || !fs::is_directory(root, ec)) return;
        auto opts = fs::directory_options::skip_permission_denied;
        for (auto it = fs::recursive_directory_iterator(root, opts, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            // The root's own entries have depth 0, so a limit of 1 covers them and the contents of
            // the root's direct subfolders.
            if (it.depth() >= depth) it.disable_recursion_pending();
            std::error_code e2;
            // is_regular_file looks through a link, so links need their own test.
            if (!it->is_regular_file(e2) || it->is_symlink(e2)) continue;
            if (!isAtomicWriteTemporary(it->path().filename().string())) continue;
            auto t = fs::last_write_time(it->path(), e2);
            if (e2 || now - t < olderThan) continue;  // another instance may be writing it now
            if (fs::remove(it->path(), e2)) ++removed;
        }
    };
    sweep(_roots.app, 4);
    // the shared folders only where this app writes: their top and one level down
    sweep(_roots.documents, 1);
    sweep(_roots.home, 1);
    return removed;
}

FileResult writeFileAtomically(const fs::path& path, const void* data, size_t size) {
    std::error_code ec;
    fs::path dir = path.parent_path();
    // never replace a FIFO, a device or a folder with the file
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode))
        return fail("not a regular file: " + path.string());
    if (!dir.empty()) {
        fs::create_directories(dir, ec);
        if (ec) return fail("cannot create folder " + dir.string() + ": " + ec.message());
    }
    // The temporary is made in the target's folder because a rename cannot cross file systems.
    std::string tmpl = (dir / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
    // mkostemp writes the chosen characters over the X's, so it needs a writable buffer ending in
    // a null.
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    int fd = ::mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0) return fail(std::string("cannot create a temporary file: ") + std::strerror(errno));
    std::string tmp(buf.data());
    auto abandon = [&](const std::string& why) {
        ::close(fd);
        ::unlink(tmp.c_str());
        return fail(why);
    };
    if (!writeAll(fd, data, size)) return abandon(std::string("write failed: ") + std::strerror(errno));
    // mkostemp creates the file for its owner only, hence the wider mode here.
    if (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0) return abandon(std::string("fsync failed: ") + std::strerror(errno));
    if (::close(fd) != 0) {
        ::unlink(tmp.c_str());
        return fail(std::string("close failed: ") + std::strerror(errno));
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        return fail(std::string("rename failed: ") + std::strerror(e));
    }
    // the rename itself must survive a crash
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure from here on is not reported: the new content already stands under its name.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return FileResult{true, {}};
}

// A single write may take fewer bytes than asked, so the loop goes on from where it stopped, and
// one interrupted by a signal is repeated. On false, part of the data may already be written; both
// atomic writers then delete their temporary.
bool writeAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    size_t left = size;
    while (left > 0) {
        ssize_t w = ::write(fd, p, left);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        left -= static_cast<size_t>(w);
    }
    return true;
}

}  // namespace rt
