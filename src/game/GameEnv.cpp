#include "game/GameEnv.h"

#include "game/LevelStore.h"

namespace game {

GameEnv& gameEnv() {
    static GameEnv env;
    return env;
}

void setGameEnv(GameEnv env) { gameEnv() = std::move(env); }

}  // namespace game
