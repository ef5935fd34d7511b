/*
 * Checks the game's sound through a silent sound system that records what was played. Two controls
 * act together here: the toggle silences the music but lets its channel run on, while
 * activateSound(false) empties the active channels and sets muteActive. Switching on again
 * restarts the music only if the toggle is on. The play counts grow over a whole test, so an
 * expected count includes the earlier steps unless the list is cleared first.
 */
#include "GameFixture.h"

using Sound = GameFixture;

namespace {
// Returns null when no active channel carries the music. A channel at volume 0 is still found,
// because the search goes by asset and not by loudness.
std::shared_ptr<rt::SoundChannel> music(rt::SilentSoundSystem& s) {
    for (auto& c : s.active())
        if (c->asset() == "backgroundMusic") return c;
    return nullptr;
}
}  // namespace

TEST_F(Sound, MusicStartsOnceOnTheFirstMenuEntry) {
    toMenu();
    ASSERT_EQ(played("backgroundMusic"), 1);
    EXPECT_EQ(sound->played[0].loops, 9999);
    EXPECT_TRUE(root->sf);
    EXPECT_TRUE(root->musicStarted);
    EXPECT_EQ(root->clip("music_mc")->currentFrame(), 1);
    press(*root->clip("play_btn"));
    ticks(12);
    tap(*panelChild("start_btn"));
    ticks(10);
    tap(*root->getChildByName("menu_btn"));
    ASSERT_TRUE(runUntilFrame(2, 5));
    ticks(2);
    // Still 1 after a full trip through a level, so coming back to the menu must not start a
    // second channel over the first.
    EXPECT_EQ(played("backgroundMusic"), 1);
}

TEST_F(Sound, ToggleSilencesTheMusicAndRestartsItFromTheBeginning) {
    toMenu();
    auto toggle = root->clip("music_mc");
    tap(*toggle);
    EXPECT_FALSE(root->sf);
    EXPECT_EQ(root->volumeSize, 0);
    EXPECT_EQ(toggle->currentFrame(), 2);
    auto m = music(*sound);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->volume(), 0);  // still running, silent
    tap(*toggle);
    EXPECT_EQ(played("backgroundMusic"), 2);
    // The held pointer is the old, silenced channel. It has to stop when the second play begins,
    // or two copies of the music would run together.
    EXPECT_FALSE(m->playing());
    EXPECT_EQ(music(*sound)->volume(), 1);
    EXPECT_EQ(toggle->currentFrame(), 1);
    // Off, then back to the menu: the toggle keeps its state and the music is not started again.
    tap(*toggle);
    press(*root->clip("play_btn"));
    ticks(12);
    EXPECT_EQ(root->clip("music_mc")->currentFrame(), 2);
    tap(*panelChild("start_btn"));
    ticks(10);
    tap(*root->getChildByName("menu_btn"));
    ASSERT_TRUE(runUntilFrame(2, 5));
    ticks(2);
    EXPECT_EQ(root->clip("music_mc")->currentFrame(), 2);
    EXPECT_EQ(played("backgroundMusic"), 2);
    EXPECT_EQ(root->volumeSize, 1);
}

TEST_F(Sound, SwitchOffStopsEverythingUntilSwitchedOnWithTheToggleOn) {
    quietLevel();
    ticks(10);
    seat(1, drink(1));
    root->activateSound(false);
    EXPECT_TRUE(root->muteActive);
    EXPECT_TRUE(sound->active().empty());
    // Effects stay silent while muted; the pour sound follows the toggle alone.
    seat(2, drink(2));
    root->customerMood(1, 5, false);
    fillCup(1);
    EXPECT_EQ(played("serveWrongSound"), 0);
    // The one voice is accounted for by the customer seated before the switch-off; seat 2, filled
    // while muted, adds none.
    EXPECT_EQ(played("customerVoiceFemale") + played("customerVoiceMale"), 1);
    EXPECT_EQ(played("pourSound"), 1);
    root->activateSound(true);
    EXPECT_FALSE(root->muteActive);
    EXPECT_EQ(played("backgroundMusic"), 2);
    EXPECT_TRUE(music(*sound));
}

TEST_F(Sound, SwitchOnWithTheToggleOffChangesNothing) {
    toMenu();
    tap(*root->clip("music_mc"));
    root->activateSound(false);
    root->activateSound(true);
    EXPECT_TRUE(root->muteActive);
    EXPECT_EQ(played("backgroundMusic"), 1);
    EXPECT_TRUE(sound->active().empty());
    // The toggle brings the music back from its beginning, and the effects with it: an ad wait
    // that ended while the toggle was off must not leave them silent for the rest of the run.
    tap(*root->clip("music_mc"));
    EXPECT_EQ(played("backgroundMusic"), 2);
    EXPECT_EQ(root->clip("music_mc")->currentFrame(), 1);
    EXPECT_FALSE(root->muteActive);
    EXPECT_TRUE(root->effectsAudible());
}

TEST_F(Sound, ToggleOffSilencesEffectsAndPouring) {
    quietLevel();
    ticks(10);
    tap(*root->clip("music_mc"));
    // Drops the plays from the level's start, so an empty list below covers just the steps taken
    // with the toggle off.
    sound->played.clear();
    seat(1, drink(1));
    fillCup(1);
    root->customerMood(1, 5, false);
    EXPECT_TRUE(sound->played.empty());
}

TEST_F(Sound, VoicesFollowTheLook) {
    quietLevel();
    for (int look = 1; look <= 4; ++look) {
        sound->played.clear();
        // The scripted value is the middle of one of four equal parts: 0.125, 0.375, 0.625 and
        // 0.875 for looks 1 to 4. Staying off the borders keeps rounding from choosing a
        // neighbour.
        rtm().setRandom(std::make_unique<rt::ScriptedRandom>(std::vector<double>{(look - 0.5) / 4}));
        root->customerServerArr[look] = drink(1);
        root->showCus(look);
        EXPECT_EQ(root->person(look)->currentFrame(), look);
        EXPECT_EQ(played(look <= 2 ? "customerVoiceFemale" : "customerVoiceMale"), 1) << look;
        EXPECT_EQ(sound->played.size(), 1u);
    }
}
