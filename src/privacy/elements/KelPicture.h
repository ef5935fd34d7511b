#pragma once
#include "privacy/elements/KelEf.h"

namespace privacy {

struct PictureData;

// One of the framework's pictures, sized on request.
class KelPicture : public KelEf {
public:
    static std::shared_ptr<KelPicture> create();

    const rt::PropTable& properties() const override;
    std::string className() const override { return "KelPicture"; }

    void setDefPic(const std::string& name);
    void setColor(const std::string& colorText);
    // The shown picture's size (0 without one); writing requests a size.
    double picWidth() const;
    double picHeight() const;
    void setPicWidth(double w);
    void setPicHeight(double h);
    void setScale(double s) { scaleX = scaleY = s; }

    std::shared_ptr<rt::DisplayObject> bmp() const { return _bmp; }
    void dispose() override;

protected:
    KelPicture() = default;
    friend class KelEf;

private:
    std::shared_ptr<rt::DisplayObject> _bmp;
    double _w = 0, _h = 0;
};

// "#" and six hex digits is taken as "0x"; anything that is not a number is black.
uint32_t colorFromText(std::string text, bool acceptHash);

}  // namespace privacy
