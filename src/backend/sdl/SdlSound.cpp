/*
 * Plays WAV files through SDL_mixer and hands back a handle for each play. The device is opened
 * when first needed, and loaded chunks stay cached until the sound system is destroyed. Channels
 * are reused, so each play raises its channel's serial and the handle keeps a copy: once the two
 * differ, the handle's calls leave the channel alone. With no device or no such file, play still
 * returns a handle, and it stays silent.
 */
#include <SDL2/SDL.h>
#include <SDL2/SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

#include "runtime/Log.h"
#include "backend/sdl/Backend.h"

namespace rt::sdl {

namespace {

class MixerSound;

// A play on one mixer channel; the channel may be reused by a later play, which the serial tells apart.
class MixerChannel : public SoundChannel {
public:
    MixerChannel(std::shared_ptr<MixerSound> owner, std::string asset, int channel, uint64_t serial, double volume)
        : _owner(std::move(owner)), _asset(std::move(asset)), _channel(channel), _serial(serial), _volume(volume) {}
    void stop() override;
    void setVolume(double volume, double pan) override;
    double volume() const override { return _volume; }
    bool playing() const override;
    std::string asset() const override { return _asset; }

private:
    // Weak, so a handle kept by a caller does not hold the device open.
    std::weak_ptr<MixerSound> _owner;
    std::string _asset;
    int _channel;  // -1: never played (no device or no such sound)
    uint64_t _serial;
    double _volume;
};

class MixerSound : public SoundSystem, public std::enable_shared_from_this<MixerSound> {
public:
    explicit MixerSound(std::string dir) : _dir(std::move(dir)) {}

    // Opening SDL_mixer loads its codec libraries (more than a whole start-up frame's work): done
    // when the app asks, after its first frame, or at the first sound.
    void open() {
        if (_tried) return;
        // Set before trying, so a failed open is logged once and not repeated at every sound.
        _tried = true;
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            log(std::string("[sdl] sound: no audio device (") + SDL_GetError() + "); sound is silent");
            return;
        }
        _sdlInit = true;
        if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
            log(std::string("[sdl] sound: no audio device (") + Mix_GetError() + "); sound is silent");
            return;
        }
        _open = true;
        _channels = Mix_AllocateChannels(16);
        _serials.assign(size_t(_channels), 0);
    }

    // Undoes only the steps of open() that succeeded. Channels are halted before their chunks are
    // freed, and the chunks go before the mixer closes.
    ~MixerSound() override {
        if (_open) {
            Mix_HaltChannel(-1);
            for (auto& [name, c] : _chunks)
                if (c) Mix_FreeChunk(c);
            Mix_CloseAudio();
        }
        if (_sdlInit) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    std::shared_ptr<SoundChannel> play(const std::string& asset, int loops, double volume) override {
        open();
        int ch = -1;
        uint64_t serial = 0;
        if (Mix_Chunk* chunk = this->chunk(asset)) {
            // loops counts plays while SDL_mixer counts extra repeats: 3 becomes 2, and 0 or less
            // still plays once.
            ch = Mix_PlayChannel(-1, chunk, std::max(loops, 1) - 1);
            if (ch < 0) {
                // Every channel busy: make room rather than drop the sound.
                _channels = Mix_AllocateChannels(_channels * 2);
                // The resize keeps the old serials, so handles to sounds already playing still
                // match.
                _serials.resize(size_t(_channels), 0);
                ch = Mix_PlayChannel(-1, chunk, std::max(loops, 1) - 1);
            }
            if (ch >= 0) {
                // An earlier handle that holds 4 loses the channel when this makes it 5.
                serial = ++_serials[size_t(ch)];
                Mix_Volume(ch, volumeOf(volume));
                Mix_SetPanning(ch, 255, 255);
            }
        }
        return std::make_shared<MixerChannel>(shared_from_this(), asset, ch, serial, volume);
    }

    void stopAll() override {
        open();
        if (_open) Mix_HaltChannel(-1);
    }

    // A channel of -1 is rejected before it could be used as an index.
    bool owns(int ch, uint64_t serial) const {
        return _open && ch >= 0 && ch < int(_serials.size()) && _serials[size_t(ch)] == serial;
    }
    // With the mixer's maximum of 128, 0.5 gives 64; values outside 0..1 are clamped.
    static int volumeOf(double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * MIX_MAX_VOLUME)); }

private:
    Mix_Chunk* chunk(const std::string& asset) {
        if (!_open) return nullptr;
        auto it = _chunks.find(asset);
        // A null found here is a remembered miss: the file is neither looked for nor logged again.
        if (it != _chunks.end()) return it->second;
        Mix_Chunk* c = nullptr;
        // Asset names are plain file names; anything that could leave the folder is refused.
        bool plain = !asset.empty() && asset.find('/') == std::string::npos && asset.find('\\') == std::string::npos &&
                     asset.find("..") == std::string::npos;
        if (plain) c = Mix_LoadWAV((_dir + "/" + asset + ".wav").c_str());
        if (!c) log("[sdl] sound not found: " + asset);
        _chunks.emplace(asset, c);
        return c;
    }

    std::string _dir;
    bool _tried = false, _sdlInit = false, _open = false;
    int _channels = 0;
    std::vector<uint64_t> _serials;
    std::unordered_map<std::string, Mix_Chunk*> _chunks;
};

void MixerChannel::stop() {
    auto o = _owner.lock();
    if (o && o->owns(_channel, _serial)) Mix_HaltChannel(_channel);
    _channel = -1;
}

void MixerChannel::setVolume(double volume, double pan) {
    // Stored even when the channel is lost, so volume() returns what was last asked for.
    _volume = volume;
    auto o = _owner.lock();
    if (!o || !o->owns(_channel, _serial)) return;
    Mix_Volume(_channel, MixerSound::volumeOf(volume));
    pan = std::clamp(pan, -1.0, 1.0);
    // Only the side panned away from is lowered: pan 0.5 gives left 128 and right 255.
    auto left = Uint8(std::lround(255 * std::min(1.0, 1 - pan))), right = Uint8(std::lround(255 * std::min(1.0, 1 + pan)));
    Mix_SetPanning(_channel, left, right);
}

bool MixerChannel::playing() const {
    auto o = _owner.lock();
    // The serial stays the same after a sound ends, so the mixer must be asked as well.
    return o && o->owns(_channel, _serial) && Mix_Playing(_channel);
}

}  // namespace

std::shared_ptr<SoundSystem> makeSoundSystem(const std::string& soundDir) {
    return std::make_shared<MixerSound>(soundDir);
}

void openSound(SoundSystem& sound) {
    // Any other kind of SoundSystem is left as it is.
    if (auto* m = dynamic_cast<MixerSound*>(&sound)) m->open();
}

}  // namespace rt::sdl
