/*
 * Runs the customers at the counter: picks a random free slot, rolls its orders, shows the
 * customer, reacts to patience and served orders, and frees the slot after a short leave. In
 * cusArr the free slots start at index 1; index 0 is never drawn. A visit number, renewed on
 * arrival and departure, ties each leave timer to its own customer, and _leaving keeps a visit
 * from ending twice.
 */
#include "game/GameRoot.h"

#include <algorithm>

#include "game/GameClips.h"
#include "runtime/ClipLibrary.h"

namespace game {

using rt::Event;
using rt::MouseEvent;
using rt::MovieClip;
using rt::Value;

// Both ends are included: for 1 to 6, a draw of 0.5 gives floor(3.0) + 1 = 4. The clamp keeps a
// draw of 1.0 from giving 7.
int GameRoot::randRange(int a, int b) {
    double r = rt::Runtime::instance().random().next();
    r = std::clamp(r, 0.0, std::nextafter(1.0, 0.0));
    return static_cast<int>(std::floor(r * (b - a + 1))) + a;
}

bool GameRoot::slotEmpty(int slot) const {
    auto p = person(slot);
    return !p || p->currentFrame() == CustomerClip::EMPTY_FRAME;
}

void GameRoot::emptySlots() {
    for (int n = 1; n <= SLOTS; ++n)
        if (auto p = person(n)) p->gotoAndStop(CustomerClip::EMPTY_FRAME);
}

void GameRoot::createCus() {
    if (cusArr.size() < 2) return;
    int pos = randRange(1, static_cast<int>(cusArr.size()) - 1);
    int slot = cusArr[pos];
    cusArr.erase(cusArr.begin() + pos);
    // Orders are stored before the customer is shown, because the look frame's layout asks for
    // them.
    createServer(slot);
    showCus(slot);
}

void GameRoot::createServer(int slot) {
    if (slot < 1 || slot > SLOTS) return;
    int level = gameLevel;
    OrderRecord rec;
    rec.count = level <= 2 ? 1 : randRange(1, 2);
    // Level 1 asks for one order of up to 2 layers, level 3 for one or two of 4, and higher levels
    // use 5. Drinks use only v[1].
    int layers = level <= 1 ? 2 : level == 2 ? 3 : level == 3 ? 4 : 5;
    for (int i = 0; i < rec.count; ++i) {
        Order& o = rec.orders[i];
        o.kind = randRange(1, 2);
        if (o.kind == KIND_CUPCAKE)
            for (int k = 1; k <= layers; ++k) o.v[k] = randRange(1, 6);
        else
            o.v[1] = randRange(1, 2);
    }
    customerServerArr[slot] = rec;
}

void GameRoot::showCus(int slot) {
    auto p = person(slot);
    if (!p) return;
    _visit[slot] = ++_visits;
    _leaving[slot] = false;
    int look = randRange(1, 4);
    p->gotoAndStop(look);
    if (auto bar = p->child<MovieClip>("jdt_mc")) bar->gotoAndPlay(1);
    playEffect(look <= 2 ? "customerVoiceFemale" : "customerVoiceMale");
}

// Steps 3 and 4 only change the face. Step 5 ends the visit, with happy choosing between the
// pleased face and the angry one with its sound.
void GameRoot::customerMood(int slot, int step, bool happy) {
    if (slot < 1 || slot > SLOTS || slotEmpty(slot)) return;
    auto p = person(slot);
    auto face = p->child<MovieClip>("p");
    if (step == 3 || step == 4) {
        if (face && !_leaving[slot]) face->gotoAndStop(step);
        return;
    }
    if (step != 5 || _leaving[slot]) return;
    if (auto bar = p->child<MovieClip>("jdt_mc")) bar->stop();
    if (happy) {
        if (face) face->gotoAndStop(2);
    } else {
        if (face) face->gotoAndStop(4);
        playEffect("serveWrongSound");
    }
    startLeave(slot);
}

void GameRoot::orderServed(int slot, int order) {
    auto p = person(slot);
    if (!p) return;
    auto mark = [&](int i) -> std::shared_ptr<rt::DisplayObject> {
        auto b = p->child<MovieClip>("server_mc" + std::to_string(i));
        return b ? b->getChildByName("ok_mc") : nullptr;
    };
    if (auto ok = mark(order)) ok->visible = true;
    auto ok1 = mark(1), ok2 = mark(2);
    // The visible marks are the record of what was served; the customer leaves here once both
    // show.
    if (ok1 && ok2 && ok1->visible && ok2->visible) {
        if (auto bar = p->child<MovieClip>("jdt_mc")) bar->stop();
        if (auto face = p->child<MovieClip>("p")) face->gotoAndStop(2);
        startLeave(slot);
    }
}

void GameRoot::startLeave(int slot) {
    // One leave per visit, so the slot goes back to the free list once.
    if (slot < 1 || slot > SLOTS || _leaving[slot]) return;
    _leaving[slot] = true;
    auto t = rt::ClipLibrary::instance().create<LeaveTimer>("LeaveTimer");
    t->slot = slot;
    t->visit = _visit[slot];
    t->x = -1000, t->y = -1000;
    addChild(t);
    t->begin();
}

void GameRoot::leaveDone(int slot, uint64_t visit) {
    // A timer of an earlier level: that level's start gave every slot back already.
    if (slot < 1 || slot > SLOTS || visit != _visit[slot]) return;
    _visit[slot] = ++_visits;
    _leaving[slot] = false;
    if (auto p = person(slot)) p->gotoAndStop(CustomerClip::EMPTY_FRAME);
    customerServerArr[slot] = OrderRecord{};
    if (std::find(cusArr.begin() + 1, cusArr.end(), slot) != cusArr.end()) return;
    // With free slots 1 and 4, slot 2 goes back between them. Otherwise it is appended, which does
    // no harm as the draw is random.
    if (slot < static_cast<int>(cusArr.size())) cusArr.insert(cusArr.begin() + slot, slot);
    else cusArr.push_back(slot);
}

void GameRoot::stopPatienceBars() {
    for (int n = 1; n <= SLOTS; ++n)
        if (!slotEmpty(n))
            if (auto bar = person(n)->child<MovieClip>("jdt_mc")) bar->stop();
}

void GameRoot::playPatienceBars() {
    // A leaving customer's bar stays where it stopped.
    for (int n = 1; n <= SLOTS; ++n)
        if (slotWaiting(n))
            if (auto bar = person(n)->child<MovieClip>("jdt_mc");
                bar && bar->currentFrame() < PatienceBar::LAST_FRAME)
                bar->play();
}

}  // namespace game
