/*
 * Guards a folder against a second writer: acquire opens a file inside it, takes a non-blocking
 * exclusive flock and hands the descriptor to the object, whose destructor gives the lock back by
 * closing it.
 */
#include "platform/InstanceLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rt {

std::unique_ptr<InstanceLock> InstanceLock::acquire(const std::filesystem::path& folder, std::string& why, bool& heldElsewhere) {
    heldElsewhere = false;
    std::error_code ec;
    // An error here is left to the open below, which then fails and fills in why.
    std::filesystem::create_directories(folder, ec);
    std::string file = (folder / FILE_NAME).string();
    // never through a link, never blocking on something that is no file
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644);
    // flock works on a read-only descriptor too, so an existing file that may not be written can
    // still carry the lock.
    if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        why = file + " cannot be made: " + std::strerror(errno);
        return nullptr;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = file + " is not a regular file";
        return nullptr;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because close may overwrite errno.
        int e = errno;
        ::close(fd);
        heldElsewhere = e == EWOULDBLOCK;
        why = heldElsewhere ? "another instance is using it" : file + " cannot be locked: " + std::strerror(e);
        return nullptr;
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

InstanceLock::~InstanceLock() { ::close(_fd); }

}  // namespace rt
