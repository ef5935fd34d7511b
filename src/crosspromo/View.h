#pragma once
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "crosspromo/MoreGamesApp.h"
#include "localization/TextFit.h"
#include "runtime/MovieClip.h"
#include "runtime/TextField.h"

namespace crosspromo {

// The row clip: the list index it shows and its entry.
class McMoreGamesAppBtn : public rt::MovieClip {
public:
    int inx = 0;
    std::shared_ptr<GameInfo> gl;
    const rt::PropTable& properties() const override;
    std::string className() const override { return "McMoreGamesAppBtn"; }
};

// The panel clip; rows and the list offset are readable from scripts.
class McMoreGamesAppSkin : public rt::MovieClip, public localization::ScreenFitLayer {
public:
    std::vector<std::weak_ptr<McMoreGamesAppBtn>> poolRows;  // by pool index
    std::weak_ptr<rt::DisplayObject> listLayer;
    const rt::PropTable& properties() const override;
    std::string className() const override { return "McMoreGamesAppSkin"; }
};

// The full-screen more-games panel: a pool of eleven rows recycled two at a time, dragging with a
// fling, arrows held down, taps on rows.
class View : public MoreGamesView {
public:
    static constexpr int BTN_H = 128;
    static constexpr int BTN_BORDER_OFFSET = 75;
    static constexpr int BTN_SCROLL_SPD = 36;
    static constexpr int VISIBLE_BUTTONS_ON_SCREEN = 8;
    static constexpr int POOL = 11;
    static constexpr int LOADING_FRAMES = 20;
    static constexpr double DESIGN_W = 1280, DESIGN_H = 960;
    static constexpr double HOLDER_Y = -268, LIST_TOP = 384;

    View(MoreGamesApp& model, MoreGamesApp::Click click);
    ~View() override;

    void redraw(const std::vector<std::string>& list) override;
    void show(rt::DisplayObject& container) override;
    bool visible() const override;
    void setVisible(bool on) override;

    // One tick of the panel (runs from the runtime's tick hooks).
    void upd();

    // State for tests and benchmarks.
    const std::shared_ptr<McMoreGamesAppSkin>& clip() const { return _mc; }
    double listOffset() const { return _cont->y; }
    double speed() const { return _speedY; }
    bool scrolling() const { return _scrolling; }
    int glbTop() const { return _glbTop; }
    const std::vector<std::shared_ptr<McMoreGamesAppBtn>>& rows() const { return _arrBtn; }

private:
    size_t count() const { return _arrGames ? _arrGames->size() : 0; }
    void redrawGameBtn(McMoreGamesAppBtn& row);
    void redrawGameBtnIcon(McMoreGamesAppBtn& row);
    void onRowDown(const std::shared_ptr<McMoreGamesAppBtn>& row);
    void onRowUp(rt::Event& e, const std::shared_ptr<McMoreGamesAppBtn>& row);
    void screenDown();
    void screenUp();
    void updBtnUpDown();
    void updLoadingCircleAnimation();
    void moveStep(int d);
    void shiftTop2Bot();
    void shiftBot2Top();
    void fillTexts();

    std::shared_ptr<McMoreGamesAppSkin> _mc;
    MoreGamesApp& _dataBase;
    rt::Stage* _stage = nullptr;
    MoreGamesApp::Click _sendClickFun;
    bool _press = false;
    bool _scrolling = false;
    std::shared_ptr<rt::Sprite> _holder, _cont;
    int _shiftY = 512;
    int _mYLast = 0;
    int _glbTop = 0;
    double _speedY = 0;
    int _loadingCircleFrm = 1;
    double _speedYMax = 0;
    bool _pressLast = false;
    int _scrollSpeedEnterFrame = 0;
    std::weak_ptr<McMoreGamesAppBtn> _objHit;
    const std::vector<std::string>* _arrGames = nullptr;
    bool _stale = false;  // the list changed while the panel was hidden
    std::vector<std::shared_ptr<McMoreGamesAppBtn>> _arrBtn;
    std::vector<rt::ListenerHandle> _handles, _screenHandles;
    uint64_t _tickHook = 0;
};

// The panel when the clip library has it, else a view that only keeps its state.
std::shared_ptr<MoreGamesView> makeMoreGamesView(MoreGamesApp& model, MoreGamesApp::Click click);

}  // namespace crosspromo
