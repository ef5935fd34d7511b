/*
 * Gives every privacy test a fresh runtime, the privacy clips, a consent store in memory, a fake
 * transport and a root clip on the stage. The privacy classes are registered before the library
 * files that use them are loaded, and the singletons are reset before the new environment is set.
 * The test shares store and http with that environment, so it can plant records, read what was
 * saved and answer requests by hand.
 */
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/Reset.h"
#include "runtime/ClipLibrary.h"
#include "runtime/Log.h"
#include "runtime/Runtime.h"
#include "privacy/ConsentServices.h"
#include "privacy/CtrlEU.h"
#include "privacy/PrivacyRegistry.h"
#include "privacy/KelPicBase.h"
#include "privacy/KelPopup.h"
#include "privacy/PopupError.h"
#include "privacy/PrivacyPolicy.h"
#include "privacy/elements/KelEf.h"
#include "support/FakeHttp.h"


class PrivacyTest : public ::testing::Test {
protected:
    void SetUp() override {
        rt::Runtime::reset();
        auto& lib = rt::ClipLibrary::instance();
        lib.reset();
        lib.setArtFolder(std::string(CUPCAKE_SOURCE_DIR) + "/assets/art");
        registerPrivacyClasses(lib);
        for (const char* f : {"privacy.json", "privacy_age.json"})
            lib.load(std::string(CUPCAKE_SOURCE_DIR) + "/assets/library/" + f);
        privacy::PrivacyPolicy::reset();
        privacy::KelPicBase::reset();
        store = std::make_shared<privacy::MemoryConsentStore>();
        http = std::make_shared<FakeHttp>();
        privacy::PrivacyEnv env;
        env.consentBaseUrl = "https://consent.example/";
        env.store = store;
        env.http = http;
        env.platformVersion = "AND 14";
        env.applicationId = "com.frostlane.cupcakes";
        privacy::setPrivacyEnv(env);
        root = std::make_shared<rt::MovieClip>();
        stage()->addChild(root);
    }
    void TearDown() override { rt::resetAll(); }

    rt::Stage* stage() { return rt::Runtime::instance().stage().get(); }

    // A controller over the root, as init places it, with a parsed description.
    std::shared_ptr<privacy::CtrlEU> controller(const std::string& description = "", bool parse = true) {
        // Position and aspect are set before parse, because parse may build and show the first
        // popup at once.
        auto c = privacy::CtrlEU::create(true);
        root->addChild(c);
        c->x = 640, c->y = 384;
        c->aspectStageWH = 1280.0 / 768.0;
        if (parse) c->parse(description);
        return c;
    }

    // Pointer down and up on the centre of an object's bounds on the stage.
    void press(const rt::DisplayObject& o, bool release = true) {
        rt::Rect b = o.getBounds(nullptr);
        double x = b.x + b.width / 2, y = b.y + b.height / 2;
        // The stage decides which object is hit, so anything lying over the centre would take the
        // press instead. With release false the pointer stays down.
        stage()->pointerDown(x, y);
        if (release) stage()->pointerUp(x, y);
    }

    std::shared_ptr<privacy::MemoryConsentStore> store;
    std::shared_ptr<FakeHttp> http;
    std::shared_ptr<rt::MovieClip> root;
    // As a member it exists before SetUp runs, so log lines from the set-up are caught as well.
    rt::LogCapture logs;
};
