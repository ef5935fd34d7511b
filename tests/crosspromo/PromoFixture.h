/*
 * Gives the promotion tests a base that can stop and restart the client inside a single test.
 * Picture loads stay open until the test answers them, the JSON helpers build server answers, and
 * all doubles reach the client through one environment object. launch() replaces the doubles but
 * keeps the folder, so the next run finds whatever was written to disk. Set the consent fields
 * before startClient(), because the first request goes out during that call.
 */
#pragma once
// The promotion client on doubles: scripted HTTP and pictures, real files and stores in a temp folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "crosspromo/KelVantor.h"
#include "crosspromo/PromoEnv.h"
#include "crosspromo/extension/KelvantorPlugin.h"
#include "platform/Files.h"
#include "platform/KeyValueStore.h"
#include "platform/LinkOpener.h"
#include "support/FakeConsentView.h"
#include "support/RecordingLinkOpener.h"
#include "platform/NetworkMonitor.h"
#include "runtime/Log.h"
#include "runtime/Loop.h"
#include "runtime/Runtime.h"
#include "support/FakeHttpClient.h"
#include "support/ScriptedExtensions.h"

namespace promotest {

namespace fs = std::filesystem;
using nlohmann::json;

// Picture loads answer when the test says so; decodes of bytes answer on the next loop turn, with
// a picture unless the bytes begin with "BAD".
class FakePictures : public crosspromo::PromoPictures {
public:
    struct Load {
        Id id;
        std::string url;
        rt::PictureCallback done;
        bool closed = false;
        rt::PictureFit fit;
    };
    Id load(const std::string& url, rt::PictureFit fit, rt::PictureCallback done) override {
        // The counter is raised before use, so the first id is 1 and 0 is never handed out. Loads
        // and decodes share it, so close() can look through both lists with one id.
        loads.push_back({++_next, url, std::move(done), false, fit});
        return _next;
    }
    Id decode(std::vector<uint8_t> bytes, rt::PictureFit fit, rt::PictureCallback done) override {
        Id id = ++_next;
        ++decodes;
        decodeFits.push_back(fit);
        open.push_back(id);
        // The task may run after launch() has replaced this object. An expired pointer tells it
        // not to touch `this`.
        std::weak_ptr<bool> alive = _alive;
        rt::postToLoop([this, alive, id, bytes = std::move(bytes), done = std::move(done)] {
            // The alive check has to come first, since looking into `open` already reads a member.
            // An id missing from `open` was closed in the meantime, and its callback is never
            // called.
            if (!alive.lock() || std::find(open.begin(), open.end(), id) == open.end()) return;
            std::erase(open, id);
            bool bad = bytes.size() >= 3 && bytes[0] == 'B' && bytes[1] == 'A' && bytes[2] == 'D';
            done(bad ? rt::PictureResult{false, {}, "not a picture"} : rt::PictureResult{true, picture(), ""});
        });
        return id;
    }
    void close(Id id) override {
        std::erase(open, id);
        // Entries are marked and not erased, because finish() and refuse() address loads by index.
        for (auto& l : loads)
            if (l.id == id) l.closed = true;
    }
    static rt::Picture picture(int w = 4, int h = 4) {
        rt::Picture p;
        p.width = w, p.height = h;
        p.rgba.assign(size_t(w * h * 4), 200);
        return p;
    }
    void finish(size_t i, bool ok = true) {
        auto& l = loads.at(i);
        if (l.closed) return;
        // Marked before the callback runs, so a second finish() or a refuse() of the same load
        // answers nothing.
        l.closed = true;
        l.done(ok ? rt::PictureResult{true, picture(), ""} : rt::PictureResult{false, {}, "refused"});
    }
    // The picture came and the loader refused it (a bound, a GIF).
    void refuse(size_t i) {
        auto& l = loads.at(i);
        if (l.closed) return;
        l.closed = true;
        l.done(rt::PictureResult{false, {}, "refused: a GIF", true});
    }
    size_t openLoads() const {
        size_t n = 0;
        for (auto& l : loads) n += !l.closed;
        return n;
    }
    std::vector<Load> loads;
    std::vector<Id> open;
    int decodes = 0;
    std::vector<rt::PictureFit> decodeFits;

private:
    Id _next = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

constexpr const char* BASE = "https://promo.example.test/";
constexpr const char* KEY = "0123456789abcdef0123456789abcdef";
constexpr const char* ADV = "6f1c2a44-7d0e-4f7b-9a51-2c0e8b7d1f30";

// The client's reports write the pair with the campaign first: game(501, 101) shows up as 501_101.
inline json game(int campaign, int id, const std::string& version = "20250101", int featured = 0,
                 const std::string& title = "") {
    return {{"campaign_id", campaign},
            {"id_game", id},
            {"title", title.empty() ? "Game " + std::to_string(id) : title},
            {"icon_url", std::string(BASE) + "images/uploads/icon_" + std::to_string(id) + ".png"},
            {"icon_last_update", version},
            {"market_url", "https://play.google.com/store/apps/details?id=com.frostlane.g" + std::to_string(id)},
            {"priority", 1},
            {"featured", featured}};
}

// A negative total means the number of games. Passing 0 with a filled list is allowed, to see
// which of the two the client obeys.
inline json moreList(const std::vector<json>& games, int total = -1) {
    return {{"total", total < 0 ? int(games.size()) : total}, {"games", games}};
}

inline json authAnswer(const json& more, int master = 1001) {
    return {{"success", true},      {"master_id", master},          {"banners", {{"total", 0}, {"games", json::array()}}},
            {"moreapps", more},     {"image_h", "banner_bg_h.png"}, {"image_v", "banner_bg_v.png"}};
}

struct Promo : ::testing::Test {
    fs::path dir;
    std::shared_ptr<FakeHttpClient> http;
    std::shared_ptr<FakePictures> pics;
    std::shared_ptr<rt::ScriptedExtensions> ext;
    std::shared_ptr<rt::RecordingLinkOpener> links;
    std::shared_ptr<rt::NetworkMonitor> net;
    std::shared_ptr<rt::Files> files;
    std::shared_ptr<rt::Stores> stores;
    bool iba = false;
    std::optional<std::string> adv;
    // The consent values the client reads: the two fields above, from an answer unless a test says not.
    struct FixtureConsent : rt::FakeConsentView {
        // Points back to the fixture, so a change to iba or adv is seen at the next call without
        // another applyEnv().
        const Promo* f = nullptr;
        bool isIBA() const override { return f->iba; }
        std::optional<std::string> advertiserId() const override { return f->adv; }
    };
    std::shared_ptr<FixtureConsent> consent = [this] {
        auto c = std::make_shared<FixtureConsent>();
        c->f = this;
        return c;
    }();

    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/crosspromo-test-XXXXXX";
        dir = mkdtemp(tmpl);
        launch();
    }
    void TearDown() override {
        // The client goes first, while its environment and the runtime still exist. The folder
        // goes last, after the stores over it have been released.
        crosspromo::KelVantor::reset();
        crosspromo::KelVantor::viewFactory = nullptr;
        crosspromo::setPromoEnv({});
        stores.reset();
        rt::Runtime::reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // A fresh process on the same folders.
    void launch() {
        // Same order as in TearDown(). The fields iba, adv, consent and dir are left alone, so a
        // test that wants another user in the next run must change them itself.
        crosspromo::KelVantor::reset();
        crosspromo::setPromoEnv({});
        stores.reset();
        rt::Runtime::reset();
        http = std::make_shared<FakeHttpClient>();
        pics = std::make_shared<FakePictures>();
        ext = std::make_shared<rt::ScriptedExtensions>();
        ext->defaultAnswers = {{"isSupported", rt::Value(true)},
                               {"version", rt::Value("2.1")},
                               {"implementation", rt::Value("desktop")},
                               {"deviceUniqueId", rt::Value("unique-1")},
                               {"addEventListener", rt::Value()}};
        links = std::make_shared<rt::RecordingLinkOpener>();
        net = std::make_shared<rt::NetworkMonitor>(1e12, [] { return std::string("net"); }, false);
        files = std::make_shared<rt::Files>(rt::FolderRoots::under(dir));
        stores = std::make_shared<rt::Stores>(dir / "app");
        applyEnv();
    }
    // Replaces the whole environment. Call it again after swapping a member such as files or
    // stores, or the client keeps the old pointers; a value set directly on the live environment
    // is lost.
    void applyEnv() {
        crosspromo::PromoEnv env;
        env.baseUrl = BASE;
        env.http = http;
        env.files = files;
        env.stores = stores;
        env.pictures = pics;
        env.network = net;
        env.links = links;
        env.extensions = ext;
        env.consent = consent;
        crosspromo::setPromoEnv(env);
    }
    void adult() { iba = true, adv = ADV; }
    void startClient() { crosspromo::KelVantor::initWithData(KEY); }
    void ticks(int n) { rt::Runtime::instance().runTicks(n); }
    void ms(double t) { rt::Runtime::instance().advanceMs(t); }
    void networkChange() {
        net->raise();
        net->poll();
    }
    // Answers the newest getAuth request. The assert leaves only this helper, so after a missing
    // request the failure is recorded but the test goes on.
    void answerAuth(const json& more, int master = 1001) {
        int i = http->last("getAuth");
        ASSERT_GE(i, 0);
        http->answer(size_t(i), authAnswer(more, master).dump());
    }
    std::string readPrefixed(rt::Folder f, const std::string& name) const { return files->readText(f, name).value_or("<none>"); }
};

}  // namespace promotest
