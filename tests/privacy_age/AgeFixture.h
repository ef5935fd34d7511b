#pragma once
#include <memory>
#include <string>
#include <vector>

#include "runtime/Runtime.h"
#include "privacy/PrivacyFixture.h"
#include "privacy/elements/AgeElements.h"
#include "privacy/elements/ElementFactory.h"
#include "privacy/elements/KelAge20Btn.h"
#include "privacy/elements/KelAge9Btn.h"
#include "privacy/elements/KelParentsTask.h"

// The privacy fixture (which has the keypads' library and element kinds) with a fixed year and seed.
class AgeTest : public PrivacyTest {
  protected:
    void SetUp() override {
        PrivacyTest::SetUp();
        rt::Runtime::instance().setCalendarYear(2025);
        rt::Runtime::instance().setRandom(std::make_unique<rt::SeededRandom>(7));
    }

    // An element made by its prefix and placed on the stage, as the parser adds it.
    template <class T>
    std::shared_ptr<T> place(const std::string& prefix, double x = 200, double y = 120) {
        auto el = std::dynamic_pointer_cast<T>(privacy::ElementFactory::instance().make(prefix));
        EXPECT_TRUE(el) << prefix;
        el->x = x, el->y = y;
        root->addChild(el);
        return el;
    }

    static rt::DisplayPtr key(const rt::MovieClipPtr& mc, const std::string& name) {
        auto k = mc ? mc->getChildByName(name) : nullptr;
        EXPECT_TRUE(k) << name;
        return k;
    }
    static std::string label(const rt::DisplayPtr& k) {
        auto c = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(k);
        auto t = c ? std::dynamic_pointer_cast<rt::TextField>(c->getChildByName("txt")) : nullptr;
        return t ? t->text() : "<none>";
    }
    // Pointer down and up on each named key through the stage.
    void pressKeys(const rt::MovieClipPtr& mc, const std::vector<std::string>& names) {
        for (auto& n : names)
            if (auto k = key(mc, n)) press(*k);
    }
};
