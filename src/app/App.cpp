#include "app/App.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <random>

#include "app/CommandLine.h"
#include "app/LogHistory.h"
#include "app/NativeOverlay.h"
#include "app/PlaceholderScene.h"
#include "app/PlayScript.h"
#include "runtime/Assets.h"
#include "runtime/ClipLibrary.h"
#include "runtime/Log.h"
#include "runtime/Runtime.h"
#include "runtime/Sound.h"
#include "runtime/TextField.h"
#include "platform/desktop/Backend.h"
#include "platform/Platform.h"
#include "platform/Settings.h"
#include "ads/AdMobAsV3.h"
#include "ads/AdsEnv.h"
#include "localization/LocKELVANTOR.h"
#include "localization/LocPlatform.h"
#include "privacy/BootUp.h"
#include "privacy/ConsentServices.h"
#include "privacy/PrivacyPolicy.h"
#include "services/AdId.h"
#include "services/LeaveRateEnv.h"
#include "platform/desktop/SdlPictureCodec.h"
#include "platform/desktop/DesktopServices.h"

namespace fs = std::filesystem;

namespace app {

namespace {

constexpr const char* TAG = "[cupcake] ";
constexpr int SCREENSHOT_WIDTH = 1280, SCREENSHOT_HEIGHT = 768;

void say(const std::string& line) { rt::log(TAG + line); }

bool hasLibraryFiles(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return false;
    for (auto& e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == ".json") return true;
    return false;
}

// The library and every subsystem's classes; false (with the reason logged) when the library is bad.
bool loadLibrary() {
    auto& lib = rt::ClipLibrary::instance();
    lib.setArtFolder(rt::assetPath("art"));
    registerSubsystemClasses();
    fs::path folder = rt::assetPath("library");
    try {
        if (hasLibraryFiles(folder)) lib.load(folder.string());
        lib.checkClasses();
    } catch (const rt::LibraryError& e) {
        say(e.what());
        return false;
    }
    return true;
}

void createRoot() {
    auto& lib = rt::ClipLibrary::instance();
    auto stage = rt::Runtime::instance().stage();
    if (lib.hasSymbol("GameRoot")) {
        auto root = lib.create("GameRoot");
        root->name = "root";
        stage->addChild(root);
    } else {
        say("no GameRoot in the clip library: showing the placeholder scene");
        stage->addChild(makePlaceholderScene(stage->stageWidth, stage->stageHeight));
    }
}

std::string writeScreenshot(const std::string& file) {
    fs::path p(file);
    std::error_code ec;
    if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
    if (!rt::sdl::renderStageToPng(*rt::Runtime::instance().stage(), rt::assetPath("art"), file, SCREENSHOT_WIDTH,
                                   SCREENSHOT_HEIGHT))
        return "could not write the screenshot " + file;
    return "";
}

int runHeadless(const AppOptions& o, const Script& script, const LogHistory& history) {
    auto& rt = rt::Runtime::instance();
    // Network answers take real time; the clock may not run ahead of them.
    rt.setRealTimePacing(true);
    if (!o.script.empty()) {
        ScriptRunner runner(&history, writeScreenshot);
        ScriptOutcome out = runner.run(script);
        if (!out.ok) {
            say(out.message);
            return EXIT_SCRIPT_FAILED;
        }
        say("script passed: " + std::to_string(script.commands.size()) + " commands");
    }
    if (o.frames) rt.runTicks(*o.frames);
    if (!o.screenshot.empty()) {
        std::string why = writeScreenshot(o.screenshot);
        if (!why.empty()) {
            say(why);
            return EXIT_SCRIPT_FAILED;
        }
    }
    // A script that saw the app exit has passed; a plain run ends the way the app chose.
    if (rt.exitRequested()) return o.script.empty() ? rt.exitCode() : EXIT_OK;
    // The run ends as closing the window would end it.
    rt.exiting();
    return EXIT_OK;
}

// Hands the subsystems the parts of the platform they use.
void wireSubsystems(const rt::Settings& settings) {
    auto& p = rt::platform();
    privacy::PrivacyEnv env;
    env.consentBaseUrl = settings.consentBaseUrl;
    env.store = privacy::consentStoreOn(p.stores->open("kelEU"));
    // each kind of answer has its own body limit; a longer one fails its request
    privacy::ConsentBodyLimits limits;
    env.http = privacy::consentHttpOn(*p.http, limits);
    env.platformVersion = p.device->platformVersion;
    env.applicationId = settings.applicationId;
    privacy::setPrivacyEnv(env);
    ads::AdsEnv adsEnv;
    adsEnv.service = p.ads;
    adsEnv.device = p.device;
    adsEnv.adUnits = settings.adUnits;
    adsEnv.testDeviceIds = settings.testDeviceIds;
    ads::setAdsEnv(std::move(adsEnv));
    localization::LocKELVANTOR::init(localization::StoreLocChoice::open(*p.stores), std::make_shared<localization::DevicePhoneLanguage>(*p.device));

    services::LeaveRateEnv leave;
    leave.rating = p.rating;
    leave.ads = p.ads;
    leave.manufacturer = p.device ? p.device->manufacturer : "";
    leave.iosStoreId = settings.iosStoreId;
    std::weak_ptr<rt::Stores> stores = p.stores;
    leave.flushStores = [stores] {
        if (auto s = stores.lock()) s->flushAll();
    };
    services::setLeaveRateEnv(std::move(leave));
}

// Lets the stores reach the disk and the tree go before the services it uses.
void shutDown() {
    auto& p = rt::platform();
    if (p.stores) p.stores->flushAll();
    rt::flushLogDrops();
    privacy::BootUp::reset();
    privacy::PrivacyPolicy::reset();
    services::AdId::reset();
    services::setLeaveRateEnv({});
    ads::setAdsEnv({});
    ads::AdMobAsV3::resetClassValues();
    localization::LocKELVANTOR::reset();
    rt::Runtime::reset();
    rt::resetPlatform();
    rt::SoundSystem::setCurrent(nullptr);
    rt::TextEngine::setCurrent(nullptr);
}

int start(const std::vector<std::string>& args, LogHistory& history, NativeOverlay& overlay) {
    CommandLineResult cl = parseCommandLine(args);
    if (!cl.ok()) {
        say(cl.error);
        return EXIT_BAD_START;
    }
    const AppOptions& o = cl.options;
    if (o.help) {
        std::fputs(usageText().c_str(), stdout);
        return EXIT_OK;
    }
    if (o.headless) {
        // Never a window or an audio device, whatever the environment says.
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
    }

    if (!o.assetsDir.empty()) {
        std::error_code ec;
        fs::path a = fs::absolute(o.assetsDir, ec);
        if (ec || !fs::is_directory(a)) {
            say("--assets " + o.assetsDir + " is not a folder");
            return EXIT_BAD_START;
        }
        rt::setAssetRoot(a.lexically_normal().string());
    }

    // Both must be files to read, or the run would pass on an empty script or a misleading error.
    for (auto [option, file] : {std::pair<const char*, const std::string*>{"--script", &o.script}, {"--settings", &o.settingsFile}}) {
        if (file->empty()) continue;
        std::string why = rt::unreadableFileReason(*file);
        if (!why.empty()) {
            say(std::string(option) + " " + *file + " " + why);
            return EXIT_BAD_START;
        }
    }

    // Read the script before anything starts, so a typo is reported at once.
    Script script;
    if (!o.script.empty()) {
        ScriptParse sp = loadScriptFile(o.script);
        if (!sp.ok()) {
            say(sp.error);
            return EXIT_BAD_START;
        }
        script = std::move(sp.script);
    }

    rt::SettingsResult settings;
    if (o.settingsFile.empty()) {
        settings.settings = rt::Settings::defaults();
        settings.errors = rt::validateSettings(settings.settings);
    } else {
        settings = rt::loadSettingsFile(o.settingsFile);
    }
    if (!settings.ok()) {
        for (auto& e : settings.errors) say(e);
        return EXIT_BAD_START;
    }

    if (!loadLibrary()) return EXIT_BAD_START;

    std::string dataDir;
    if (!o.dataDir.empty()) {
        std::error_code ec;
        fs::path d = fs::absolute(o.dataDir, ec);
        if (!ec) fs::create_directories(d, ec);
        if (ec || !fs::is_directory(d)) {
            say("--data-dir " + o.dataDir + " cannot be used as a folder");
            return EXIT_BAD_START;
        }
        dataDir = d.lexically_normal().string();
    }

    uint64_t seed = o.seed ? *o.seed : (uint64_t(std::random_device{}()) << 32) ^ std::random_device{}();
    auto& rt = rt::Runtime::instance();
    rt.setRandom(std::make_unique<rt::SeededRandom>(seed));
    say("random seed " + std::to_string(seed));

    rt::TextEngine::setCurrent(rt::sdl::makeTextEngine(rt::assetPath("fonts")));
    if (o.headless) rt::SoundSystem::setCurrent(nullptr);
    else rt::SoundSystem::setCurrent(rt::sdl::makeSoundSystem(rt::assetPath("sounds")));

    rt::DesktopOptions desktop;
    desktop.dataDir = dataDir;
    desktop.adPresenter = &overlay;
    desktop.ratingPresenter = &overlay;
    desktop.pictureCodec = rt::sdl::makePictureCodec();
    rt::installDesktopServices(settings.settings, desktop);
    wireSubsystems(settings.settings);

    createRoot();

    if (o.headless) return runHeadless(o, script, history);
    rt::sdl::WindowOptions w;
    w.artDir = rt::assetPath("art");
    return rt::sdl::runWindowed(w);
}

}  // namespace

int runApp(const std::vector<std::string>& args) {
    LogHistory history;
    // Outlives the services, which draw through it.
    NativeOverlay overlay;
    int code;
    try {
        code = start(args, history, overlay);
    } catch (const std::exception& e) {
        say(std::string("stopped by an error: ") + e.what());
        code = EXIT_INTERNAL;
    }
    shutDown();
    return code;
}

}  // namespace app
