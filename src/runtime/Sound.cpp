/*
 * Holds the process-wide sound system, a silent one until setCurrent() installs another and again
 * after a reset. The silent system logs what play() was asked and hands out channels that only
 * remember their volume and whether they were stopped.
 */
#include "runtime/Sound.h"

#include "runtime/Reset.h"

namespace rt {

namespace {
class SilentChannel : public SoundChannel {
public:
    explicit SilentChannel(std::string a, double v) : _asset(std::move(a)), _volume(v) {}
    void stop() override { _playing = false; }
    void setVolume(double v, double) override { _volume = v; }
    double volume() const override { return _volume; }
    bool playing() const override { return _playing; }
    std::string asset() const override { return _asset; }

private:
    std::string _asset;
    double _volume;
    // Only stop() clears this, as a silent sound never runs out by itself.
    bool _playing = true;
};

std::shared_ptr<SoundSystem>& slot() {
    static std::shared_ptr<SoundSystem> s = std::make_shared<SilentSoundSystem>();
    return s;
}
}  // namespace

SoundSystem& SoundSystem::current() { return *slot(); }
void SoundSystem::setCurrent(std::shared_ptr<SoundSystem> s) {
    // The reset passes nullptr, so it does not register itself again.
    if (s) onReset("sound system", [] { SoundSystem::setCurrent(nullptr); });
    slot() = s ? std::move(s) : std::make_shared<SilentSoundSystem>();
}

std::shared_ptr<SoundChannel> SilentSoundSystem::play(const std::string& asset, int loops, double volume) {
    played.push_back({asset, loops});
    auto c = std::make_shared<SilentChannel>(asset, volume);
    // Held weakly, so a channel its caller has let go of drops out of active().
    _channels.push_back(c);
    return c;
}

void SilentSoundSystem::stopAll() {
    ++stopAllCount;
    for (auto& w : _channels)
        if (auto c = w.lock()) c->stop();
    _channels.clear();
}

std::vector<std::shared_ptr<SoundChannel>> SilentSoundSystem::active() const {
    std::vector<std::shared_ptr<SoundChannel>> out;
    for (auto& w : _channels)
        if (auto c = w.lock(); c && c->playing()) out.push_back(c);
    return out;
}

}  // namespace rt
