#pragma once
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "runtime/Display.h"

namespace crosspromo {

// The version-1 banner's background picture; it measures 780 x 300 (or 300 x 780) before it arrives.
class Background : public rt::Sprite {
public:
    static std::shared_ptr<Background> create(const std::string& type, const nlohmann::json& answer);
    std::string className() const override { return "Background"; }
};

}  // namespace crosspromo
