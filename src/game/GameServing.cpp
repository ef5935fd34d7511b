/*
 * Builds a cupcake on the tray, fills and drags drinks, and judges what is handed to a customer. A
 * piece dropped over hit_mc writes its variant into trayLayers; releasing the tray or a cup copies
 * the goods into currentArr, which judgeServe compares with the orders of the slot beneath. Drags
 * end in a mouse-up listener on the stage, so a release away from the dragged object still counts.
 * In the layer arrays element 0 is no layer: layers start at 1 and 0 means nothing there.
 */
#include "game/GameRoot.h"

#include <algorithm>
#include <cmath>

#include "game/GameClips.h"
#include "runtime/ClipLibrary.h"

namespace game {

using rt::Event;
using rt::MouseEvent;
using rt::MovieClip;
using rt::Value;

namespace {
// Cupcake pieces are drawn in one 160 x 180 frame; what counts for dragging and dropping is the
// band each layer occupies in it.
const rt::Rect kPieceBox[LAYERS + 1] = {
    {}, {13, 109, 134, 68}, {9, 75, 142, 60}, {17, 35, 126, 81}, {25, 47, 110, 64}, {54, 0, 58, 54},
};

// Reports only its layer's band as its bounds, although the art it carries fills the whole frame.
class PieceGraphic : public rt::Sprite {
public:
    explicit PieceGraphic(int layer) : _box(kPieceBox[layer]) {}
    rt::Rect contentBounds() const override { return _box; }

private:
    rt::Rect _box;
};
}  // namespace

// Layer 2 in variant 3 gives "game/p2c3".
std::string pieceArtId(int layer, int variant) {
    return "game/p" + std::to_string(layer) + "c" + std::to_string(variant);
}

std::vector<std::string> builtArtIds() {
    std::vector<std::string> ids;
    for (int l = 1; l <= LAYERS; ++l)
        for (int v = 1; v <= PIECE_VARIANTS; ++v) ids.push_back(pieceArtId(l, v));
    return ids;
}

// The first layer pays 1 coin and each higher one present pays 5, so {5, 1, 2, 0, 3, 0} gives 1 +
// 5 + 5 = 11.
int cupcakeCoins(const std::array<int, 6>& layers) {
    int coins = layers[1] != 0 ? 1 : 0;
    for (int i = 2; i <= LAYERS; ++i)
        if (layers[i] != 0) coins += 5;
    return coins;
}

// The glow replaces whatever filters the object had, and mouseOutFun clears them all, so other
// filters do not survive a hover.
void GameRoot::mouseOverFun(rt::DisplayObject& o) { o.filters = {_glow}; }
void GameRoot::mouseOutFun(rt::DisplayObject& o) { o.filters.clear(); }

void GameRoot::displayPerson(const std::array<int, 6>& layers, MovieClip& clip) {
    for (int i = 1; i <= LAYERS; ++i) {
        auto layer = clip.child<MovieClip>("p" + std::to_string(i));
        if (!layer) continue;
        int v = layers[i];
        // The last frame stands for an absent layer: in a clip of 5 frames, variant 4 shows frame
        // 4, while 0 or 5 and above show frame 5.
        layer->gotoAndStop(v >= 1 && v < layer->totalFrames() ? v : layer->totalFrames());
    }
}

void GameRoot::showTray() {
    if (auto tray = clip("tray_mc")) displayPerson(trayLayers, *tray);
}

// Changes only the data; the tray looks the same until showTray runs.
void GameRoot::clearTray() {
    trayLayers = {5, 0, 0, 0, 0, 0};
    currentArr = {5, 0, 0, 0, 0, 0};
}

void GameRoot::endTrayDrag() {
    _trayUp.remove();
    _trayDragging = false;
    if (auto tray = clip("tray_mc")) tray->stopDrag();
}

void GameRoot::sendTrayHome() {
    endTrayDrag();
    if (auto tray = clip("tray_mc")) tray->x = trayHomeX, tray->y = trayHomeY;
}

// Takes the cups' present positions as their homes, so it must run while they stand in place and
// not during a drag.
void GameRoot::resetPositions() {
    if (auto station = clip("yl_mc"))
        for (int k = 1; k <= 2; ++k)
            if (auto cup = station->child<DrinkCup>("p" + std::to_string(k))) cup->homeX = cup->x, cup->homeY = cup->y;
    sendTrayHome();
}

void GameRoot::pieceGrab(MovieClip& button) {
    // One piece at a time: a second grab is ignored until pieceDrop has cleared dragPiece.
    if (dragPiece) return;
    Value m, n;
    button.getProperty("m", m);
    button.getProperty("n", n);
    int layer = m.toInt(), variant = n.toInt();
    if (layer < 1 || layer > LAYERS || variant < 1 || variant > PIECE_VARIANTS) return;
    dragLayer = layer, dragVariant = variant;
    auto& lib = rt::ClipLibrary::instance();
    std::string id = pieceArtId(layer, variant);
    auto [w, h] = lib.artSize(id);
    auto piece = std::make_shared<PieceGraphic>(layer);
    piece->name = "dragPiece";
    piece->addChild(std::make_shared<rt::ArtShape>(id, w > 0 ? w : 160, h > 0 ? h : 180));
    // The piece lies under the pointer, so it must not catch mouse events meant for what is below
    // it.
    piece->mouseEnabled = false;
    piece->mouseChildren = false;
    piece->filters = button.filters;
    addChild(piece);
    auto& stage = *rt::Runtime::instance().stage();
    rt::Point local = globalToLocal({stage.mouseX, stage.mouseY});
    const rt::Rect& box = kPieceBox[layer];
    // Puts the middle of the band, not of the frame, under the pointer: layer 1 has its middle at
    // (13 + 67, 109 + 34), so the piece goes 80 left of and 143 above it.
    piece->x = local.x - (box.x + box.width / 2);
    piece->y = local.y - (box.y + box.height / 2);
    dragPiece = piece;
    piece->startDrag(false);
    _pieceUp.remove();
    std::weak_ptr<GameRoot> wr = weakSelf();
    _pieceUp = stage.addEventListener(MouseEvent::MOUSE_UP, [wr](Event&) {
        if (auto r = wr.lock()) r->pieceDrop();
    });
}

void GameRoot::pieceDrop() {
    _pieceUp.remove();
    auto piece = std::dynamic_pointer_cast<rt::Sprite>(dragPiece);
    dragPiece = nullptr;
    if (!piece) return;
    auto area = clip("hit_mc");
    if (area && piece->hitTestObject(*area) && dragLayer >= 1 && dragLayer <= LAYERS) {
        // A later piece of the same layer replaces the earlier one; a piece dropped elsewhere is
        // simply discarded below.
        trayLayers[dragLayer] = dragVariant;
        showTray();
    }
    piece->stopDrag();
    piece->removeFromParent();
}

namespace {
// The first slot whose customer the object overlaps; an empty place is not a target.
int slotUnder(const GameRoot& r, const rt::DisplayObject& o) {
    // Slots are tried in ascending order, so the lowest wins when the object overlaps two
    // customers; 0 means none.
    for (int n = 1; n <= SLOTS; ++n) {
        auto p = r.person(n);
        if (p && p->currentFrame() != CustomerClip::EMPTY_FRAME && o.hitTestObject(*p)) return n;
    }
    return 0;
}
}  // namespace

void GameRoot::trayPress() {
    // The tray can be picked up only once layers 1 and 2 are both filled; the higher layers are
    // optional.
    if (trayLayers[1] == 0 || trayLayers[2] == 0) return;
    auto tray = clip("tray_mc");
    if (!tray) return;
    playEffect("pickUpSound");
    tray->startDrag(true);
    _trayDragging = true;
    _trayUp.remove();
    std::weak_ptr<GameRoot> w = weakSelf();
    _trayUp = rt::Runtime::instance().stage()->addEventListener(MouseEvent::MOUSE_UP, [w](Event&) {
        if (auto r = w.lock()) r->trayRelease();
    });
}

void GameRoot::trayRelease() {
    _trayUp.remove();
    if (!_trayDragging) return;
    auto tray = clip("tray_mc");
    if (!tray || trayLayers[1] == 0 || trayLayers[2] == 0) return;
    currentArr = {5, trayLayers[1], trayLayers[2], trayLayers[3], trayLayers[4], trayLayers[5]};
    auto trash = getChildByName("rush_mc");
    int slot = slotUnder(*this, *tray);
    // The trash is tested first, so it wins when the tray overlaps both it and a customer.
    if (trash && tray->hitTestObject(*trash)) {
        clearTray();
        sendTrayHome();
    } else if (slot && slotWaiting(slot)) {
        // The tray is cleared only after judging, because clearTray also resets the currentArr
        // that judgeServe reads. The cupcake is used up whether it was right or wrong.
        judgeServe(slot, KIND_CUPCAKE);
        clearTray();
    } else {
        // Empty counter, or a customer who is already leaving: the cupcake comes back as it was.
        sendTrayHome();
    }
    // judgeServe redrew the tray while it still held the old layers, so this call is what shows it
    // empty.
    showTray();
}

void GameRoot::cupPress(DrinkCup& cup) {
    if (!cup.full()) return;
    playEffect("pickUpSound");
    cup.startDrag(true);
    _draggedCup = std::static_pointer_cast<DrinkCup>(cup.shared_from_this());
    _cupUp.remove();
    std::weak_ptr<GameRoot> w = weakSelf();
    // The listener holds game and cup weakly; if the cup is gone by the release, it only removes
    // itself.
    std::weak_ptr<DrinkCup> wc = _draggedCup;
    _cupUp = rt::Runtime::instance().stage()->addEventListener(MouseEvent::MOUSE_UP, [w, wc](Event&) {
        auto r = w.lock();
        auto c = wc.lock();
        if (r && c) r->cupRelease(*c);
        else if (r) r->_cupUp.remove();
    });
}

void GameRoot::cupRelease(DrinkCup& cup) {
    _cupUp.remove();
    _draggedCup.reset();
    if (!cup.full()) {
        cup.stopDrag();
        return;
    }
    // A drink puts its number in element 1, where drinkMatches looks for it.
    currentArr = {5, cup.drinkNumber, 0, 0, 0, 0};
    auto trash = getChildByName("rush_mc");
    int slot = slotUnder(*this, cup);
    if (trash && cup.hitTestObject(*trash)) {
        cup.gotoAndStop(DrinkCup::EMPTY_FRAME);
    } else if (slot && slotWaiting(slot)) {
        judgeServe(slot, KIND_DRINK);
        cup.gotoAndStop(DrinkCup::EMPTY_FRAME);
    }
    cup.stopDrag();
    // The cup returns home in each case; dropped over neither trash nor a waiting customer, it is
    // still full.
    cup.goHome();
}

void GameRoot::tapPress(int k) {
    auto station = clip("yl_mc");
    if (!station) return;
    auto cup = station->child<DrinkCup>("p" + std::to_string(k));
    // Only an empty cup reacts, so tapping again during the fill cannot restart it.
    if (cup && cup->currentFrame() == DrinkCup::EMPTY_FRAME) cup->gotoAndPlay(2);
}

void GameRoot::successSound(int) { playEffect("serveRightSound"); }

// Compares currentArr with the slot's one or two orders and settles coins, mood and effects. With
// any other order count nothing is scored, and the tray just goes home.
void GameRoot::judgeServe(int slot, int what) {
    if (slot < 1 || slot > SLOTS) return;
    OrderRecord& rec = customerServerArr[slot];
    auto cupcakeMatches = [&](const Order& o) {
        if (o.kind != KIND_CUPCAKE) return false;
        for (int k = 1; k <= LAYERS; ++k)
            if (currentArr[k] != o.v[k]) return false;
        return true;
    };
    auto drinkMatches = [&](const Order& o) { return o.kind == KIND_DRINK && o.v[1] != 0 && currentArr[1] == o.v[1]; };
    int coins = what == KIND_CUPCAKE ? cupcakeCoins(currentArr) : DRINK_COINS;
    auto right = [&] {
        successSound(slot);
        if (auto coin = clip("coin_mc" + std::to_string(slot))) coin->gotoAndPlay(2);
        changeScore(coins);
    };
    auto wrong = [&] {
        // The lost coins show where they were lost, so the child sees why the counter went down.
        if (auto minus = clip("minus_mc" + std::to_string(slot))) minus->gotoAndPlay(2);
        if (auto customer = child<CustomerClip>("person_mc" + std::to_string(slot))) customer->shakeBubbles();
        changeScore(-WRONG_SERVE_PENALTY);
        customerMood(slot, 5, false);
    };
    if (rec.count == 1) {
        const Order& o = rec.orders[0];
        bool match = what == KIND_CUPCAKE ? cupcakeMatches(o) : drinkMatches(o);
        if (o.kind == what && match) {
            right();
            customerMood(slot, 5, true);
        } else {
            wrong();
        }
    } else if (rec.count == 2) {
        // One serving fills at most one order: the loop stops at the first match, so two equal
        // orders need two servings. A filled order is blanked, and for a drink the zero in v[1]
        // keeps drinkMatches from accepting it again.
        bool served = false;
        for (int i = 0; i < 2 && !served; ++i) {
            Order& o = rec.orders[i];
            if (what == KIND_CUPCAKE ? cupcakeMatches(o) : drinkMatches(o)) {
                right();
                if (what == KIND_CUPCAKE) o = Order{};
                else o.v[1] = 0;
                // Orders are stored from 0 but reported from 1.
                orderServed(slot, i + 1);
                served = true;
            }
        }
        if (!served) wrong();
    }
    sendTrayHome();
    showTray();
}

}  // namespace game
