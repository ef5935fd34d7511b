#pragma once
#include <string>

namespace privacy {

// The application identifier and the OS code that the description request sends.
class PlatformPrivacy {
public:
    // From the configured environment; logs one line.
    PlatformPrivacy();
    PlatformPrivacy(const std::string& platformVersion, const std::string* applicationId,
                    const std::string& runtimeKind);

    const std::string& platformOS() const { return _platformOS; }
    const std::string& applicationID() const { return _applicationID; }
    bool mobile() const { return _mobile; }

private:
    void init(const std::string& platformVersion, const std::string* applicationId, const std::string& runtimeKind);
    std::string _platformOS;
    std::string _applicationID = "none";
    bool _mobile = true;
};

}  // namespace privacy
