#pragma once
#include <memory>

namespace rt {
class ClipLibrary;
class Stores;
}  // namespace rt

namespace game {
class LevelStore;
// Where GameRoot keeps the reached level (the level store of the game's environment); unless one is
// set, memory for the run.
void setLevelStore(std::shared_ptr<LevelStore> store);
// The level store over the app's stores; they must outlive the game.
std::shared_ptr<LevelStore> levelStoreOn(rt::Stores& stores);
}  // namespace game

// Binds the game's classes to their library symbols. Call before creating "GameRoot".
void registerGameClasses(rt::ClipLibrary& library);
