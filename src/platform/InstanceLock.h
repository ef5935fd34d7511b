#pragma once
#include <filesystem>
#include <memory>
#include <string>

namespace rt {

// One writer per data folder: held on a file in the folder for as long as the object lives. The
// system lets go of it when the process ends in any way, so a killed run leaves no stale lock.
class InstanceLock {
public:
    static constexpr const char* FILE_NAME = "instance.lock";

    // The lock on folder/FILE_NAME, or none with why set: another process holds it, or the file
    // cannot be made (then nothing stops a second writer, and why says so).
    static std::unique_ptr<InstanceLock> acquire(const std::filesystem::path& folder, std::string& why, bool& heldElsewhere);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

private:
    explicit InstanceLock(int fd) : _fd(fd) {}
    int _fd;
};

}  // namespace rt
