#pragma once
#include <memory>

namespace game {

class LevelStore;

// What the game needs from the app; set by the composition root before the first GameRoot.
struct GameEnv {
    std::shared_ptr<LevelStore> levelStore;  // where the reached level lives; none: memory for the run
};

GameEnv& gameEnv();
void setGameEnv(GameEnv env);

}  // namespace game
