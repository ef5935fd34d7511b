#include "app/App.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>

#include "app/AppSettings.h"
#include "app/CommandLine.h"
#include "app/LogHistory.h"
#include "app/PlaceholderScene.h"
#include "app/PlayScript.h"
#include "app/ServiceRoot.h"
#include "runtime/Assets.h"
#include "runtime/ClipLibrary.h"
#include "runtime/Log.h"
#include "runtime/Reset.h"
#include "runtime/Runtime.h"
#include "runtime/Sound.h"
#include "runtime/TextField.h"
#include "backend/sdl/Backend.h"
#include "platform/Host.h"
#include "platform/Platform.h"
#include "platform/InstanceLock.h"
#include "crosspromo/KelVantor.h"
#include "crosspromo/PromoEnv.h"
#include "ads/AdsEnv.h"
#include "game/GameEnv.h"
#include "gate/ParentGate.h"
#include "game/LevelStore.h"
#include "localization/LocKELVANTOR.h"
#include "localization/LocPlatform.h"
#include "privacy/ConsentServices.h"
#include "privacy/PrivacyPolicy.h"
#include "services/AdId.h"
#include "services/LeaveRateEnv.h"
#include "backend/sdl/SdlPictureCodec.h"

namespace fs = std::filesystem;

namespace app {

namespace {

constexpr const char* TAG = "[cupcake] ";

// When the run began, for the start-up measurement.
std::chrono::steady_clock::time_point startedAt;

void say(const std::string& line) { rt::log(TAG + line); }

// A headless run starts no outside program: each link it would open is one debug line.
class HeadlessLinkOpener : public rt::LinkOpener {
protected:
    bool launch(const std::string& url) override {
        say("link not opened in a headless run: " + url);
        return true;
    }
};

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

// The picture of the screen the stage is shown on.
std::string writeScreenshot(const std::string& file) {
    fs::path p(file);
    std::error_code ec;
    if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
    const auto& stage = *rt::Runtime::instance().stage();
    int w = stage.screenWidth > 0 ? int(stage.screenWidth) : int(stage.stageWidth);
    int h = stage.screenHeight > 0 ? int(stage.screenHeight) : int(stage.stageHeight);
    if (!rt::sdl::renderStageToPng(stage, rt::assetPath("art"), file, w, h))
        return "could not write the screenshot " + file;
    return "";
}

// The longest tick of a headless run, for checks of the loop's smoothness from outside.
class TickReport {
public:
    explicit TickReport(bool on) : _on(on) {
        if (!_on) return;
        auto& rt = rt::Runtime::instance();
        _chained = rt.onTick;
        rt.onTick = [this] {
            auto& r = rt::Runtime::instance();
            if (r.lastTickWorkMs() > _longestMs) _longestMs = r.lastTickWorkMs(), _at = r.tickCount();
            if (_chained) _chained();
        };
    }
    ~TickReport() {
        if (!_on) return;
        rt::Runtime::instance().onTick = _chained;
        char ms[32];
        std::snprintf(ms, sizeof ms, "%.1f", _longestMs);
        say("longest tick: " + std::string(ms) + " ms (tick " + std::to_string(_at) + " of " +
            std::to_string(rt::Runtime::instance().tickCount()) + ")");
    }

private:
    bool _on;
    std::function<void()> _chained;
    double _longestMs = 0;
    uint64_t _at = 0;
};

int runHeadless(const AppOptions& o, const Script& script, const LogHistory& history) {
    auto& rt = rt::Runtime::instance();
    // Network answers take real time; the clock may not run ahead of them.
    rt.setRealTimePacing(true);
    TickReport ticks(o.tickReport);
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
void wireSubsystems(const AppSettings& settings, const std::shared_ptr<gate::ParentGate>& parentGate) {
    auto& p = rt::platform();
    privacy::PrivacyEnv env;
    env.consentBaseUrl = settings.consentBaseUrl;
    env.store = privacy::consentStoreOn(p.stores->open("kelEU"));
    env.http = p.http;
    // each kind of answer has its own body limit; a longer one fails its request
    env.bodyLimits = privacy::ConsentBodyLimits{};
    env.platformVersion = p.device->platformVersion;
    env.applicationId = settings.applicationId;
    env.files = p.files;
    env.links = p.links;
    // Listen first: without an identifier service the answer comes inside AdId::init().
    env.readAdvertisingId = [](privacy::AdvertisingIdDone done) {
        auto handle = std::make_shared<rt::ListenerHandle>();
        *handle = services::AdId::addEventListener(services::AdId::IDFA_RECEIVED,
                                                   [handle, done = std::move(done)](rt::Event&) {
                                                       handle->remove();
                                                       const services::AdId& id = services::AdId::instance();
                                                       done({id.id(), id.trackingEnabled()});
                                                   });
        services::AdId::init();
    };
    privacy::setPrivacyEnv(env);
    services::AdId::setNativeService(p.adId);
    game::GameEnv gameEnv;
    gameEnv.levelStore = std::make_shared<game::StoresLevelStore>(p.stores);
    gameEnv.parentGate = parentGate;
    game::setGameEnv(gameEnv);
    crosspromo::PromoEnv promo;
    promo.baseUrl = settings.promotionBaseUrl;
    promo.http = p.http;
    promo.files = p.files;
    promo.stores = p.stores;
    promo.pictures = crosspromo::promoPicturesOn(p.pictures);
    promo.network = p.network;
    promo.links = p.links;
    promo.extensions = p.extensions;
    crosspromo::setPromoEnv(std::move(promo));
    ads::AdsEnv adsEnv;
    adsEnv.service = p.ads;
    adsEnv.device = p.device;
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
    // The overlay shows the promotion banner inside itself while a panel is up.
    leave.showPromotionBanner = [](const services::PromotionBannerArgs& a, rt::DisplayObjectContainer& overlay) {
        auto box = std::static_pointer_cast<rt::DisplayObjectContainer>(overlay.shared_from_this());
        crosspromo::KelVantor::show(a.type, a.x, a.y, a.width, a.height, box, a.containerX, a.containerY,
                                    a.containerWidth, a.containerHeight, a.thumbSize);
    };
    services::setLeaveRateEnv(std::move(leave));

    // The services themselves are built when the game's start-up reaches each of them.
    ServiceSettings services;
    services.adUnits = settings.adUnits;
    services.gameKey = settings.gameKey;
    installServiceRoot(std::move(services));
}

// Lets the stores reach the disk, then drops all process-wide state, the latest made first: the
// subsystems, the display tree and loop, the platform, sound and text.
void shutDown() {
    if (auto& stores = rt::platform().stores) stores->flushAll(rt::Stores::EXIT_WAIT_MS);
    rt::flushLogDrops();
    rt::resetAll();
}

// One writer per data folder: a second instance would save its level over the first one's.
// False when another instance holds the folder; the lock is kept in `lock` until the very end.
bool lockDataFolder(const std::string& dataDir, const std::string& applicationId, std::unique_ptr<rt::InstanceLock>& lock) {
    fs::path app = rt::host::folders(applicationId, dataDir).app;
    std::string shown = dataDir.empty() ? app.string() : dataDir;
    std::string why;
    bool held = false;
    lock = rt::InstanceLock::acquire(app, why, held);
    if (held) {
        say("the data folder " + shown + " is in use by another instance of the game; close that one first");
        return false;
    }
    if (!lock) say("the data folder " + shown + " cannot be locked (" + why + "); played on without the lock");
    return true;
}

// What start-up leaves for the loop.
struct Prepared {
    AppOptions options;
    Script script;
    std::string applicationId, dataDir;
    std::weak_ptr<rt::SoundSystem> sound;  // owned by the runtime, which shut-down empties
};

// Everything up to the loop; the exit code when the run ends there. hostOwnsLoop: the host's
// system drives the app a frame at a time, and runs a play script without --headless.
std::optional<int> prepare(const std::vector<std::string>& args, bool hostOwnsLoop,
                           std::unique_ptr<rt::host::Services>& hostServices, std::unique_ptr<rt::InstanceLock>& lock,
                           Prepared& out) {
    CommandLineResult cl = parseCommandLine(args, hostOwnsLoop);
    if (!cl.ok()) {
        say(cl.error);
        return EXIT_BAD_START;
    }
    out.options = cl.options;
    const AppOptions& o = out.options;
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
    if (!o.script.empty()) {
        ScriptParse sp = loadScriptFile(o.script);
        if (!sp.ok()) {
            say(sp.error);
            return EXIT_BAD_START;
        }
        out.script = std::move(sp.script);
    }

    AppSettingsResult settings;
    if (o.settingsFile.empty()) {
        settings.settings = AppSettings::defaults();
        settings.errors = validateAppSettings(settings.settings);
    } else {
        settings = loadAppSettingsFile(o.settingsFile);
    }
    if (!settings.ok()) {
        for (auto& e : settings.errors) say(e);
        return EXIT_BAD_START;
    }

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

    if (!lockDataFolder(dataDir, settings.settings.applicationId, lock)) return EXIT_BAD_START;

    rt::host::ServiceOptions host;
    host.applicationId = settings.settings.applicationId;
    host.dataDir = dataDir;
    // The folder is ours now: the host may open its stores while the library loads.
    rt::host::openAhead(host);
    if (!loadLibrary()) return EXIT_BAD_START;

    uint64_t seed = o.seed ? *o.seed : (uint64_t(std::random_device{}()) << 32) ^ std::random_device{}();
    say("random seed " + std::to_string(seed));

    // Made in the order they build on each other (text and sound, the platform, the runtime whose
    // tree uses them all, the subsystems), as shut-down drops them in the reverse order.
    rt::TextEngine::setCurrent(rt::sdl::makeTextEngine(rt::assetPath("fonts")));
    std::shared_ptr<rt::SoundSystem> sound;
    if (!o.headless) sound = rt::sdl::makeSoundSystem(rt::assetPath("sounds"));
    rt::SoundSystem::setCurrent(sound);
    out.sound = sound;
    out.applicationId = settings.settings.applicationId;
    out.dataDir = dataDir;

    host.pictureCodec = rt::sdl::makePictureCodec();
    // One opener for every service, chosen before any of them keeps it: a headless run's never
    // starts an outside program, and every way out waits behind the grown-ups' gate.
    std::shared_ptr<rt::LinkOpener> outside;
    if (o.headless) outside = std::make_shared<HeadlessLinkOpener>();
    else outside = rt::host::linkOpener();
    auto parentGate = gate::ParentGate::create();
    host.links = std::make_shared<gate::GatedLinkOpener>(outside, parentGate);
    host.appStoreId = settings.settings.iosStoreId;
    hostServices = rt::host::installServices(*settings.settings.host, host);
    rt::Runtime::instance().setRandom(std::make_unique<rt::SeededRandom>(seed));
    if (o.headless) {
        // The phone's screen: the stage is stretched to it, and the services measure it.
        auto& stage = *rt::Runtime::instance().stage();
        stage.screenWidth = stage.fullScreenWidth = o.screenWidth;
        stage.screenHeight = stage.fullScreenHeight = o.screenHeight;
        if (auto& device = rt::platform().device) device->screenWidthPx = o.screenWidth, device->screenHeightPx = o.screenHeight;
    }
    wireSubsystems(settings.settings, parentGate);

    createRoot();
    return std::nullopt;
}

int start(const std::vector<std::string>& args, LogHistory& history, std::unique_ptr<rt::host::Services>& hostServices,
          std::unique_ptr<rt::InstanceLock>& lock) {
    Prepared run;
    if (auto code = prepare(args, false, hostServices, lock, run)) return *code;
    if (run.options.headless) return runHeadless(run.options, run.script, history);
    rt::sdl::WindowOptions w;
    w.artDir = rt::assetPath("art");
    w.rasterCacheDir = (rt::host::folders(run.applicationId, run.dataDir).app / "rasters").string();
#ifdef CUPCAKE_SHIPPED_RASTERS
    w.shippedRasterDir = CUPCAKE_SHIPPED_RASTERS;
#endif
    // The sound device opens once the first frame is on screen. A measured start-up ends there,
    // as closing the window would end it.
    const char* measure = std::getenv("CUPCAKE_FIRST_FRAME_EXIT");
    w.onPresented = [first = true, measured = measure && *measure && std::string(measure) != "0",
                     weakSound = run.sound]() mutable {
        if (!first) return;
        first = false;
        if (measured) {
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - startedAt).count();
            char text[32];
            std::snprintf(text, sizeof text, "%.1f", ms);
            say(std::string("first frame presented after ") + text + " ms");
            rt::Runtime::instance().exit(EXIT_OK);
        } else if (auto s = weakSound.lock()) {
            rt::sdl::openSound(*s);
        }
    };
    return rt::sdl::runWindowed(w);
}

}  // namespace

int runApp(const std::vector<std::string>& args) {
    startedAt = std::chrono::steady_clock::now();
    LogHistory history;
    // Outlives the platform's services, which draw through what it holds.
    std::unique_ptr<rt::host::Services> hostServices;
    // held until the stores have had their last flush
    std::unique_ptr<rt::InstanceLock> lock;
    int code;
    try {
        code = start(args, history, hostServices, lock);
    } catch (const std::exception& e) {
        say(std::string("stopped by an error: ") + e.what());
        code = EXIT_INTERNAL;
    }
    shutDown();
    return code;
}

// ---------------------------------------------------------------- a host that owns no loop

struct HostedApp::State {
    LogHistory history;
    // Outlives the platform's services, which draw through what it holds.
    std::unique_ptr<rt::host::Services> hostServices;
    // held until the stores have had their last flush
    std::unique_ptr<rt::InstanceLock> lock;
    ScriptReports reports;
    Prepared run;
    std::unique_ptr<rt::sdl::LoopTurn> loop;
    std::unique_ptr<ScriptRunner> runner;
    bool scripting = false, ended = false, paced = false;
    double realAnchor = 0, virtAnchor = 0;
    int code = EXIT_OK;
};

namespace {
double realMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

std::unique_ptr<HostedApp> HostedApp::start(const std::vector<std::string>& args, ScriptReports reports,
                                             int& exitCode) {
    std::unique_ptr<HostedApp> app(new HostedApp);
    app->_s = std::make_unique<State>();
    State& s = *app->_s;
    s.reports = std::move(reports);
    try {
        if (auto code = prepare(args, true, s.hostServices, s.lock, s.run)) {
            exitCode = *code;
            return nullptr;
        }
        rt::sdl::WindowOptions w;
        w.artDir = rt::assetPath("art");
        s.loop = rt::sdl::LoopTurn::open(w);
        if (!s.loop) {
            exitCode = EXIT_INTERNAL;
            return nullptr;
        }
    } catch (const std::exception& e) {
        say(std::string("stopped by an error: ") + e.what());
        exitCode = EXIT_INTERNAL;
        return nullptr;
    }
    if (!s.run.options.script.empty()) {
        s.runner = std::make_unique<ScriptRunner>(&s.history, [&s](const std::string& file) {
            std::string why = writeScreenshot(file);
            if (why.empty() && s.reports.screenshotWritten) s.reports.screenshotWritten(file);
            return why;
        });
        s.runner->start(s.run.script);
        s.scripting = true;
        s.loop->setDriveClock(false);
    }
    exitCode = EXIT_OK;
    return app;
}

HostedApp::~HostedApp() {
    if (!_s) return;
    _s->loop.reset();
    shutDown();
}

bool HostedApp::frame(double budgetMs) {
    State& s = *_s;
    if (s.ended) return false;
    auto& rt = rt::Runtime::instance();
    try {
        double until = realMs() + budgetMs;
        while (s.scripting) {
            // As a headless run paces itself: the clock may not run ahead of an awaited answer.
            if (rt.anyInFlight()) {
                if (!s.paced) s.paced = true, s.realAnchor = realMs(), s.virtAnchor = rt.now();
                if (rt.now() - s.virtAnchor > realMs() - s.realAnchor) break;
            } else {
                s.paced = false;
            }
            if (auto out = s.runner->step()) {
                std::string line = out->ok
                                       ? "script passed: " + std::to_string(s.run.script.commands.size()) + " commands"
                                       : out->message;
                say(line);
                s.scripting = false;
                if (!out->ok) s.code = EXIT_SCRIPT_FAILED;
                s.loop->setDriveClock(true);
                if (s.reports.scriptEnded) s.reports.scriptEnded(line);
                break;
            }
            if (realMs() >= until) break;
        }
        if (!s.loop->turn()) {
            s.ended = true;
            if (s.code == EXIT_OK) s.code = s.loop->exitCode();
        }
    } catch (const std::exception& e) {
        say(std::string("stopped by an error: ") + e.what());
        s.code = EXIT_INTERNAL;
        s.ended = true;
    }
    return !s.ended;
}

int HostedApp::exitCode() const { return _s->code; }

std::string HostedApp::read(const std::string& path, std::string& why) {
    auto v = ScriptRunner::readProperty(path, why);
    return v ? v->toText() : "";
}

}  // namespace app
