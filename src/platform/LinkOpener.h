#pragma once
#include <string>

namespace rt {

// Opens an external address in the browser or the store. Only http, https and the store schemes
// "market:" and "itms-apps:" are opened; anything else is refused with a log line.
class LinkOpener {
public:
    virtual ~LinkOpener() = default;
    // True when the address was handed to the system.
    bool open(const std::string& url);
    static bool isOpenable(const std::string& url);

protected:
    virtual bool launch(const std::string& url) = 0;
};

}  // namespace rt
