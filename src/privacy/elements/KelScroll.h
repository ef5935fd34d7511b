/*
 * Holds the year picker's state: year fields that scripts may write directly, and the private
 * press mode and movement shared by the listeners and the frame tick.
 */
#pragma once
#include "privacy/elements/KelEf.h"

namespace privacy {

// The year picker: three lines of years, dragged or stepped with two arrows.
class KelScroll : public KelEf {
public:
    static std::shared_ptr<KelScroll> create();

    bool yearMoved = false;
    int yearUser = -1;

    const rt::PropTable& properties() const override;
    std::string className() const override { return "KelScroll"; }

    int userAge() const;
    void setAgeAdult(int n);
    int mode() const { return _press; }
    rt::MovieClipPtr mc() const { return _mc; }
    void dispose() override;

protected:
    KelScroll() = default;
    void build() override;
    friend class KelEf;

private:
    void makeArt();
    void onTick();
    void step(int d);
    void draw(bool initial);
    double pointerY() const;

    int _ageAdult = 18;
    int _yearMax = 0;
    int _scrollSense = 21;
    int _scrollBtnSpeed = 3;
    rt::MovieClipPtr _mc;
    // 999 is idle, 0 a drag, -1 the up arrow held and 1 the down arrow held.
    int _press = 999;
    // The pointer's height at the press or the last step, from which a drag is measured.
    double _yl = 0;
    double _yMove = 0;
    bool _artMade = false;
    std::vector<rt::ListenerHandle> _scrollHandles;
};

}  // namespace privacy
