#include "game/GameRoot.h"

#include "game/GameClips.h"

namespace game {

using rt::Event;
using rt::MouseEvent;
using rt::MovieClip;
using rt::Value;

bool GameRoot::toggleOn() const {
    if (auto m = clip("music_mc")) return m->currentFrame() == 1;
    return sf;
}

bool GameRoot::effectsAudible() const { return toggleOn() && !muteActive; }

void GameRoot::playEffect(const char* asset) {
    if (effectsAudible()) rt::SoundSystem::current().play(asset, 1);
}

void GameRoot::startMusic() {
    // One music channel at a time: a restart replaces the old one.
    if (myChannel) myChannel->stop();
    myChannel = rt::SoundSystem::current().play("backgroundMusic", 9999);
}

void GameRoot::activateSound(bool on) {
    if (currentFrame() == 1) return;
    if (on) {
        if (!toggleOn()) return;
        muteActive = false;
        startMusic();
    } else {
        muteActive = true;
        rt::SoundSystem::current().stopAll();
    }
}

void GameRoot::mouseClick() {
    if (!myChannel) return;
    if (sf) {
        volumeSize = 0;
        sf = false;
    } else {
        volumeSize = 1;
        sf = true;
        // The player asked for sound: effects may play again even after an ad left muteActive set.
        muteActive = false;
        startMusic();
    }
    myChannel->setVolume(volumeSize, 0);
    if (auto m = clip("music_mc")) m->gotoAndStop(sf ? 1 : 2);
}

}  // namespace game
