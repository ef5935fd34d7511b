#pragma once
#include <string>
#include <vector>

#include "platform/LinkOpener.h"

namespace rt {

// Test double: records what would have been opened.
class RecordingLinkOpener : public LinkOpener {
public:
    std::vector<std::string> opened;
    bool succeed = true;

protected:
    bool launch(const std::string& url) override {
        opened.push_back(url);
        return succeed;
    }
};

}  // namespace rt
