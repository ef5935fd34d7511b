#include "game/GameEnv.h"

#include "game/LevelStore.h"
#include "runtime/Reset.h"

namespace game {

GameEnv& gameEnv() {
    static GameEnv env;
    return env;
}

void setGameEnv(GameEnv env) {
    rt::onReset("game environment", [] { gameEnv() = GameEnv{}; });
    gameEnv() = std::move(env);
}

}  // namespace game
