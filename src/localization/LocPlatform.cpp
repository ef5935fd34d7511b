#include "localization/LocPlatform.h"

#include <variant>

#include "platform/Device.h"
#include "platform/KeyValueStore.h"

namespace localization {

std::shared_ptr<StoreLocChoice> StoreLocChoice::open(rt::Stores& stores) {
    return std::make_shared<StoreLocChoice>(stores.open(STORE_NAME));
}

std::string StoreLocChoice::read() const {
    const auto entry = _store.get(KEY);
    if (!entry) return "";
    const auto* value = std::get_if<rt::Value>(&*entry);
    if (!value || value->isNone()) return "";
    return value->toText();
}

void StoreLocChoice::write(const std::string& code) {
    _store.set(KEY, rt::Value(code));
}

void StoreLocChoice::flush() {
    // A refused flush is logged by the store and retried at its next flush.
    _store.flush();
}

DevicePhoneLanguage::DevicePhoneLanguage(const rt::Device& device) : _code(device.languageCode) {}

}  // namespace localization
