/*
 * Holds the single game environment and registers a reset that empties it; setGameServices
 * replaces only the services and keeps the rest of the environment.
 */
#include "game/GameEnv.h"

#include "game/GameServices.h"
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

void setGameServices(std::shared_ptr<GameServices> services) {
    rt::onReset("game environment", [] { gameEnv() = GameEnv{}; });
    gameEnv().services = std::move(services);
}

}  // namespace game
