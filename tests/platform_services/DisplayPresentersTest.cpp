/*
 * Drives the interstitial ad and the rating dialog as a user would: the presenter puts a named
 * object on the stage, the test finds it by that name, taps one of its buttons, then expects the
 * callback to have run and the object to be gone. Runtime is shared by the whole process, so both
 * tests reset it before and after, or display objects would leak from one into the other. Delayed
 * work is reached by advancing the runtime clock, not by sleeping.
 */
#include <gtest/gtest.h>

#include "platform/Runtime.h"
#include "platform/TextField.h"
#include "platform/services/DisplayPresenters.h"

using namespace rt;

namespace {
// Presses and releases at the centre of the object's bounds, which are passed to the stage
// unchanged as pointer coordinates.
void tap(Stage& s, const DisplayObject& o) {
    Rect b = o.getBounds(nullptr);
    s.pointerDown(b.x + b.width / 2, b.y + b.height / 2);
    s.pointerUp(b.x + b.width / 2, b.y + b.height / 2);
}
}  // namespace

TEST(DisplayPresenters, InterstitialCoversTheAppUntilClosed) {
    Runtime::reset();
    auto stage = Runtime::instance().stage();
    auto app = std::make_shared<Sprite>();
    stage->addChild(app);
    Settings s = Settings::defaults();
    // The ad answers after 10 ms, well within the 200 ms advanced after load.
    s.ads.latencyMs = 10;
    Device device;
    device.screenWidthPx = 1280, device.screenHeightPx = 768;
    DisplayAdPresenter presenter(stage);
    DesktopAdService ads(s.ads, device, &presenter);
    ads.initialise("com.test");
    auto inter = ads.createInterstitial();
    inter->setAdUnitId(s.adUnits.androidInterstitial);
    bool loaded = false, closed = false;
    inter->events.loaded = [&] { loaded = true; };
    inter->events.closed = [&] { closed = true; };
    inter->load(AdRequestBuilder().build());
    Runtime::instance().advanceMs(200);
    ASSERT_TRUE(loaded);
    ASSERT_TRUE(inter->show());
    Runtime::instance().advanceMs(50);
    auto ad = stage->child<Sprite>(DisplayAdPresenter::INTERSTITIAL);
    ASSERT_TRUE(ad);
    // The last child is drawn on top and is hit first.
    EXPECT_EQ(stage->getChildIndex(ad.get()), stage->numChildren() - 1) << "above the app";
    auto mark = std::dynamic_pointer_cast<TextField>(ad->child<Sprite>("card_mc")->getChildByName("mark_txt"));
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->text(), "Test ad");
    // The point is halfway across the 1280 px screen and near its top. Hitting the ad itself shows
    // that its own surface takes touches even where no button lies.
    EXPECT_EQ(stage->hitTarget(640, 20).get(), ad.get()) << "the app takes no touches meanwhile";
    tap(*stage, *ad->getChildByName("close_btn"));
    Runtime::instance().advanceMs(50);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(stage->getChildByName(DisplayAdPresenter::INTERSTITIAL));
    Runtime::reset();
}

TEST(DisplayPresenters, RatingDialogReportsTheChosenButton) {
    Runtime::reset();
    auto stage = Runtime::instance().stage();
    DisplayRatingPresenter presenter(stage);
    std::optional<RatingChoice> chosen;
    presenter.showRatingDialog({"Rate us", "Do you like it?", "Rate", "Later", "Never"},
                               [&](RatingChoice c) { chosen = c; });
    auto d = stage->child<Sprite>(DisplayRatingPresenter::DIALOG);
    ASSERT_TRUE(d);
    auto card = std::dynamic_pointer_cast<Sprite>(d->getChildAt(0));
    tap(*stage, *card->getChildByName("later_btn"));
    // An optional that was never set is unequal to any value, so this also fails if the callback
    // did not run.
    EXPECT_EQ(chosen, RatingChoice::Later);
    EXPECT_FALSE(stage->getChildByName(DisplayRatingPresenter::DIALOG));
    Runtime::reset();
}
