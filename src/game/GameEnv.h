#pragma once
#include <memory>

namespace rt {
class DisplayObject;
}

namespace game {

class LevelStore;

// What the game needs from the app; set by the composition root before the first GameRoot.
struct GameEnv {
    std::shared_ptr<LevelStore> levelStore;  // where the reached level lives; none: memory for the run
    std::shared_ptr<rt::DisplayObject> parentGate;  // the grown-ups' gate, published for scripts
};

GameEnv& gameEnv();
void setGameEnv(GameEnv env);

}  // namespace game
