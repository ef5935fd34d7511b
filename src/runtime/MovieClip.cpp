#include "runtime/MovieClip.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "runtime/ClipLibrary.h"

namespace rt {

MovieClip::MovieClip() = default;
MovieClip::~MovieClip() = default;

std::string MovieClip::className() const { return _timeline ? _timeline->name : "MovieClip"; }

std::string MovieClip::currentLabel() const {
    if (!_timeline) return "";
    std::string best;
    for (auto& [l, f] : _timeline->labels)
        if (f <= _frame) best = l;
    return best;
}

std::string MovieClip::currentFrameLabel() const {
    if (!_timeline) return "";
    for (auto& [l, f] : _timeline->labels)
        if (f == _frame) return l;
    return "";
}

int MovieClip::frameOfLabel(std::string_view label) const {
    if (!_timeline) return 0;
    for (auto& [l, f] : _timeline->labels)
        if (l == label) return f;
    return 0;
}

int MovieClip::resolveFrame(const Value& v) const {
    // Frame numbers reach here from scripts: a cast of NaN or of a value past int is undefined, so
    // they are checked and held to the range of int (the playhead then goes to the nearest frame).
    constexpr double LIMIT = 2147483647.0;
    if (v.isNumeric()) {
        double d = v.toNumber();
        if (std::isnan(d)) throw std::logic_error("Frame number NaN is not a frame of " + className() + ".");
        return static_cast<int>(std::clamp(std::trunc(d), -LIMIT, LIMIT));
    }
    std::string s = v.toText();
    bool digits = !s.empty();
    for (char c : s) digits = digits && c >= '0' && c <= '9';
    if (digits) {
        double n = 0;
        for (char c : s) n = std::min(LIMIT, n * 10 + (c - '0'));
        return static_cast<int>(n);
    }
    int f = frameOfLabel(s);
    if (f == 0) throw std::logic_error("Frame label " + s + " not found in scene " + className() + ".");
    return f;
}

void MovieClip::gotoAndStop(int frame) {
    _playing = false;
    enterFrame(frame, true);
}
void MovieClip::gotoAndPlay(int frame) {
    play();
    enterFrame(frame, true);
}
void MovieClip::gotoAndStop(const Value& v) { gotoAndStop(resolveFrame(v)); }
void MovieClip::gotoAndPlay(const Value& v) { gotoAndPlay(resolveFrame(v)); }
void MovieClip::nextFrame() { gotoAndStop(std::min(_frame + 1, totalFrames())); }
void MovieClip::prevFrame() { gotoAndStop(std::max(_frame - 1, 1)); }

void MovieClip::addFrameScript(int frame, std::function<void()> fn) {
    if (fn) _scripts[frame] = std::move(fn);
    else _scripts.erase(frame);
    _workKnown = false;
}

void MovieClip::addFrameScript(std::string_view label, std::function<void()> fn) {
    int f = frameOfLabel(label);
    if (f == 0) throw std::logic_error("Frame label " + std::string(label) + " not found in " + className());
    addFrameScript(f, std::move(fn));
}

void MovieClip::attachTimeline(std::shared_ptr<const Timeline> t) {
    _timeline = std::move(t);
    _totalFrames = _timeline ? _timeline->totalFrames : 1;
    _keysFrom = 1, _keysTo = 0;
    _workKnown = false;
    _frame = 1;
    applyFrame(1);
    onTimelineAttached();
    _scriptPending = true;
    noteKept(KEEP_PENDING | (_playing && totalFrames() > 1 ? KEEP_PLAYING : 0));
}

bool MovieClip::frameHasWork(int frame) const {
    // Asked for every frame a clip plays: the frames with a script or a stop are marked once.
    if (!_workKnown) {
        _workFrames.assign(size_t(_totalFrames) + 1, false);
        for (auto& [f, _] : _scripts)
            if (f >= 1 && f <= _totalFrames) _workFrames[size_t(f)] = true;
        if (_timeline)
            for (int s : _timeline->stopFrames)
                if (s >= 1 && s <= _totalFrames) _workFrames[size_t(s)] = true;
        _workKnown = true;
    }
    return frame >= 1 && frame <= _totalFrames && _workFrames[size_t(frame)];
}

void MovieClip::enterFrame(int frame, bool runNow) {
    frame = std::clamp(frame, 1, totalFrames());
    if (frame == _frame && !_scriptPending) return;
    _frame = frame;
    applyFrame(frame);
    // The playhead queues a frame for the script phase only when there is something to run
    // there: most frames of a long bar have neither a script nor a stop.
    if (!runNow && !_scriptPending && !frameHasWork(_frame)) return;
    _scriptPending = true;
    if (runNow) runPendingScript();
    else noteKept(KEEP_PENDING);
}

void MovieClip::advanceTick() {
    // A clip that has not shown its first frame yet shows it in this pass before moving on.
    if (_scriptPending || !_playing || totalFrames() <= 1) return;
    enterFrame(_frame >= totalFrames() ? 1 : _frame + 1, false);
}

bool MovieClip::runPendingScript() {
    if (!_scriptPending) return false;
    _scriptPending = false;
    int f = _frame;
    if (_timeline)
        for (int s : _timeline->stopFrames)
            if (s == f) _playing = false;
    auto it = _scripts.find(f);
    if (it == _scripts.end()) return false;
    auto fn = it->second;  // the script may replace itself
    auto keep = weak_from_this().lock();
    fn();
    return true;
}

namespace {
double lerp(double a, double b, double t) { return a + (b - a) * t; }

// A new instance takes its state at once (force); a live one holds still between untweened keys so
// scripts may move timeline children.
void applyKey(DisplayObject& o, const Placement& p, int frame, bool force = false) {
    const KeyState* k = nullptr;
    const KeyState* next = nullptr;
    for (size_t i = 0; i < p.keys.size(); ++i) {
        if (p.keys[i].frame <= frame) {
            k = &p.keys[i];
            next = i + 1 < p.keys.size() ? &p.keys[i + 1] : nullptr;
        }
    }
    if (!k) return;
    if (!force && k->frame != frame && !(k->tween && next)) return;
    KeyState s = *k;
    if (k->tween && next && next->frame > k->frame) {
        double t = double(frame - k->frame) / double(next->frame - k->frame);
        s.x = lerp(k->x, next->x, t), s.y = lerp(k->y, next->y, t);
        s.scaleX = lerp(k->scaleX, next->scaleX, t), s.scaleY = lerp(k->scaleY, next->scaleY, t);
        s.rotation = lerp(k->rotation, next->rotation, t), s.alpha = lerp(k->alpha, next->alpha, t);
    }
    o.setPose(s.x, s.y, s.scaleX, s.scaleY, s.rotation, s.alpha, s.visible);
}
}  // namespace

bool MovieClip::keysOnly(int frame) {
    const auto& ps = _timeline->placements;
    const size_t n = ps.size();
    if (_live.size() != n) return false;
    if (frame >= _keysFrom && frame <= _keysTo) {
        // The same placements are inside their spans as when the range was found, each with its
        // child then: only one that code took away sends the frame down the full pass, which then
        // gives every child its key again, as the same values.
        for (size_t i = 0; i < n; ++i) {
            DisplayObject* o = _live[i].get();
            if (!o) continue;
            if (o->parentRaw() != this) return false;
            applyKey(*o, ps[i], frame);
        }
        return true;
    }
    // Nothing leaves and nothing enters: every child of the frame is live and still ours.
    int from = 1, to = _totalFrames;
    for (size_t i = 0; i < n; ++i) {
        const Placement& p = ps[i];
        bool in = frame >= p.from && frame <= p.to;
        if (in ? !_live[i] || _live[i]->parentRaw() != this : bool(_live[i])) return false;
        if (in) from = std::max(from, p.from), to = std::min(to, p.to);
        else if (p.to < frame) from = std::max(from, p.to + 1);
        else to = std::min(to, p.from - 1);
    }
    for (size_t i = 0; i < n; ++i)
        if (_live[i]) applyKey(*_live[i], ps[i], frame);
    _keysFrom = from, _keysTo = to;
    return true;
}

void MovieClip::applyFrame(int frame) {
    if (!_timeline || keysOnly(frame)) return;
    // Children enter and leave here: the range of plain steps is found again afterwards.
    _keysFrom = 1, _keysTo = 0;
    const auto& ps = _timeline->placements;
    const size_t n = ps.size();
    _live.resize(n);
    // Leave first, so a child that replaces another by name is the one found afterwards.
    std::vector<DisplayPtr> gone;
    for (size_t i = 0; i < n; ++i) {
        if (!_live[i] || (frame >= ps[i].from && frame <= ps[i].to)) continue;
        if (_live[i]->parentRaw() == this) gone.push_back(std::move(_live[i]));
        _live[i] = nullptr;
    }
    if (!gone.empty()) removeSome(gone);
    auto ours = [&](size_t j) -> DisplayObject* {
        const auto& o = _live[j];
        return o && o->parentRaw() == this ? o.get() : nullptr;
    };
    // Depth of a new child: above the live timeline children of lower layers, below the higher ones.
    // The lowest child above each placement is found once and the highest below as the loop goes;
    // a listener that changes the tree meanwhile has them found again.
    std::vector<DisplayObject*> lowestAbove;
    DisplayObject* highestBelow = nullptr;
    bool known = false;
    auto find = [&](size_t i) {
        lowestAbove.assign(n + 1, nullptr);
        for (size_t j = n; j-- > i + 1;) {
            DisplayObject* o = ours(j);
            DisplayObject* best = lowestAbove[j + 1];
            lowestAbove[j] = o && (!best || o->indexInParent() < best->indexInParent()) ? o : best;
        }
        highestBelow = nullptr;
        for (size_t j = 0; j < i; ++j)
            if (DisplayObject* o = ours(j); o && (!highestBelow || o->indexInParent() > highestBelow->indexInParent()))
                highestBelow = o;
        known = true;
    };
    for (size_t i = 0; i < n; ++i) {
        const Placement& p = ps[i];
        if (frame < p.from || frame > p.to) continue;
        DisplayObject* cur = ours(i);
        if (cur) {
            applyKey(*cur, p, frame);
        } else {
            DisplayPtr o = ClipLibrary::instance().createChild(p.source);
            o->name = p.name;
            if (!known) find(i);
            int index = highestBelow ? highestBelow->indexInParent() + 1 : 0;
            if (DisplayObject* above = lowestAbove[i + 1]) index = std::min(index, above->indexInParent());
            applyKey(*o, p, frame, true);
            _live[i] = o;
            uint64_t before = displayTreeVersion();
            addChildAt(o, std::min(index, numChildren()));
            if (displayTreeVersion() != before + 1) known = false;
            cur = ours(i);
        }
        if (known && cur && (!highestBelow || cur->indexInParent() > highestBelow->indexInParent())) highestBelow = cur;
    }
    _keysFrom = 1, _keysTo = 0;
}

const PropTable& MovieClip::properties() const {
    using T = MovieClip;
    static const PropTable table(
        &Sprite::properties(),
        {
            PropTable::readOnly<T>("currentFrame", ValueType::Int, [](const T& o) { return int32_t(o._frame); }),
            PropTable::readOnly<T>("totalFrames", ValueType::Int,
                                   [](const T& o) { return int32_t(o.totalFrames()); }),
            PropTable::readOnly<T>("currentLabel", ValueType::Text, [](const T& o) { return o.currentLabel(); }),
            PropTable::readOnly<T>("isPlaying", ValueType::Bool, [](const T& o) { return o._playing; }),
        });
    return table;
}

}  // namespace rt
