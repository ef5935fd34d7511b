#pragma once
#include <memory>
#include <string>

#include "platform/Files.h"

#include "platform/native/AdIdService.h"

namespace rt {

// The desktop: a random v4 UUID kept in the app folder ("advertising-id.txt"), the flag a setting.
class DesktopAdIdService : public AdIdService {
public:
    DesktopAdIdService(const Files& files, bool limitAdTracking) : _files(files), _limit(limitAdTracking) {}
    ~DesktopAdIdService() override;
    void initialise() override { _initialised = true; }
    bool isSupported() const override { return true; }
    std::string version() const override { return "desktop-1.0"; }
    void requestIdentifier() override;
    // The kept identifier, made and stored on first use.
    std::string identifier();

    static constexpr const char* FILE_NAME = "advertising-id.txt";

private:
    const Files& _files;
    bool _limit;
    bool _initialised = false;
    std::string _id;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace rt
