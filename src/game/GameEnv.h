#pragma once
#include <memory>

namespace game {

class LevelStore;
class GameServices;

// What the game needs from the app; set by the composition root before the first GameRoot.
struct GameEnv {
    std::shared_ptr<LevelStore> levelStore;  // where the reached level lives; none: memory for the run
    std::shared_ptr<GameServices> services;  // none: the game runs without consent, ads or promotion
};

GameEnv& gameEnv();
void setGameEnv(GameEnv env);
// Keeps the level store; what a composition root sets before the first GameRoot.
void setGameServices(std::shared_ptr<GameServices> services);

}  // namespace game
