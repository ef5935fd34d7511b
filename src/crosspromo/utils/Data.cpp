/*
 * Keeps values in a named local store, flushing after each change so that it does not wait for a
 * later write.
 */
#include "crosspromo/utils/Data.h"

#include "crosspromo/PromoEnv.h"

namespace crosspromo {

void Data::save(const std::string& key, const rt::Value& value) {
    auto& s = promoStore(STORE);
    s.set(key, value);
    s.flush();
}

std::optional<rt::Value> Data::load(const std::string& key) {
    auto e = promoStore(STORE).get(key);
    if (!e) return std::nullopt;
    // An entry of another kind than rt::Value counts as missing.
    if (auto* v = std::get_if<rt::Value>(&*e)) return *v;
    return std::nullopt;
}

void Data::clear() {
    auto& s = promoStore(STORE);
    s.clear();
    s.flush();
}

}  // namespace crosspromo
