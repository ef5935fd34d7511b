/*
 * Draws the more-games panel and scrolls a long list with a fixed pool of rows. The model hands
 * its list to redraw, and each row takes the entry at its own index; rows that leave one end are
 * moved to the other and drawn again with a new index. Mouse listeners leave flags and speeds
 * behind, which upd, run by the tick hook, turns into movement. A press and release on the same
 * row ends in the click callback given at construction. The panel appears only after show, which
 * supplies the stage.
 */
#include "crosspromo/View.h"

#include <cmath>
#include <cstdlib>

#include "crosspromo/KelVantor.h"
#include "localization/LocKELVANTOR.h"
#include "runtime/ClipLibrary.h"
#include "runtime/Runtime.h"

namespace crosspromo {

using rt::MouseEvent;

namespace {

// Reorders RGBA bytes into one ARGB number per pixel: the hex bytes 11 22 33 FF become FF112233.
// The pixels are copied, so the bitmap does not depend on the picture staying alive.
std::shared_ptr<rt::BitmapData> toBitmapData(const rt::Picture& p) {
    auto d = std::make_shared<rt::BitmapData>(p.width, p.height);
    for (size_t i = 0, n = size_t(p.width) * size_t(p.height); i < n; ++i) {
        const uint8_t* c = &p.rgba[i * 4];
        d->pixels[i] = uint32_t(c[3]) << 24 | uint32_t(c[0]) << 16 | uint32_t(c[1]) << 8 | uint32_t(c[2]);
    }
    return d;
}

// A null pointer passes through the cast as null, so child and textOf can be chained over parts
// that the skin lacks.
rt::DisplayObjectContainer* container(const rt::DisplayPtr& p) {
    return dynamic_cast<rt::DisplayObjectContainer*>(p.get());
}

rt::DisplayPtr child(const rt::DisplayPtr& p, std::string_view name) {
    auto* c = container(p);
    return c ? c->getChildByName(name) : nullptr;
}

rt::TextFieldPtr textOf(const rt::DisplayPtr& p, std::string_view name) {
    return std::dynamic_pointer_cast<rt::TextField>(child(p, name));
}

int truncInt(double v) { return int(std::trunc(v)); }

}  // namespace

const rt::PropTable& McMoreGamesAppBtn::properties() const {
    using T = McMoreGamesAppBtn;
    static const rt::PropTable table(
        &MovieClip::properties(),
        {rt::PropTable::readOnly<T>("inx", rt::ValueType::Int, [](const T& o) { return int32_t(o.inx); }),
         rt::Prop{"gl", rt::ValueType::Text,
                  [](const rt::PropertyHost& h) {
                      auto& o = static_cast<const T&>(h);
                      return o.gl ? rt::Value(o.gl->key()) : rt::Value();
                  },
                  nullptr, nullptr}});
    return table;
}

const rt::PropTable& McMoreGamesAppSkin::properties() const {
    using T = McMoreGamesAppSkin;
    // Built once, on the first call, and then shared by all instances, so the getters must work on
    // the host passed to them and not on the captured this.
    static const rt::PropTable table = [this] {
        std::vector<rt::Prop> props;
        props.push_back(rt::PropTable::readOnly<T>("listOffset", rt::ValueType::Number, [](const T& o) {
            auto l = o.listLayer.lock();
            return l ? l->y : 0.0;
        }));
        for (int k = 0; k < View::POOL; ++k)
            props.push_back(rt::Prop{"row" + std::to_string(k), rt::ValueType::None, nullptr, nullptr,
                                     [k](rt::PropertyHost& h) -> std::shared_ptr<rt::DisplayObject> {
                                         auto& o = static_cast<T&>(h);
                                         return size_t(k) < o.poolRows.size() ? o.poolRows[size_t(k)].lock() : nullptr;
                                     }});
        return rt::PropTable(&MovieClip::properties(), std::move(props));
    }();
    return table;
}

std::shared_ptr<MoreGamesView> makeMoreGamesView(MoreGamesApp& model, MoreGamesApp::Click click) {
    // Tested here because the constructor throws when it cannot create the skin; null says that
    // the library has no such panel.
    if (!rt::ClipLibrary::instance().hasSymbol("McMoreGamesAppSkin")) return nullptr;
    return std::make_shared<View>(model, std::move(click));
}

View::View(MoreGamesApp& model, MoreGamesApp::Click click) : _dataBase(model), _sendClickFun(std::move(click)) {
    auto& lib = rt::ClipLibrary::instance();
    _mc = std::dynamic_pointer_cast<McMoreGamesAppSkin>(lib.create("McMoreGamesAppSkin"));
    if (!_mc) throw std::logic_error("McMoreGamesAppSkin must be bound to its class");
    _mc->name = "moreGamesApp";
    _holder = std::make_shared<rt::Sprite>();
    _holder->y = HOLDER_Y;
    // Index 1 places the list above the skin's lowest child and below those that were at 1 or
    // higher.
    _mc->addChildAt(_holder, 1);
    _cont = std::make_shared<rt::Sprite>();
    _cont->y = LIST_TOP;
    _holder->addChild(_cont);
    _mc->listLayer = _cont;
    for (int k = 0; k < POOL; ++k) {
        auto row = std::dynamic_pointer_cast<McMoreGamesAppBtn>(lib.create("McMoreGamesAppBtn"));
        if (!row) throw std::logic_error("McMoreGamesAppBtn must be bound to its class");
        row->name = "row" + std::to_string(k);
        row->y = BTN_H * k;
        row->inx = k;
        row->visible = false;
        row->mouseChildren = false;
        _cont->addChild(row);
        // This list is rotated by scrolling so that it runs from top to bottom, while poolRows
        // keeps the order of creation and "row0" stays the same object.
        _arrBtn.push_back(row);
        _mc->poolRows.push_back(row);
        // The row's own listener must not hold it strongly, or the row would keep itself alive.
        std::weak_ptr<McMoreGamesAppBtn> w = row;
        _handles.push_back(row->addEventListener(MouseEvent::MOUSE_DOWN, [this, w](rt::Event&) {
            if (auto r = w.lock()) onRowDown(r);
        }));
        _handles.push_back(row->addEventListener(MouseEvent::MOUSE_UP, [this, w](rt::Event& e) {
            if (auto r = w.lock()) onRowUp(e, r);
        }));
    }
    fillTexts();
    auto head = child(_mc, "mcHead");
    if (auto close = child(head, "btnClose"))
        _handles.push_back(close->addEventListener(MouseEvent::MOUSE_UP, [this](rt::Event&) { _dataBase.hide(); }));
    for (auto [name, spd] : {std::pair{"btnUp", -BTN_SCROLL_SPD}, std::pair{"btnDown", BTN_SCROLL_SPD}})
        if (auto b = child(_mc, name))
            _handles.push_back(b->addEventListener(MouseEvent::MOUSE_DOWN, [this, s = spd](rt::Event& e) {
                _scrollSpeedEnterFrame = s;
                // An arrow never starts a drag.
                e.stopPropagation();
            }));
    _tickHook = rt::Runtime::instance().addTickHook("more-games panel", [this] { upd(); });
    _mc->visible = false;
}

View::~View() {
    // The tick hook and the listeners capture this, so they have to be gone before the members
    // are.
    rt::Runtime::instance().removeTickHook(_tickHook);
    for (auto& h : _handles) h.remove();
    for (auto& h : _screenHandles) h.remove();
    _mc->removeFromParent();
}

void View::fillTexts() {
    if (!localization::LocKELVANTOR::initialized()) return;
    auto& loc = localization::LocKELVANTOR::INS();
    auto caseUp = localization::LocalizationKel::CASE_UP;
    if (auto t = textOf(child(_mc, "mcHead"), "txt")) loc.locText(t, localization::LocKELVANTOR::IDS_TR_MORE_GAMES, 1, true, caseUp);
    for (auto& row : _arrBtn) {
        if (auto t = textOf(child(row, "btnInstall"), "txt")) loc.locText(t, localization::LocKELVANTOR::IDS_TR_INSTALL, 1, true, caseUp);
        if (auto t = textOf(child(row, "featured"), "txt")) loc.locText(t, localization::LocKELVANTOR::IDS_TR_NEW, 1, true, caseUp);
    }
}

void View::redraw(const std::vector<std::string>& list) {
    // Only the address is kept, so the model's vector must outlive its use here.
    _arrGames = &list;
    // A hidden panel draws nothing: it catches up when it is shown.
    _stale = !visible();
    if (_stale) return;
    for (auto& row : _arrBtn) redrawGameBtn(*row);
}

void View::redrawGameBtn(McMoreGamesAppBtn& row) {
    auto title = textOf(row.shared_from_this(), "txtTitle");
    if (size_t(row.inx) < count()) {
        row.visible = true;
        auto g = _dataBase.getGameInfo(row.inx);
        if (!g) {
            row.visible = false;
            return;
        }
        row.gl = g;
        if (title) title->setText(g->title.value_or(""));
        if (auto f = row.getChildByName("featured")) f->visible = g->featured != 0;
        redrawGameBtnIcon(row);
    } else {
        row.visible = false;
        row.gl = nullptr;
        if (title) title->setText("");
    }
}

void View::redrawGameBtnIcon(McMoreGamesAppBtn& row) {
    auto spinner = row.getChildByName("loadingCircle");
    auto ico = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(row.getChildByName("ico"));
    if (spinner) spinner->visible = true;
    if (!ico) return;
    auto skeleton = ico->getChildByName("skeleton");
    if (skeleton) skeleton->visible = true;
    // Child 0 is taken to be the skeleton and child 1 the icon of the entry drawn before. Without
    // the removal, a reused row would pile up icons.
    if (ico->numChildren() > 1) ico->removeChildAt(1);
    // Drawing a row is what asks for its icon, so the view requests nothing for entries that have
    // not reached a row.
    if (row.gl) _dataBase.iconWanted(row.gl);
    if (row.gl && row.gl->icon_loaded && row.gl->icon_bmp && row.gl->icon_bmp->valid()) {
        auto bmp = std::make_shared<rt::Bitmap>(toBitmapData(*row.gl->icon_bmp));
        bmp->smoothing = true;
        if (skeleton) {
            bmp->setWidth(skeleton->width());
            bmp->setHeight(skeleton->height());
        }
        ico->addChild(bmp);
        if (spinner) spinner->visible = false;
        if (skeleton) skeleton->visible = false;
    } else if (row.gl && _dataBase.iconRefused(*row.gl) && spinner) {
        spinner->visible = false;  // the plain tile stays: nothing is coming
    }
}

void View::onRowDown(const std::shared_ptr<McMoreGamesAppBtn>& row) { _objHit = row; }

void View::onRowUp(rt::Event& e, const std::shared_ptr<McMoreGamesAppBtn>& row) {
    // The press is forgotten before the tests, so it can serve one release at most.
    bool pressedHere = _objHit.lock() == row;
    _objHit.reset();
    // A release that opens nothing travels on to the stage, where screenUp does the resetting.
    // _scrolling must still hold its value here, which is why the row has to see the release
    // before the stage does.
    if (!pressedHere || _scrolling || !row->gl) return;
    // This copy keeps the entry alive during the callback, even if the row is given another one
    // meanwhile.
    auto g = row->gl;
    if (_sendClickFun) _sendClickFun(*g);
    // The event is stopped below and does not reach screenUp, so the same state is cleared here.
    _scrollSpeedEnterFrame = 0;
    _press = false;
    _scrolling = false;
    e.stopPropagation();
}

void View::screenDown() {
    // A second press without a release is ignored, as it would move the reference point in the
    // middle of a drag.
    if (_press || !_stage) return;
    _press = true;
    _mYLast = truncInt(_stage->mouseY);
    _speedYMax = 0;
}

void View::screenUp() {
    // Every release ends the press: the next release on a row opens it only after a press on it.
    _objHit.reset();
    _scrollSpeedEnterFrame = 0;
    _press = false;
    _scrolling = false;
}

void View::show(rt::DisplayObject& screen) {
    rt::Stage* stage = screen.stage();
    if (!stage) stage = rt::Runtime::instance().stage().get();
    // Listeners are replaced only when the stage differs; showing again on the same stage must not
    // register them twice.
    if (stage != _stage) {
        for (auto& h : _screenHandles) h.remove();
        _screenHandles.clear();
        _stage = stage;
        _screenHandles.push_back(_stage->addEventListener(MouseEvent::MOUSE_DOWN, [this](rt::Event&) { screenDown(); }));
        _screenHandles.push_back(_stage->addEventListener(MouseEvent::MOUSE_UP, [this](rt::Event&) { screenUp(); }));
    }
    setVisible(true);
}

// Being on the display tree is what counts, not the visible flag. upd and redraw both rely on
// this.
bool View::visible() const { return _mc->parent() != nullptr; }

void View::setVisible(bool on) {
    if (!_stage) return;
    _mc->visible = on;
    _mc->x = on ? 0 : 5000;
    if (on) {
        _mc->scaleX = _stage->stageWidth / DESIGN_W;
        _mc->scaleY = _stage->stageHeight / DESIGN_H;
        // Has to precede the redraw below: without a parent the panel counts as hidden, and redraw
        // would only mark it stale again.
        _stage->addChild(_mc);
        // Once on the screen, so the texts are fitted as they are shown.
        if (localization::LocKELVANTOR::initialized()) localization::LocKELVANTOR::INS().loadCookiesOrUseOSlangOrSetDefault();
        if (_stale && _arrGames) redraw(*_arrGames);
    } else {
        _mc->removeFromParent();
    }
    // Ends a glide in progress, so that it does not go on when the panel is opened again.
    _speedY = 0;
    _press = false;
}

void View::updBtnUpDown() {
    // A held arrow sets the speed anew each frame. Without a drag, upd then takes a tenth off, so
    // a speed of 20 moves the list by 18 per frame without fading.
    if (_scrollSpeedEnterFrame != 0) _speedY = _scrollSpeedEnterFrame;
    int n = int(count());
    auto up = _mc->getChildByName("btnUp");
    auto down = _mc->getChildByName("btnDown");
    if (n <= VISIBLE_BUTTONS_ON_SCREEN) {
        if (up) up->visible = false;
        if (down) down->visible = false;
        return;
    }
    if (up) up->visible = _cont->y < LIST_TOP;
    if (down) down->visible = _cont->y > truncInt(-BTN_H * (n - POOL + 2) + 153.6);
}

void View::updLoadingCircleAnimation() {
    // The counter runs from 1 to LOADING_FRAMES - 1 and is shared, so all visible spinners show
    // the same frame.
    if (++_loadingCircleFrm >= LOADING_FRAMES) _loadingCircleFrm = 1;
    for (auto& row : _arrBtn) {
        auto s = std::dynamic_pointer_cast<rt::MovieClip>(row->getChildByName("loadingCircle"));
        if (s && s->visible) s->gotoAndStop(_loadingCircleFrm);
    }
}

void View::upd() {
    if (!_stage || !visible()) return;
    if (localization::LocKELVANTOR::initialized()) localization::LocKELVANTOR::INS().refitWhenTheScreenChanges(*_stage);
    // Comes before the movement so that an arrow's speed takes effect in this same frame; a drag
    // overwrites it below.
    updBtnUpDown();
    updLoadingCircleAnimation();
    int mY = truncInt(_stage->mouseY);
    if (_press) {
        // Positive means the pointer moved up: from 400 to 380 gives 20, and moveStep lowers the
        // list's y by 20.
        _speedY = _mYLast - mY;
        _mYLast = mY;
        if (std::fabs(_speedY) > std::fabs(_speedYMax)) _speedYMax = _speedY;
    } else {
        _speedY *= 0.9;
    }
    // On the first frame after a release the list glides on with the recent peak, which is halved
    // each frame. A drag frame of 30 followed by a still one leaves 15, then 7.5, so a brief rest
    // before lifting weakens the glide but does not cancel it.
    if (!_press && _pressLast) _speedY = _speedYMax;
    _pressLast = _press;
    _speedYMax /= 2;
    // Up to 3 units in a frame still count as a tap, so a slightly unsteady press can open a row.
    if (_press && std::fabs(_speedY) > 3) _scrolling = true;
    if (std::fabs(_speedY) < 1) return;
    double a = std::fabs(_speedY);
    int s = _speedY < 0 ? -1 : 1;
    // Large movements are cut into steps of at most one row, because moveStep exchanges rows at
    // most once per direction in a call. With a row height of 100, a speed of -250 gives two steps
    // of -100 and one of -50.
    int w = truncInt(a / BTN_H);
    int r = truncInt(s * (a - BTN_H * w));
    for (int i = 0; i < w; ++i) moveStep(BTN_H * s);
    moveStep(r);
}

// _cont->y is the list's real position, while _shiftY counts the travel since rows were last
// exchanged. At -200, a step of 70 gives -270: the top rows go to the bottom and 256 is given
// back, leaving -14.
void View::moveStep(int d) {
    _cont->y -= d;
    _shiftY -= d;
    int n = int(count());
    if (n <= POOL) {
        int f = VISIBLE_BUTTONS_ON_SCREEN - n;
        int m = f * BTN_H + BTN_BORDER_OFFSET;
        if (_shiftY < m) {
            _shiftY = m;
            _cont->y = (f + 1) * BTN_H + BTN_BORDER_OFFSET;
        }
    }
    if (_shiftY < -256) {
        shiftTop2Bot();
        _shiftY += 256;
    }
    if (_shiftY > 256) {
        shiftBot2Top();
        _shiftY -= 256;
    }
}

void View::shiftTop2Bot() {
    int n = int(count());
    // The last entry already has a row, so none is moved and the list is held at its lower stop.
    if (_glbTop + POOL >= n) {
        // The caller adds 256, which leaves -256, right at the threshold. The next step down
        // therefore comes back here and is stopped as well.
        _shiftY = -512;
        double stop = -BTN_H * (n - POOL + 2) + BTN_BORDER_OFFSET;
        if (_cont->y < stop) _cont->y = stop;
        return;
    }
    // Rows move inside _cont by the height of the whole pool, so the other rows do not jump. With
    // a pool of 10 and _glbTop at 0, the two rows get indexes 10 and 11; an index past the end of
    // the list leaves its row hidden.
    for (int i = 0; i < 2; ++i) {
        ++_glbTop;
        auto row = _arrBtn.front();
        row->y += POOL * BTN_H;
        row->inx = _glbTop + POOL - 1;
        redrawGameBtn(*row);
        _arrBtn.erase(_arrBtn.begin());
        _arrBtn.push_back(row);
    }
}

void View::shiftBot2Top() {
    // At the first entry the list snaps to its top position. The caller's subtraction leaves
    // _shiftY at 256, so any further step up is caught here again.
    if (_glbTop <= 0) {
        _cont->y = LIST_TOP;
        _shiftY = 512;
        return;
    }
    // Mirrors shiftTop2Bot: the last row becomes the first and takes index _glbTop, which keeps
    // _arrBtn in list order. Both directions change _glbTop by two, so scrolling back passes
    // through the same values.
    for (int i = 0; i < 2; ++i) {
        --_glbTop;
        auto row = _arrBtn.back();
        row->y -= POOL * BTN_H;
        row->inx = _glbTop;
        redrawGameBtn(*row);
        _arrBtn.pop_back();
        _arrBtn.insert(_arrBtn.begin(), row);
    }
}

}  // namespace crosspromo
