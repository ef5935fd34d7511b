/*
 * Derives the OS code, application id and mobile flag from the environment or from explicit
 * arguments, and logs them once per construction. Both constructors go through init.
 */
#include "privacy/PlatformPrivacy.h"

#include "runtime/Log.h"
#include "privacy/ConsentServices.h"

namespace privacy {

PlatformPrivacy::PlatformPrivacy() {
    const auto& env = privacyEnv();
    init(env.platformVersion, env.applicationId ? &*env.applicationId : nullptr, env.runtimeKind);
}

PlatformPrivacy::PlatformPrivacy(const std::string& platformVersion, const std::string* applicationId,
                                 const std::string& runtimeKind) {
    init(platformVersion, applicationId, runtimeKind);
}

void PlatformPrivacy::init(const std::string& platformVersion, const std::string* applicationId,
                           const std::string& runtimeKind) {
    _platformOS = platformVersion.substr(0, 3);
    // A null or empty id leaves the default "none" in place.
    if (applicationId && !applicationId->empty()) _applicationID = *applicationId;
    // Whatever is not one of the three desktop codes counts as mobile, an empty version included;
    // "WIN 10" was cut to "WIN" above and so is desktop.
    _mobile = _platformOS.find("WIN") == std::string::npos && _platformOS.find("MAC") == std::string::npos &&
              _platformOS.find("LNX") == std::string::npos;
    rt::log("[Platform]   " + runtimeKind + ", " + (_mobile ? "MOBILE" : "DESKTOP") + ", " + _platformOS +
            ", APP_ID:" + _applicationID);
}

}  // namespace privacy
