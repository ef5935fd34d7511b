#pragma once
#include <functional>
#include <string>

namespace rt {

// Opens an external address in the browser or the store. Only http, https and the store schemes
// "market:" and "itms-apps:" are opened; anything else is refused with a log line.
class LinkOpener {
public:
    virtual ~LinkOpener() = default;
    // True when the address was handed on.
    bool open(const std::string& url);
    // onLeaving (a click report, muting the game) runs once the link has gone out, and only then:
    // never for a refused link, nor for one a grown-ups' gate holds back.
    bool open(const std::string& url, std::function<void()> onLeaving);
    static bool isOpenable(const std::string& url);

protected:
    virtual bool launch(const std::string& url) = 0;
    // Hands on a link that passed the rules; an opener that asks first may go out later.
    virtual bool leave(const std::string& url, std::function<void()> onLeaving);
};

}  // namespace rt
