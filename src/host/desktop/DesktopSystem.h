#pragma once
// What the desktop host reads from the system: the XDG folders, the kernel release and the
// locale, and xdg-open for links.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/LinkOpener.h"

namespace rt::desktop {

std::string envOr(const char* name, const std::string& fallback);
// $HOME, else the user's entry, else /tmp.
std::string homeDir();
// "LNX 6.1" from a kernel release such as "6.1.0-18-amd64".
std::string linuxPlatformVersion(const std::string& release);
// The locale's language as the runtime reports it (LC_ALL, LC_MESSAGES, LANG in that order).
std::string localeLanguage();
// XDG_DOCUMENTS_DIR of user-dirs.dirs, when it names a folder other than the home folder.
std::optional<std::filesystem::path> userDocumentsDir(const std::string& home);

// Links through xdg-open, started without a shell.
class XdgLinkOpener : public LinkOpener {
public:
    ~XdgLinkOpener() override;

protected:
    bool launch(const std::string& url) override;

private:
    void reap();
    std::vector<int> _children;
};

}  // namespace rt::desktop
