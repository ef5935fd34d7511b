#pragma once
#include <optional>
#include <string>

#include "runtime/Events.h"

namespace crosspromo {

// A package was removed from the device, as the maker's plug-in reports it.
class PackageManagerEvent : public rt::Event {
public:
    static constexpr const char* PACKAGE_REMOVED = "packagemanager:packageremoved";
    explicit PackageManagerEvent(std::string type, std::optional<std::string> packageName = std::nullopt,
                                 bool bubbles = false, bool cancelable = false)
        : rt::Event(std::move(type), bubbles, cancelable), packageName(std::move(packageName)) {}
    std::optional<std::string> packageName;

    // Keeps the type, the package name and the propagation flags.
    PackageManagerEvent clone() const {
        PackageManagerEvent e(type, packageName, bubbles, cancelable);
        return e;
    }
};

// The plug-in's error message.
class PluginErrorEvent : public rt::Event {
public:
    static constexpr const char* ERROR = "error";
    explicit PluginErrorEvent(std::string text) : rt::Event(ERROR), text(std::move(text)) {}
    std::string text;
};

}  // namespace crosspromo
