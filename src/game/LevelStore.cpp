#include "game/LevelStore.h"

#include <cmath>

#include "platform/KeyValueStore.h"

namespace game {

rt::KeyValueStore& StoresLevelStore::store() {
    if (!_store) _store = &_stores->open(STORE_NAME);
    return *_store;
}

std::optional<int> StoresLevelStore::load() {
    auto entry = store().get(KEY);
    if (!entry) return std::nullopt;
    const auto* v = std::get_if<rt::Value>(&*entry);
    if (!v || !v->isNumeric()) return std::nullopt;
    double d = v->toNumber();
    // Anything that is not a whole level of 1 or more is not a level we could have written.
    if (!std::isfinite(d) || d < 1 || d != std::floor(d) || d > 1e9) return std::nullopt;
    return static_cast<int>(d);
}

void StoresLevelStore::save(int level) { store().set(KEY, rt::Value(int32_t(level))); }

void StoresLevelStore::flush() { store().flush(); }

}  // namespace game
