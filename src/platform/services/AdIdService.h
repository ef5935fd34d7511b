#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/services/Files.h"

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

// Test double: the test sets the answers; a request completes later on the loop (automatically
// unless autoComplete is false, then with complete()).
class ScriptedAdIdService : public AdIdService {
public:
    ~ScriptedAdIdService() override { *_alive = false; }
    void initialise() override { ++initialiseCalls; }
    bool isSupported() const override { return supported; }
    std::string version() const override { return versionText; }
    void requestIdentifier() override;
    void complete();

    bool supported = true;
    std::string versionText = "1.0";
    std::string identifierAnswer = "6f1c2e3d-4b5a-4978-8c9d-0e1f2a3b4c5d";
    bool limitAdTrackingAnswer = false;
    bool autoComplete = true;
    int initialiseCalls = 0;
    int requests = 0;

private:
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace rt
