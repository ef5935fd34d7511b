#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/Display.h"

namespace crosspromo {

// One banner thumb: the game's picture, its ids and store link as they were when it was made.
class Frame1 : public rt::Sprite {
public:
    static std::shared_ptr<Frame1> create(std::string gameId, const std::string& icon, std::string udid,
                                          std::string campaignId, std::string market, int64_t masterId, double size);
    const std::string& game_id() const { return _game_id; }
    const std::string& campaign_id() const { return _campaign_id; }
    const std::string& market() const { return _market; }
    double size() const { return _size; }
    // The picture, once it is there, at size x size.
    void setSize(double s);
    std::shared_ptr<rt::Sprite> pictureLayer() const { return _layer; }
    // The banner click: "bannerClicked", the click report, the store link.
    void click();
    std::string className() const override { return "Frame1"; }

private:
    std::string _game_id, _udid, _market, _campaign_id;
    int64_t _master_id = 0;
    double _size = 0;
    std::shared_ptr<rt::Sprite> _layer;
    rt::ListenerHandle _up;
};

}  // namespace crosspromo
