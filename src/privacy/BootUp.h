#pragma once
#include <memory>
#include <optional>
#include <string>

#include "runtime/MovieClip.h"
#include "privacy/ConsentServices.h"

namespace privacy {

// The game's one entry to the consent framework: reads the advertising identifier, starts the
// privacy controller over the game's root, ends the consent step and answers consent questions.
class BootUp : public rt::MovieClip {
public:
    static constexpr const char* CONSENT_ACQUIRE = "CONSENT_ACQUIRE";
    static constexpr int STAGE_WIDTH = 1280;
    static constexpr int STAGE_HEIGHT = 768;

    // Fails with "Instantiate with init() first" unless called by init().
    BootUp();
    ~BootUp() override;

    static std::shared_ptr<BootUp> init();
    // Fails with "Call init method first" before init().
    static BootUp& instance();
    static bool exists();
    // Forgets the singleton (tests).
    static void reset();

    bool isInit() const { return _isInit; }
    bool isIBA() const { return _IBA; }
    bool isCoppa() const;
    bool isCoppaEU() const;
    std::string getContentRating() const;
    const std::optional<std::string>& advertiserId() const { return _advertiserId; }

    // Adds a new settings widget to the holder at its origin.
    void addConfigBtn(rt::DisplayObjectContainer& holder);

    // The end of the consent step: each return of the popup flow to the game, and the start.
    void endConsentStep();

    const rt::PropTable& properties() const override;
    std::string className() const override { return "BootUp"; }

private:
    void onIdentifier(const AdvertisingId& id);
    void start();
    void onDescriptionArrived();
    void dumpValues() const;
    std::shared_ptr<rt::MovieClip> barContent() const;

    bool _isInit = false;
    bool _IBA = true;
    std::optional<std::string> _advertiserId;
    bool _trackingEnabled = false;
    bool _bootUpStarted = true;
    bool _idArrived = false;
    rt::ListenerHandle _tickHandle;
};

}  // namespace privacy
