/*
 * Gives each policy test a fresh runtime, a reset policy singleton and an environment made of test
 * doubles: a fake HTTP client whose requests are answered by index, a link opener that records,
 * and files in a temporary folder. SetUp installs this environment last, so views must be created
 * after it. Derived classes release their views before calling TearDown here, which resets the
 * runtime and then deletes the folder.
 */
#pragma once
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/Reset.h"
#include "runtime/ClipLibrary.h"
#include "runtime/Log.h"
#include "runtime/Runtime.h"
#include "runtime/TextField.h"
#include "platform/Files.h"
#include "platform/LinkOpener.h"
#include "privacy/ConsentServices.h"
#include "privacy/PrivacyPolicy.h"
#include "support/FakeHttp.h"
#include "support/RecordingLinkOpener.h"

namespace fs = std::filesystem;

class PolicyFixture : public ::testing::Test {
protected:
    void SetUp() override {
        rt::Runtime::reset();
        // Without an engine the fixed-width measure applies, so line counts and sizes do not
        // depend on fonts.
        rt::TextEngine::setCurrent(nullptr);
        auto& lib = rt::ClipLibrary::instance();
        lib.reset();
        lib.setArtFolder(std::string(CUPCAKE_SOURCE_DIR) + "/assets/art");
        lib.load(std::string(CUPCAKE_SOURCE_DIR) + "/assets/library/privacy.json");
        lib.load(std::string(CUPCAKE_SOURCE_DIR) + "/assets/library/privacy_policy.json");
        // A stop on each frame keeps the clip where it is while ticks run; only gotoAndStop moves
        // it.
        lib.loadText(R"({"symbols": {"TestScreen": {"frames": 3, "stop": [1, 2, 3]}}})", "test.json");
        privacy::PrivacyPolicy::reset();
        http = std::make_shared<FakeHttp>(false);
        http->strictAnswers = true;
        privacy::PrivacyEnv env;
        env.consentBaseUrl = "https://consent.example/";
        env.http = http;
        env.applicationId = "com.frostlane.cupcakes";
        // The process id and the test name keep test processes that run side by side out of each
        // other's files.
        tmp = fs::temp_directory_path() /
              ("privacy-policy-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was cut short may have left a folder of the same name, and a cached policy in
        // it would change the result.
        fs::remove_all(tmp);
        fs::create_directories(tmp);
        files = std::make_shared<rt::Files>(rt::FolderRoots::under(tmp));
        links = std::make_shared<rt::RecordingLinkOpener>();
        env.files = files;
        env.links = links;
        privacy::setPrivacyEnv(env);
    }
    void TearDown() override {
        rt::resetAll();
        fs::remove_all(tmp);
    }

    rt::Stage& stage() { return *rt::Runtime::instance().stage(); }
    void tick(int n = 1) { rt::Runtime::instance().runTicks(n); }

    // Down (and up) on the centre of an object's stage bounds.
    void press(const rt::DisplayObject& o, bool release = true) {
        // Stage bounds include the scales and positions of the parents, so a button inside a
        // scaled bar is still hit in its middle.
        rt::Rect b = o.getBounds(nullptr);
        stage().pointerDown(b.x + b.width / 2, b.y + b.height / 2);
        if (release) stage().pointerUp(b.x + b.width / 2, b.y + b.height / 2);
    }

    std::optional<std::string> readFile(const std::string& name) { return files->readText(rt::Folder::App, name); }
    void writeFile(const std::string& name, const std::string& text) {
        ASSERT_TRUE(files->writeText(rt::Folder::App, name, text).ok);
    }

    std::shared_ptr<FakeHttp> http;
    std::shared_ptr<rt::Files> files;
    std::shared_ptr<rt::RecordingLinkOpener> links;
    fs::path tmp;
    rt::LogCapture logs;
};

// A page of the service's kind: head, body, paragraphs, a link; long enough to count.
inline std::string samplePage(int paragraphs = 40, bool withBody = true) {
    std::string body;
    // Forty paragraphs make about 3,300 characters; a page of 2,999 still counts as too short.
    for (int i = 0; i < paragraphs; ++i)
        body += "<p>Paragraph " + std::to_string(i) +
                " tells what the game keeps and why, in plain words for parents.</p>\n";
    body += "<p>Write to <a href=\"https://www.frostlane.example/privacy\">our privacy desk</a>.</p>\n";
    if (!withBody) return body;
    return "<html><head><title>Policy</title></head><body>" + body + "</body></html>";
}
