#pragma once
#include "privacy/elements/KelEf.h"

namespace privacy {

// One of the framework's vector artworks, a fresh clip per element.
class KelVector : public KelEf {
public:
    static std::shared_ptr<KelVector> create();

    const rt::PropTable& properties() const override;
    std::string className() const override { return "KelVector"; }

    void setDefPic(const std::string& name);
    void setColor(const std::string& colorText);
    // Reading without artwork fails.
    double artWidth() const;
    double artHeight() const;
    void setArtWidth(double w);
    void setArtHeight(double h);
    void setScale(double s) { scaleX = scaleY = s; }

    rt::MovieClipPtr mc() const { return _mc; }
    void dispose() override;

protected:
    KelVector() = default;
    friend class KelEf;

private:
    void dropArt();
    rt::MovieClipPtr _mc;
    double _w = 0, _h = 0;
};

}  // namespace privacy
