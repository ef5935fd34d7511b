#pragma once
#include <memory>
#include <string>
#include <vector>

namespace rt {

// A playing sound; stopping it or changing its volume affects only it.
class SoundChannel {
public:
    virtual ~SoundChannel() = default;
    virtual void stop() = 0;
    // Volume 0..1, pan -1 (left) .. 1 (right).
    virtual void setVolume(double volume, double pan = 0) = 0;
    virtual double volume() const = 0;
    virtual bool playing() const = 0;
    virtual std::string asset() const = 0;
};

// Sounds from assets/sounds by asset name (the file name without ".wav").
class SoundSystem {
public:
    virtual ~SoundSystem() = default;
    // Plays from the beginning; loops = how many times it plays (0 or 1: once). A new channel each call.
    virtual std::shared_ptr<SoundChannel> play(const std::string& asset, int loops = 1, double volume = 1) = 0;
    // Stops every sound that is playing.
    virtual void stopAll() = 0;

    static SoundSystem& current();
    // nullptr: the silent system (records what was asked, plays nothing).
    static void setCurrent(std::shared_ptr<SoundSystem> s);
};

// Plays nothing; keeps a record so tests can see what was asked.
class SilentSoundSystem : public SoundSystem {
public:
    struct Played {
        std::string asset;
        int loops;
    };
    std::shared_ptr<SoundChannel> play(const std::string& asset, int loops = 1, double volume = 1) override;
    void stopAll() override;
    std::vector<Played> played;
    int stopAllCount = 0;
    // Channels that were started and not stopped.
    std::vector<std::shared_ptr<SoundChannel>> active() const;

private:
    std::vector<std::weak_ptr<SoundChannel>> _channels;
};

}  // namespace rt
