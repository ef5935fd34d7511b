#pragma once
#include <memory>
#include <string>

#include "platform/native/AdIdService.h"

namespace rt {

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
