#pragma once
#include <map>
#include <memory>
#include <string>

#include "runtime/MovieClip.h"

namespace crosspromo {

// Reserves a rectangle on a screen for the promotion banner: its child kelvantor_btn marks the
// rectangle. On entering the display tree it shows the banner over itself (horizontal when wider
// than high), scaled from the design boxes below; on leaving it the banner goes.
class KelvantorBannerSlot : public rt::MovieClip {
public:
    // Design boxes: box width and height, thumb area x, y, width, height, thumb size.
    static constexpr double h_b_w = 780, h_b_h = 300, h_c_x = 20, h_c_y = 20, h_c_w = 742, h_c_h = 264, h_t_s = 242;
    static constexpr double v_b_w = 300, v_b_h = 780, v_c_x = 18, v_c_y = 28, v_c_w = 264, v_c_h = 742, v_t_s = 242;

    KelvantorBannerSlot();
    // A slot of the given size in design units, built without the clip library.
    static std::shared_ptr<KelvantorBannerSlot> create(double width, double height);

    // Measures again and shows the banner again.
    void show();
    // The client's hide, errors ignored.
    static void hide();
    // The slot registered under that clip's instance name (its parent's), or none.
    static std::shared_ptr<KelvantorBannerSlot> getInstance(const rt::DisplayObject& clip);
    // Sets the visibility, with a debug line.
    void setSlotVisible(bool on);

    std::string className() const override { return "KelvantorBannerSlot"; }
    // The carousel is reachable as `bannerMc` while this slot shows it.
    const rt::PropTable& properties() const override;

protected:
    void onTimelineAttached() override;

private:
    void wire();
    void added();
    bool _measured = false;
    double _w = 0, _h = 0;
    rt::ListenerHandle _add, _remove;
    static std::map<std::string, std::weak_ptr<KelvantorBannerSlot>>& registry();
};

}  // namespace crosspromo
