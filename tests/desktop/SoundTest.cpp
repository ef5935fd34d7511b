/*
 * Plays bundled sounds through the SDL sound system under an audio driver picked by name, and
 * checks the channels it hands out, first with the dummy device and then with none. The driver is
 * set before the system is made, and a LogCapture beside it counts the messages. Without a device,
 * play() still returns a usable channel, which just reports that it is not playing.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "runtime/Log.h"
#include "backend/sdl/Backend.h"

using namespace rt;

namespace {
std::string soundDir() { return std::string(CUPCAKE_SOURCE_DIR) + "/assets/sounds"; }

// SDL reads this variable when audio is opened, so a test declares it first; it then also outlives
// the sound system.
struct AudioDriver {
    explicit AudioDriver(const char* name) { setenv("SDL_AUDIODRIVER", name, 1); }
    ~AudioDriver() { unsetenv("SDL_AUDIODRIVER"); }
};
}  // namespace

// The dummy driver mixes into nothing but keeps real channels.
TEST(SdlSound, ChannelsPlayStopAndStopAll) {
    AudioDriver d("dummy");
    LogCapture logs;
    auto s = sdl::makeSoundSystem(soundDir());
    sdl::openSound(*s);
    if (logs.contains("no audio device")) GTEST_SKIP() << "no dummy audio driver in this SDL build";
    auto music = s->play("backgroundMusic", 9999, 0.5);
    auto pick = s->play("pickUpSound", 1);
    ASSERT_TRUE(music->playing());
    ASSERT_TRUE(pick->playing());
    EXPECT_EQ(music->asset(), "backgroundMusic");
    music->setVolume(0.25, -1);
    EXPECT_DOUBLE_EQ(music->volume(), 0.25);
    pick->stop();
    EXPECT_FALSE(pick->playing());
    EXPECT_TRUE(music->playing());  // stopping one leaves the other
    // Many sounds at once: none dropped for want of a channel.
    std::vector<std::shared_ptr<SoundChannel>> many;
    for (int i = 0; i < 40; ++i) many.push_back(s->play("pourSound"));
    for (auto& c : many) EXPECT_TRUE(c->playing());
    s->stopAll();
    EXPECT_FALSE(music->playing());
    for (auto& c : many) EXPECT_FALSE(c->playing());
    // A stopped channel does not touch the sound that reuses its mixer channel.
    auto again = s->play("pickUpSound");
    pick->stop();
    music->stop();
    EXPECT_TRUE(again->playing());

    auto none = s->play("noSuchSound");
    s->play("noSuchSound");
    EXPECT_FALSE(none->playing());
    EXPECT_EQ(logs.count("[sdl] sound not found: noSuchSound"), 1u);
    // The path leads back into the same folder, to a sound that plays by its plain name, so it is
    // the form of the name that is refused.
    EXPECT_FALSE(s->play("../sounds/pickUpSound")->playing());
}

TEST(SdlSound, WithoutADeviceSoundIsSilentAndSaysSoOnce) {
    AudioDriver d("no-such-driver");
    LogCapture logs;
    auto s = sdl::makeSoundSystem(soundDir());
    auto c = s->play("pickUpSound", 3);
    EXPECT_FALSE(c->playing());
    c->setVolume(0.3, 0.5);
    c->stop();
    s->stopAll();
    s->play("pourSound");
    EXPECT_EQ(logs.count("no audio device"), 1u);
    EXPECT_EQ(logs.lines().size(), 1u);
}
