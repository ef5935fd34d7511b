#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/Files.h"

namespace rt {

// The phone's advertising-identifier service. The completion arrives later on the loop.
class AdIdService {
public:
    virtual ~AdIdService() = default;
    virtual void initialise() = 0;
    virtual bool isSupported() const = 0;
    virtual std::string version() const = 0;
    virtual void requestIdentifier() = 0;
    // identifier, and the limit-ad-tracking flag (true: the user opted out of interest-based ads)
    std::function<void(const std::string& identifier, bool limitAdTracking)> onCompletion;
};

}  // namespace rt
