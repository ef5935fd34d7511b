/*
 * Implements a tree of display objects: transforms, bounds, events, child lists, drawing commands,
 * and a stage that turns pointer and key input into events. Edits to a child list go through the
 * container methods, which keep cached indices, parent links, the tree version and the stage's
 * kept lists in step. A change climbs to the ancestors as an epoch mark and, where the covered
 * area may differ, a stale flag; hit bounds are rebuilt when a pointer test next asks. Listeners
 * run in the middle of edits and may edit the tree themselves, so positions are looked up again
 * after a dispatch.
 */
#include "runtime/Display.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace rt {

namespace {
// Raised when children are added, removed or reordered, and when a container dies with children.
// Broadcast compares it to learn that a listener altered the tree while a walk was under way.
uint64_t g_treeVersion = 0;
}  // namespace

uint64_t displayTreeVersion() { return g_treeVersion; }

// ---------------------------------------------------------------- DisplayObject

DisplayObject::DisplayObject() = default;
DisplayObject::~DisplayObject() = default;

// Climbs to the root, so it costs the depth of the object. A detached branch has some other kind
// at its root and yields null; a stage yields itself.
Stage* DisplayObject::stage() const {
    const DisplayObject* o = this;
    while (o->_parentRaw) o = o->_parentRaw;
    return o->kind() == DisplayKind::Stage ? static_cast<Stage*>(const_cast<DisplayObject*>(o)) : nullptr;
}

// Does nothing without a parent. Otherwise this is a full removeChild, removal events included, so
// listeners run before it returns.
void DisplayObject::removeFromParent() {
    if (auto p = parent()) p->removeChild(shared_from_this());
}

// The two links must change together: tree walks use the raw one, and parent() hands out a shared
// one. The child's _index is left alone, so callers set it themselves.
void DisplayObject::setParentInternal(const std::shared_ptr<DisplayObjectContainer>& p) {
    _parent = p;
    _parentRaw = p.get();
}

// Ancestors multiply from the left, so a point passes through the innermost transform first. A
// child at x 5 in a parent at x 10 with scaleX 2 has its origin at 10 + 2 * 5 = 20.
Matrix DisplayObject::concatenatedMatrix() const {
    Matrix m = matrix();
    for (const DisplayObject* o = _parentRaw; o; o = o->_parentRaw) m = o->matrix() * m;
    return m;
}

// A null target gives the box in root coordinates. Otherwise the path goes up to the root and back
// down through the target's inverse, which needs both objects to hang under the same root.
Rect DisplayObject::getBounds(const DisplayObject* target) const {
    Matrix m = concatenatedMatrix();
    if (target) m = target->concatenatedMatrix().inverted() * m;
    return m.apply(contentBounds());
}

// Measured in the parent's coordinates, after this object's own scale and rotation.
double DisplayObject::width() const { return matrix().apply(contentBounds()).width; }
double DisplayObject::height() const { return matrix().apply(contentBounds()).height; }

// The scale comes from the untransformed content: content 50 wide asked to be 100 gets scaleX 2,
// whatever the scale was before. Empty content leaves the scale as it is, since there is nothing
// to divide by.
void DisplayObject::setWidth(double w) {
    double cw = contentBounds().width;
    if (cw > 0) scaleX = w / cw;
}
void DisplayObject::setHeight(double h) {
    double ch = contentBounds().height;
    if (ch > 0) scaleY = h / ch;
}

// Compares boxes in root coordinates, so two objects can meet here though their drawn shapes do
// not touch.
bool DisplayObject::hitTestObject(const DisplayObject& other) const {
    return getBounds(nullptr).intersects(other.getBounds(nullptr));
}

// Without shapeFlag the root-space box decides. With it the point goes into local coordinates and
// the kind's own hitTestLocal answers, so an ellipse can refuse the corners of its box.
bool DisplayObject::hitTestPoint(double sx, double sy, bool shapeFlag) const {
    if (!shapeFlag) return getBounds(nullptr).contains(sx, sy);
    return hitTestLocal(globalToLocal({sx, sy}));
}

bool DisplayObject::hitTestLocal(Point p) const { return contentBounds().contains(p.x, p.y); }

void noteChangeOf(DisplayObject* o, Touches what) {
    if (o) o->noteChange(what);
}

// Sets a whole pose with at most one change note instead of one per field. Placement takes
// precedence over alpha because it also makes the ancestors' bounds stale, which State does not.
void DisplayObject::setPose(double nx, double ny, double sx, double sy, double rot, double a, bool shown) {
    // Each set, none skipped by a shortcut.
    bool placed = x.setQuietly(nx);
    placed |= y.setQuietly(ny);
    placed |= scaleX.setQuietly(sx);
    placed |= scaleY.setQuietly(sy);
    placed |= rotation.setQuietly(rot);
    // Visibility counts as placement: hidden children are left out of the hit bounds, so showing
    // or hiding one changes what the parent covers.
    placed |= visible.setQuietly(shown);
    bool faded = alpha.setQuietly(a);
    if (placed) noteChange(Touches::Placement);
    else if (faded) noteChange(Touches::State);
}

void DisplayObject::markChanged(Touches what) {
    const uint64_t e = s_changeEpoch;
    // Stops at the first object already marked in this epoch, because the walk that marked it went
    // on to its ancestors. Many changes in one epoch therefore cost little more than the first.
    for (DisplayObject* o = this; o && o->_changed != e; o = o->_parentRaw) o->_changed = e;
    if (what == Touches::State) return;
    // New content changes this object's own bounds. A new placement leaves them valid, as they are
    // in local coordinates, and concerns just the containers above.
    if (what == Touches::Content) _boundsStale = true;
    // An ancestor that is already stale ends the climb, since those above it were flagged along
    // with it. computeHitBounds keeps this true by refreshing the visible containers below the one
    // it clears.
    for (DisplayObject* o = _parentRaw; o && !o->_boundsStale; o = o->_parentRaw) o->_boundsStale = true;
}

// Runs capture from the root down, then the target, then the bubble phase from the parent up. The
// route is fixed at the start, so a listener that moves the object does not change who hears the
// event. Returns false when a listener prevented the default.
bool DisplayObject::dispatchEvent(Event& e) {
    // Hold the whole chain alive: a listener may remove objects from the tree.
    std::vector<std::shared_ptr<DisplayObject>> chain;
    for (auto p = parent(); p; p = p->parent()) chain.push_back(p);
    // Keeps this object alive until the end. Unlike shared_from_this, this gives null instead of
    // throwing when no shared_ptr owns the object.
    auto self = weak_from_this().lock();
    e.target = this;
    e.eventPhase = EventPhase::Capturing;
    // The chain was gathered parent first, so it is read backwards to begin at the root.
    for (auto it = chain.rbegin(); it != chain.rend() && !e.propagationStopped(); ++it)
        (*it)->invokeListeners(e, true);
    if (!e.propagationStopped()) {
        e.eventPhase = EventPhase::AtTarget;
        invokeListeners(e, false);
    }
    if (e.bubbles) {
        e.eventPhase = EventPhase::Bubbling;
        for (auto& p : chain) {
            if (e.propagationStopped()) break;
            p->invokeListeners(e, false);
        }
    }
    // The event belongs to the caller and outlives the dispatch, while currentTarget has meaning
    // just during a listener call.
    e.currentTarget = nullptr;
    return !e.isDefaultPrevented();
}

const PropTable& DisplayObject::properties() const {
    using T = DisplayObject;
    // Built on the first call and shared by later ones. The null base makes this the root table
    // that the container's table links to. Writing width or height goes through the setters, so it
    // ends up in scaleX or scaleY.
    static const PropTable table(
        nullptr,
        {
            PropTable::readWrite<T>("x", ValueType::Number, [](const T& o) { return o.x; },
                                    [](T& o, const Value& v) { o.x = v.toNumber(); }),
            PropTable::readWrite<T>("y", ValueType::Number, [](const T& o) { return o.y; },
                                    [](T& o, const Value& v) { o.y = v.toNumber(); }),
            PropTable::readWrite<T>("scaleX", ValueType::Number, [](const T& o) { return o.scaleX; },
                                    [](T& o, const Value& v) { o.scaleX = v.toNumber(); }),
            PropTable::readWrite<T>("scaleY", ValueType::Number, [](const T& o) { return o.scaleY; },
                                    [](T& o, const Value& v) { o.scaleY = v.toNumber(); }),
            PropTable::readWrite<T>("rotation", ValueType::Number, [](const T& o) { return o.rotation; },
                                    [](T& o, const Value& v) { o.rotation = v.toNumber(); }),
            PropTable::readWrite<T>("alpha", ValueType::Number, [](const T& o) { return o.alpha; },
                                    [](T& o, const Value& v) { o.alpha = v.toNumber(); }),
            PropTable::readWrite<T>("visible", ValueType::Bool, [](const T& o) { return o.visible; },
                                    [](T& o, const Value& v) { o.visible = v.toBool(); }),
            PropTable::readWrite<T>("width", ValueType::Number, [](const T& o) { return o.width(); },
                                    [](T& o, const Value& v) { o.setWidth(v.toNumber()); }),
            PropTable::readWrite<T>("height", ValueType::Number, [](const T& o) { return o.height(); },
                                    [](T& o, const Value& v) { o.setHeight(v.toNumber()); }),
            PropTable::readWrite<T>("name", ValueType::Text, [](const T& o) { return o.name; },
                                    [](T& o, const Value& v) { o.name = v.toText(); }),
            PropTable::readWrite<T>("mouseEnabled", ValueType::Bool, [](const T& o) { return o.mouseEnabled; },
                                    [](T& o, const Value& v) { o.mouseEnabled = v.toBool(); }),
            Prop{"parent", ValueType::None, nullptr, nullptr,
                 [](PropertyHost& h) -> DisplayPtr { return static_cast<T&>(h).parent(); }},
        });
    return table;
}

// ---------------------------------------------------------------- containers

namespace {
// The result of the dispatch is dropped, so preventing the default cannot stop an add or a
// removal.
void dispatchSimple(DisplayObject& o, const char* type, bool bubbles) {
    Event e(type, bubbles);
    o.dispatchEvent(e);
}

// Added-to-stage and removed-from-stage reach every object of a branch, each with the capture phase
// of its ancestors. The walk keeps the ancestors as it goes down, and apart those with capture
// listeners of the type, so a branch costs its size plus its depth. Once a listener changes the tree
// or adds a capture listener, the rest of the walk dispatches the long way.
struct Broadcast {
    explicit Broadcast(const char* t) : type(t) {}
    const char* type;
    // Snapshots taken at the start; the path and the capture positions below are good while both
    // still match.
    uint64_t tree = displayTreeVersion(), capture = captureListenerVersion();
    std::vector<DisplayPtr> above;          // ancestors of the branch, held while it runs
    // Raw pointers suffice: ancestors outside the branch are held by `above`, those inside it by
    // the child lists that walk copies.
    std::vector<DisplayObject*> path;       // all ancestors of the current object, stage first
    std::vector<size_t> capturing;          // positions in path with capture listeners of the type
    bool fast() const { return displayTreeVersion() == tree && captureListenerVersion() == capture; }

    // Sends one event through the same phases as dispatchEvent, but visits just the ancestors
    // known to have capture listeners. With ten ancestors of which one listens, that is one
    // capture call instead of ten.
    void dispatch(DisplayObject& o) {
        if (!fast()) return dispatchSimple(o, type, false);
        Event e(type, false);
        e.target = &o;
        e.eventPhase = EventPhase::Capturing;
        for (size_t k = 0; k < capturing.size() && !e.propagationStopped(); ++k) {
            path[capturing[k]]->invokeListeners(e, true);
            // A listener changed something, so the stored positions may miss a new capture
            // listener. The rest of the path is asked in full, from just after the one that ran:
            // in a path of five with the change at position 1, positions 2, 3 and 4. The break
            // keeps them from being called a second time.
            if (!fast()) {
                // As the long way does: every remaining ancestor of the chain the event began with.
                for (size_t i = capturing[k] + 1; i < path.size() && !e.propagationStopped(); ++i)
                    path[i]->invokeListeners(e, true);
                break;
            }
        }
        if (!e.propagationStopped()) {
            e.eventPhase = EventPhase::AtTarget;
            o.invokeListeners(e, false);
        }
        e.currentTarget = nullptr;
    }

    // The object hears before its children. It joins the path after its own dispatch, because it
    // is not its own ancestor.
    void walk(const DisplayPtr& o) {
        dispatch(*o);
        if (!isContainerKind(o->kind())) return;
        auto* c = static_cast<DisplayObjectContainer*>(o.get());
        if (c->children().empty()) return;
        auto kids = c->children();  // copy: listeners may change the list
        path.push_back(c);
        // Remembered, so the pop below matches the push even if a listener adds or removes capture
        // listeners while the children are walked.
        bool cap = c->hasCaptureListener(type);
        if (cap) capturing.push_back(path.size() - 1);
        // A child that a listener has taken out or moved to another parent is passed over; one
        // added meanwhile is not in the copy and is not visited here.
        for (auto& k : kids)
            if (k->parentRaw() == c) walk(k);
        if (cap) capturing.pop_back();
        path.pop_back();
    }
};

// Gathers the ancestors parent first, then fills the path in reverse so that it starts at the
// root, the order the capture phase needs.
void broadcastStage(const DisplayPtr& o, const char* type) {
    Broadcast b(type);
    for (auto p = o->parent(); p; p = p->parent()) b.above.push_back(p);
    for (auto it = b.above.rbegin(); it != b.above.rend(); ++it) {
        b.path.push_back(it->get());
        if ((*it)->hasCaptureListener(type)) b.capturing.push_back(b.path.size() - 1);
    }
    b.walk(o);
}

// Pre-order position: an ancestor before its descendants, siblings by index.
bool treeBefore(const DisplayObject* a, const DisplayObject* b) {
    // An object does not come before itself; std::sort requires this of a strict order.
    if (a == b) return false;
    int da = 0, db = 0;
    for (auto* p = a->parentRaw(); p; p = p->parentRaw()) ++da;
    for (auto* p = b->parentRaw(); p; p = p->parentRaw()) ++db;
    // Lifts the deeper object to the other's level. Landing on the other one means it is an
    // ancestor, which settles the order. With a at depth 4 and b at depth 2, a climbs two steps;
    // if it meets b, b comes first.
    for (; da > db; --da)
        if ((a = a->parentRaw()) == b) return false;
    for (; db > da; --db)
        if ((b = b->parentRaw()) == a) return true;
    while (a->parentRaw() != b->parentRaw()) a = a->parentRaw(), b = b->parentRaw();
    // Both have now been lifted to children of one parent, so the cached indices decide. The two
    // objects must share a root for this to mean anything.
    return a->indexInParent() < b->indexInParent();
}
}  // namespace

// Children held elsewhere outlive the container, so their links back to it are cut. No removal
// events are sent.
DisplayObjectContainer::~DisplayObjectContainer() {
    for (auto& c : _children) c->setParentInternal(nullptr), c->_index = -1;
    if (!_children.empty()) ++g_treeVersion;
}

// The cached index makes getChildIndex a plain read instead of a search. Slots before i must
// already be right.
void DisplayObjectContainer::reindexFrom(size_t i) {
    for (; i < _children.size(); ++i) _children[i]->_index = static_cast<int>(i);
}

DisplayPtr DisplayObjectContainer::addChild(DisplayPtr child) {
    int idx = numChildren();
    // A child that is already here leaves its slot first, so the last position is one lower: among
    // three children, a present one goes to index 2, a new one to index 3.
    if (child && child->parentRaw() == this) idx--;
    return addChildAt(std::move(child), idx);
}

// The argument checks come before the first change. After them the order matters: leave the old
// parent, take the slot, set the link, enter the stage's lists, and then tell listeners, who thus
// see a finished state.
DisplayPtr DisplayObjectContainer::addChildAt(DisplayPtr child, int index) {
    if (!child) throw std::logic_error("Parameter child must be non-null.");
    if (child.get() == this) throw std::logic_error("An object cannot be added as a child of itself.");
    // Putting a container inside its own descendant would close a loop, and the walks up the
    // parent links would not end.
    if (auto* c = dynamic_cast<DisplayObjectContainer*>(child.get()); c && c->contains(this))
        throw std::logic_error("An object cannot be added as a child to one of its children.");
    if (child->parentRaw() == this) {
        // A move within the same parent sends no events. The index is clamped because
        // numChildren() is a valid place to insert but one past the last place to move to.
        setChildIndex(child, std::clamp(index, 0, numChildren() - 1));
        return child;
    }
    if (index < 0 || index > numChildren()) throw std::out_of_range("The supplied index is out of bounds.");
    // Leaving the old parent sends events, and their listeners may shrink this child list. The
    // clamp below allows for that: an insert at 5 becomes 3 if two of five children went
    // meanwhile.
    child->removeFromParent();
    index = std::min(index, numChildren());
    _children.insert(_children.begin() + index, child);
    reindexFrom(size_t(index));
    child->setParentInternal(std::static_pointer_cast<DisplayObjectContainer>(shared_from_this()));
    ++g_treeVersion;
    noteChange(Touches::Content);
    if (Stage* s = stage()) s->keepBranch(*child);
    dispatchSimple(*child, Event::ADDED, true);
    // Asked again here, since a listener of ADDED may already have taken the child away.
    if (child->onStage()) broadcastStage(child, Event::ADDED_TO_STAGE);
    return child;
}

// A null child or one of another container has index -1 and throws.
DisplayPtr DisplayObjectContainer::removeChild(const DisplayPtr& child) {
    int i = getChildIndex(child.get());
    if (i < 0) throw std::logic_error("The supplied DisplayObject must be a child of the caller.");
    return removeChildAt(i);
}

DisplayPtr DisplayObjectContainer::removeChildAt(int index) {
    if (index < 0 || index >= numChildren()) throw std::out_of_range("The supplied index is out of bounds.");
    // A copy of the pointer, which keeps the child alive once the list lets go of it.
    DisplayPtr child = _children[index];
    // Both events go out while the child is still attached, so listeners can read its parent and
    // stage, and ancestors take part in the phases.
    dispatchSimple(*child, Event::REMOVED, true);
    if (child->onStage()) broadcastStage(child, Event::REMOVED_FROM_STAGE);
    // Listeners may have moved it already.
    int now = getChildIndex(child.get());
    if (now >= 0) {
        if (Stage* s = stage()) s->dropBranch(*child);
        _children.erase(_children.begin() + now);
        reindexFrom(size_t(now));
        child->setParentInternal(nullptr);
        child->_index = -1;
        // A listener inside removeSome may remove a child that was already marked there. A flag
        // left on would make later removeSome calls pass the child over.
        child->_leaving = false;
        ++g_treeVersion;
        noteChange(Touches::Content);
    }
    return child;
}

// Removes a group in two passes: announce and mark the children one by one, then close the gaps in
// a single sweep, so the list is shifted and reindexed once instead of once per child.
void DisplayObjectContainer::removeSome(const std::vector<DisplayPtr>& gone) {
    size_t marked = 0;
    for (const auto& child : gone) {
        // Passes over nulls, children of other containers, and an entry listed twice, whose first
        // turn has set the mark.
        if (!child || child->parentRaw() != this || child->_leaving) continue;
        dispatchSimple(*child, Event::REMOVED, true);
        if (child->onStage()) broadcastStage(child, Event::REMOVED_FROM_STAGE);
        // Listeners may have moved it already; the slot stays until all have heard, so indices
        // other code reads meanwhile hold.
        if (getChildIndex(child.get()) < 0 || child->_leaving) continue;
        if (Stage* s = stage()) s->dropBranch(*child);
        child->_leaving = true;
        ++marked;
    }
    if (!marked) return;
    // `n` is the next slot to write and `first` the first gap, with the list size meaning none
    // yet. For A B C D with B and D leaving, first is 1, C moves to slot 1, the list shrinks to 2,
    // and indices are rewritten from 1.
    size_t first = _children.size(), n = 0;
    for (size_t i = 0; i < _children.size(); ++i) {
        DisplayPtr& c = _children[i];
        if (c->_leaving) {
            if (first == _children.size()) first = i;
            c->_leaving = false;
            c->setParentInternal(nullptr);
            c->_index = -1;
            continue;
        }
        if (n != i) _children[n] = std::move(c);
        ++n;
    }
    _children.resize(n);
    reindexFrom(first);
    ++g_treeVersion;
    noteChange(Touches::Content);
}

void DisplayObjectContainer::removeChildren() {
    while (numChildren() > 0) removeChildAt(numChildren() - 1);
}

DisplayPtr DisplayObjectContainer::getChildAt(int index) const {
    if (index < 0 || index >= numChildren()) throw std::out_of_range("The supplied index is out of bounds.");
    return _children[index];
}

// Looks at direct children in list order, so the lowest one wins when names repeat. No match gives
// null.
DisplayPtr DisplayObjectContainer::getChildByName(std::string_view n) const {
    for (auto& c : _children)
        if (c->name == n) return c;
    return nullptr;
}

// The parent check comes first because _index refers to the child's current parent and would
// mislead in another container.
int DisplayObjectContainer::getChildIndex(const DisplayObject* child) const {
    return child && child->parentRaw() == this ? child->_index : -1;
}

// The index is the position after the move, because the child is taken out before it is put back:
// moving A to 2 in A B C D gives B C A D. No events are sent.
void DisplayObjectContainer::setChildIndex(const DisplayPtr& child, int index) {
    int i = getChildIndex(child.get());
    if (i < 0) throw std::logic_error("The supplied DisplayObject must be a child of the caller.");
    if (index < 0 || index >= numChildren()) throw std::out_of_range("The supplied index is out of bounds.");
    if (i == index) return;
    _children.erase(_children.begin() + i);
    _children.insert(_children.begin() + index, child);
    // Slots below the smaller of the two positions have not moved.
    reindexFrom(size_t(std::min(i, index)));
    ++g_treeVersion;
    // Which child is on top changes; what the children cover together does not.
    noteChange(Touches::State);
    // The kept lists are read in tree order, which a swap of siblings can change.
    if (Stage* s = stage()) s->keptOrderChanged();
}

// Climbs from the object, so it costs depth and not the size of this branch. A container counts as
// containing itself.
bool DisplayObjectContainer::contains(const DisplayObject* o) const {
    for (; o; o = o->parentRaw())
        if (o == this) return true;
    return false;
}

// Worked out anew on each call, down through the children. Hidden children count here, unlike in
// the hit bounds.
Rect DisplayObjectContainer::contentBounds() const {
    Rect r;
    for (auto& c : _children) r = r.united(c->matrix().apply(c->contentBounds()));
    return r;
}

namespace {
bool finite(const Rect& r) {
    // The far edges are tested too, since a finite position plus a finite size can still overflow.
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.right()) && std::isfinite(r.bottom());
}
bool finite(const Matrix& m) {
    return std::isfinite(m.a) && std::isfinite(m.b) && std::isfinite(m.c) && std::isfinite(m.d) &&
           std::isfinite(m.tx) && std::isfinite(m.ty);
}
double magnitude(const Rect& r) {
    return std::max({std::abs(r.x), std::abs(r.y), std::abs(r.right()), std::abs(r.bottom())});
}
// The most the linear part can enlarge the greater coordinate of a point; scales of 2 and 3
// without rotation give 3.
double norm(const Matrix& m) { return std::max(std::abs(m.a) + std::abs(m.c), std::abs(m.b) + std::abs(m.d)); }
// The test walks down with inverted transforms, the bounds come up with forward ones: the two
// round differently, by far less than this share of the numbers involved.
constexpr double HIT_MARGIN = 1e-9;
}  // namespace

// Rebuilds, in local coordinates, the box outside which no hit can land. Three outcomes matter to
// mayHit: untrusted means no box could be given, _hitAny false means nothing here can be hit, and
// otherwise _hitRect holds.
void DisplayObjectContainer::computeHitBounds() const {
    _boundsStale = false;
    _hitAny = false;
    // Kept on when a part cannot be bounded, so every container below is brought up to date
    // and only hidden branches keep an old flag.
    bool trusted = true;
    double l = 0, t = 0, r = 0, b = 0, mag = 0;
    // Grows the box and records the largest number involved. The first part replaces the zeros,
    // which would otherwise pull the origin into the box.
    auto add = [&](const Rect& x, double m) {
        if (!_hitAny) l = x.x, t = x.y, r = x.right(), b = x.bottom(), _hitAny = true;
        else l = std::min(l, x.x), t = std::min(t, x.y), r = std::max(r, x.right()), b = std::max(b, x.bottom());
        mag = std::max(mag, m);
    };
    DisplayKind k = kind();
    if (k == DisplayKind::Sprite || k == DisplayKind::MovieClip) {
        // As Graphics::hitTest takes them: filled shapes within their rectangle.
        for (const auto& c : static_cast<const Sprite*>(this)->graphics.commands()) {
            // Lines and unfilled shapes are skipped because Graphics::hitTest ignores them as
            // well.
            if (c.op == Graphics::Op::Line || c.fillAlpha <= 0) continue;
            Rect box{c.x, c.y, c.w, c.h};
            if (!finite(box)) trusted = false;
            else if (c.w > 0 && c.h > 0) add(box, magnitude(box));
        }
    }
    for (const auto& c : _children) {
        if (!c->visible) continue;  // marks this one again when it shows
        Rect box;
        double inner;
        if (isContainerKind(c->kind())) {
            auto* cc = static_cast<const DisplayObjectContainer*>(c.get());
            // Refreshes a stale child container before its result is used. A current one is
            // reused, so a small change rebuilds just the containers on its way up.
            if (cc->_boundsStale) cc->computeHitBounds();
            if (!cc->_hitTrusted) {
                trusted = false;
                continue;
            }
            if (!cc->_hitAny) continue;
            box = cc->_hitRect;
            inner = cc->_hitMagnitude;
        } else {
            box = c->contentBounds();
            if (!finite(box)) {
                trusted = false;
                continue;
            }
            if (!(box.width > 0 && box.height > 0)) continue;  // nothing to hit
            inner = magnitude(box);
        }
        // The matrix the hit test inverts: a flat one sends every point to one spot.
        Matrix m = c->matrix();
        Matrix inv = m.inverted();
        Rect moved = m.apply(box);
        // No usable box exists for a flat or non-finite transform, so the container becomes
        // untrusted and the hit test walks its children.
        if (!finite(m) || m.a * m.d - m.b * m.c == 0 || !finite(inv) || !finite(moved)) {
            trusted = false;
            continue;
        }
        double n = norm(m);
        // Estimates how large rounding errors can get. The product of the two norms grows with
        // uneven scaling: scales of 10 and 0.1 give 10 * 10 = 100, so the margin becomes a hundred
        // times wider.
        add(moved, std::max({magnitude(moved), std::abs(m.tx), std::abs(m.ty), n * inner}) * std::max(1.0, n * norm(inv)));
    }
    // With numbers up to 1000 the box grows by a millionth on each side, enough that a point on
    // the edge is not turned away by rounding.
    double margin = mag * HIT_MARGIN;
    _hitRect = {l - margin, t - margin, (r - l) + 2 * margin, (b - t) + 2 * margin};
    _hitMagnitude = mag + margin;
    _hitTrusted = trusted && finite(_hitRect) && std::isfinite(_hitMagnitude);
}

// False is a firm no; true just means that the children must be asked.
bool DisplayObjectContainer::mayHit(Point p) const {
    if (_boundsStale) computeHitBounds();
    if (!_hitTrusted) return true;
    return _hitAny && p.x >= _hitRect.x && p.x <= _hitRect.right() && p.y >= _hitRect.y && p.y <= _hitRect.bottom();
}

// Takes the point into each visible child's coordinates until one reports a hit. Stacking order
// plays no part, as the answer is yes or no.
bool DisplayObjectContainer::hitTestLocal(Point p) const {
    for (auto& c : _children)
        if (c->visible && c->hitTestLocal(c->matrix().inverted().apply(p))) return true;
    return false;
}

std::shared_ptr<DisplayObject> DisplayObjectContainer::getObjectProperty(std::string_view n) {
    // Declared properties come first, so a child named "parent" does not hide the real parent
    // while there is one.
    if (auto o = DisplayObject::getObjectProperty(n)) return o;
    return getChildByName(n);
}

const PropTable& DisplayObjectContainer::properties() const {
    using T = DisplayObjectContainer;
    // The base call is qualified on purpose: a virtual call would come back into this function
    // while the table is still being built.
    static const PropTable table(
        &DisplayObject::properties(),
        {
            PropTable::readOnly<T>("numChildren", ValueType::Int,
                                   [](const T& o) { return int32_t(o.numChildren()); }),
            PropTable::readWrite<T>("mouseChildren", ValueType::Bool, [](const T& o) { return o.mouseChildren; },
                                    [](T& o, const Value& v) { o.mouseChildren = v.toBool(); }),
        });
    return table;
}

// ---------------------------------------------------------------- graphics

void Graphics::push(Op op, double x, double y, double w, double h, double r) {
    // Copies the current fill and line style into the command, so a later style change leaves
    // shapes already drawn as they are.
    _cmds.push_back({op, x, y, w, h, r, _fill, _fillAlpha, _lineWidth, _lineColor, _lineAlpha});
    changed();
}

void Graphics::lineTo(double x, double y) {
    // For a line the width and height slots hold the end point, not a size, and the fill alpha of
    // 0 keeps it out of hit tests. The pen then moves on, so the next line starts here.
    _cmds.push_back({Op::Line, _penX, _penY, x, y, 0, 0, 0, _lineWidth < 0 ? 0 : _lineWidth, _lineColor, _lineAlpha});
    _penX = x, _penY = y;
    changed();
}

Rect Graphics::bounds() const {
    Rect r;
    bool any = false;
    for (auto& c : _cmds) {
        Rect b;
        // Strokes are centred on the edge, so half the width lies outside: a 10 by 10 box at 0, 0
        // with a line of 2 covers -1, -1 to 11, 11.
        double half = c.lineWidth > 0 ? c.lineWidth / 2 : 0;
        if (c.op == Op::Line) {
            double l = std::min(c.x, c.w), t = std::min(c.y, c.h);
            b = {l - half, t - half, std::abs(c.w - c.x) + 2 * half, std::abs(c.h - c.y) + 2 * half};
        } else {
            b = {c.x - half, c.y - half, c.w + 2 * half, c.h + 2 * half};
        }
        // The first box is taken as it is; merging it with the empty start would draw the origin
        // in.
        if (!any) r = b, any = true;
        else {
            double l = std::min(r.x, b.x), t = std::min(r.y, b.y);
            r = {l, t, std::max(r.right(), b.right()) - l, std::max(r.bottom(), b.bottom()) - t};
        }
    }
    return r;
}

bool Graphics::hitTest(Point p) const {
    for (auto& c : _cmds) {
        if (c.op == Op::Line || c.fillAlpha <= 0) continue;
        if (c.op == Op::Ellipse) {
            // Scales the ellipse to a unit circle. In one 20 by 10 at the origin, point 15, 5
            // gives 0.5 and 0, a hit; point 19, 9 gives 0.9 and 0.8, whose squares add up to 1.45,
            // a miss.
            double rx = c.w / 2, ry = c.h / 2;
            if (rx <= 0 || ry <= 0) continue;
            double dx = (p.x - (c.x + rx)) / rx, dy = (p.y - (c.y + ry)) / ry;
            if (dx * dx + dy * dy <= 1) return true;
        } else if (Rect{c.x, c.y, c.w, c.h}.contains(p.x, p.y)) {
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- sprite, bitmap, art

Rect Sprite::contentBounds() const { return graphics.bounds().united(DisplayObjectContainer::contentBounds()); }

bool Sprite::hitTestLocal(Point p) const { return graphics.hitTest(p) || DisplayObjectContainer::hitTestLocal(p); }

// Ignored off stage. The stage has one drag slot, so a new drag replaces the one before. The
// bounds are in the parent's coordinates.
void Sprite::startDrag(bool lockCenter, std::optional<Rect> bounds) {
    Stage* s = stage();
    if (!s) return;
    auto p = parent();
    Point lp = p ? p->globalToLocal({s->mouseX, s->mouseY}) : Point{s->mouseX, s->mouseY};
    s->drag.sprite = std::static_pointer_cast<Sprite>(shared_from_this());
    s->drag.lockCenter = lockCenter;
    // Keeps the grabbed spot under the pointer: with the pointer at 120 and the sprite at 100 the
    // offset is 20. A locked centre puts the sprite's origin on the pointer instead.
    s->drag.offX = lockCenter ? 0 : lp.x - x;
    s->drag.offY = lockCenter ? 0 : lp.y - y;
    s->drag.bounds = bounds;
    // Places the sprite at once instead of waiting for the next pointer event.
    s->updateDrag();
}

// Ends the drag just when this sprite is the one being dragged; another sprite's drag goes on.
void Sprite::stopDrag() {
    if (Stage* s = stage())
        if (s->drag.sprite.lock().get() == this) s->drag.sprite.reset();
}

bool Sprite::isDragging() const {
    Stage* s = stage();
    return s && s->drag.sprite.lock().get() == this;
}

const PropTable& Sprite::properties() const {
    using T = Sprite;
    static const PropTable table(
        &DisplayObjectContainer::properties(),
        {
            PropTable::readWrite<T>("buttonMode", ValueType::Bool, [](const T& o) { return o.buttonMode; },
                                    [](T& o, const Value& v) { o.buttonMode = v.toBool(); }),
            PropTable::readWrite<T>("useHandCursor", ValueType::Bool, [](const T& o) { return o.useHandCursor; },
                                    [](T& o, const Value& v) { o.useHandCursor = v.toBool(); }),
        });
    return table;
}

Rect Bitmap::contentBounds() const {
    if (!bitmapData) return {};
    return {0, 0, double(bitmapData->width), double(bitmapData->height)};
}

bool ArtShape::hitTestLocal(Point p) const {
    switch (hit) {
        case Hit::None: return false;
        case Hit::Bounds: return contentBounds().contains(p.x, p.y);
        // The ellipse fills the art's rectangle, which starts at 0, 0, so its centre is at rx, ry.
        case Hit::Ellipse: {
            double rx = artWidth / 2, ry = artHeight / 2;
            if (rx <= 0 || ry <= 0) return false;
            double dx = (p.x - rx) / rx, dy = (p.y - ry) / ry;
            return dx * dx + dy * dy <= 1;
        }
    }
    return false;
}

// ---------------------------------------------------------------- stage and input

Stage::Stage() { name = "stage"; }

Matrix Stage::screenMatrix() const {
    if (screenWidth <= 0 || screenHeight <= 0 || stageWidth <= 0 || stageHeight <= 0 || scaleMode == "noScale")
        return Matrix{};
    double sx = screenWidth / stageWidth, sy = screenHeight / stageHeight;
    // For an 800 by 600 stage on a 1600 by 900 screen the ratios are 2 and 1.5: showAll takes 1.5
    // so the whole stage fits, noBorder takes 2 so the screen is covered. Other modes stretch the
    // axes separately.
    if (scaleMode == "showAll") sx = sy = std::min(sx, sy);
    else if (scaleMode == "noBorder") sx = sy = std::max(sx, sy);
    return Matrix{sx, 0, 0, sy, 0, 0};
}

// Objects can outlive the stage, so their marks and positions are cleared; left in place, they
// would point into lists that no longer exist.
Stage::~Stage() {
    for (auto& k : _kept)
        for (auto* o : k.items)
            if (o) o->_kept = 0, o->_keptAt[0] = o->_keptAt[1] = o->_keptAt[2] = -1;
}

void DisplayObject::keepOn(Stage& s, uint8_t bits) { s.keep(*this, bits); }

void Stage::keep(DisplayObject& o, uint8_t bits) {
    for (int i = 0; i < 3; ++i) {
        uint8_t bit = uint8_t(1 << i);
        // Takes the requested lists the object is not yet in, so it has at most one slot in each.
        if (!(bits & bit) || (o._kept & bit)) continue;
        Kept& k = _kept[i];
        // An append keeps the list sorted when the object comes after the last one in the tree.
        // back() is not null here, because dropBranch trims empty slots from the end.
        if (k.sorted && !k.items.empty() && !treeBefore(k.items.back(), &o)) k.sorted = false;
        o._keptAt[i] = static_cast<int>(k.items.size());
        k.items.push_back(&o);
        o._kept |= bit;
    }
}

// Enters an arriving branch from the top down, which is tree order, so a list that was sorted
// often stays so.
void Stage::keepBranch(DisplayObject& o) {
    if (uint8_t bits = o.keepBits()) keep(o, bits);
    if (isContainerKind(o.kind()))
        for (auto& c : static_cast<DisplayObjectContainer&>(o).children()) keepBranch(*c);
}

void Stage::dropBranch(DisplayObject& o) {
    auto clear = [&](auto& self, DisplayObject& x) -> void {
        for (int i = 0; i < 3; ++i) {
            int at = x._keptAt[i];
            if (at < 0) continue;
            auto& v = _kept[i].items;
            // The slot is emptied, not erased, so the positions stored in other objects stay
            // right. keptObjects closes the gaps later.
            v[size_t(at)] = nullptr;
            x._keptAt[i] = -1;
            while (!v.empty() && !v.back()) v.pop_back();
        }
        x._kept = 0;
        if (isContainerKind(x.kind()))
            for (auto& c : static_cast<DisplayObjectContainer&>(x).children()) self(self, *c);
    };
    clear(clear, o);
}

void Stage::keptOrderChanged() {
    for (auto& k : _kept)
        if (k.items.size() > 1) k.sorted = false;
}

std::vector<DisplayPtr> Stage::keptObjects(uint8_t which) {
    // Expects a single bit; a value other than the first two constants selects the third list.
    int i = which == KEEP_PLAYING ? 0 : which == KEEP_PENDING ? 1 : 2;
    Kept& k = _kept[i];
    // Drop what no longer belongs and the empty slots; the order of the rest stands.
    size_t n = 0;
    // An object is asked afresh whether it still belongs, so one that lost its reason to be kept
    // is dropped here. Writing at n is sound because n does not pass the slot being read.
    for (auto* o : k.items) {
        if (!o) continue;
        if (o->keepBits() & which) k.items[n++] = o;
        else o->_kept &= uint8_t(~which), o->_keptAt[i] = -1;
    }
    k.items.resize(n);
    if (!k.sorted) {
        std::sort(k.items.begin(), k.items.end(), treeBefore);
        k.sorted = true;
    }
    // Positions are rewritten after both the compaction and the sort, since either can move an
    // object, and dropBranch relies on them.
    for (size_t j = 0; j < n; ++j) k.items[j]->_keptAt[i] = static_cast<int>(j);
    // Shared pointers keep the objects alive while the caller runs code that may take them out of
    // the tree.
    std::vector<DisplayPtr> out;
    out.reserve(k.items.size());
    for (auto* o : k.items) out.push_back(o->shared_from_this());
    return out;
}

const PropTable& Stage::properties() const {
    using T = Stage;
    static const PropTable table(
        &DisplayObjectContainer::properties(),
        {
            PropTable::readOnly<T>("stageWidth", ValueType::Number, [](const T& o) { return o.stageWidth; }),
            PropTable::readOnly<T>("stageHeight", ValueType::Number, [](const T& o) { return o.stageHeight; }),
            PropTable::readWrite<T>("frameRate", ValueType::Number, [](const T& o) { return o.frameRate; },
                                    [](T& o, const Value& v) { o.frameRate = v.toNumber(); }),
            PropTable::readWrite<T>("scaleMode", ValueType::Text, [](const T& o) { return o.scaleMode; },
                                    [](T& o, const Value& v) { o.scaleMode = v.toText(); }),
            PropTable::readWrite<T>("align", ValueType::Text, [](const T& o) { return o.align; },
                                    [](T& o, const Value& v) { o.align = v.toText(); }),
            PropTable::readWrite<T>("displayState", ValueType::Text, [](const T& o) { return o.displayState; },
                                    [](T& o, const Value& v) { o.displayState = v.toText(); }),
            PropTable::readOnly<T>("fullScreenWidth", ValueType::Int,
                                   [](const T& o) { return int32_t(o.fullScreenWidth); }),
            PropTable::readOnly<T>("fullScreenHeight", ValueType::Int,
                                   [](const T& o) { return int32_t(o.fullScreenHeight); }),
            PropTable::readOnly<T>("mouseX", ValueType::Number, [](const T& o) { return o.mouseX; }),
            PropTable::readOnly<T>("mouseY", ValueType::Number, [](const T& o) { return o.mouseY; }),
        });
    return table;
}

namespace {
Point toLocal(const DisplayObject& o, Point p) {
    // Tries the cheapest route first. A plain offset needs a subtraction: a point at 130 in a
    // parent is at 30 in a child placed at 100.
    if (o.rotation == 0) {
        if (o.scaleX == 1 && o.scaleY == 1) return {p.x - o.x, p.y - o.y};
        // What the transform gives at no rotation, to the bit.
        return Matrix{o.scaleX, 0.0 * o.scaleX, -0.0 * o.scaleY, o.scaleY, o.x, o.y}.inverted().apply(p);
    }
    return o.matrix().inverted().apply(p);
}

// Returns whether anything was hit; `target` is the interactive object that takes the event,
// or null when the hit must be credited to the nearest enabled ancestor.
// Asked on every pointer move: branches the pointer is not over are passed by their kept bounds,
// kinds instead of casts, no trigonometry or inversion for a plain offset, and raw pointers until
// the answer is known.
bool findTarget(DisplayObject* o, Point parentPoint, DisplayObject*& target) {
    if (!o->visible) return false;
    Point lp = toLocal(*o, parentPoint);
    DisplayKind k = o->kind();
    if (!isContainerKind(k)) {
        if (!o->hitTestLocal(lp)) return false;
        // Among the leaves, just an enabled text field takes the event itself. Others report a hit
        // with no target, and an ancestor is credited.
        target = (k == DisplayKind::Text && o->mouseEnabled) ? o : nullptr;
        return true;
    }
    auto* c = static_cast<DisplayObjectContainer*>(o);
    if (!c->mayHit(lp)) return false;
    bool hit = false;
    DisplayObject* t = nullptr;
    const auto& kids = c->children();
    // Later children lie on top, so the search runs from the end and the first hit hides the
    // siblings beneath it, even one that named no target.
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
        if (findTarget(it->get(), lp, t)) {
            hit = true;
            break;
        }
    }
    // The sprite's own drawing lies under its children, so it is tried after them.
    if (!hit && (k == DisplayKind::Sprite || k == DisplayKind::MovieClip))
        hit = static_cast<Sprite*>(c)->graphics.hitTest(lp);
    if (!hit) return false;
    // With mouseChildren off, the container takes the event in place of whichever child was hit.
    if (!c->mouseChildren) {
        if (!o->mouseEnabled) return false;  // the whole branch lets the pointer through
        target = o;
        return true;
    }
    if (t) {
        target = t;
        return true;
    }
    // A disabled container still counts as hit, so what lies beneath stays covered, and the null
    // target passes the credit to the next ancestor.
    target = o->mouseEnabled ? o : nullptr;
    return true;
}

DisplayPtr shared(DisplayObject* o) { return o ? o->shared_from_this() : nullptr; }
}  // namespace

// Falls back to the stage when nothing is hit or the hit object has no enabled taker, so the
// pointer methods can dispatch to the result without a null test.
DisplayPtr Stage::hitTarget(double px, double py) {
    DisplayObject* t = nullptr;
    Point p{px, py};
    for (auto it = _children.rbegin(); it != _children.rend(); ++it) {
        if (findTarget(it->get(), p, t)) {
            if (t) return shared(t);
            break;
        }
    }
    return std::static_pointer_cast<DisplayObject>(shared_from_this());
}

// Tests one branch with the same rules, taking root coordinates. There is no fallback: null stands
// for a miss as well as for a hit that nobody in the branch takes.
DisplayPtr Stage::hitTargetIn(const DisplayPtr& branch, double x, double y) {
    if (!branch) return nullptr;
    auto p = branch->parent();
    Point lp = p ? p->globalToLocal({x, y}) : Point{x, y};
    DisplayObject* t = nullptr;
    if (!findTarget(branch.get(), lp, t)) return nullptr;
    return shared(t);
}

// One sprite on the way up in button mode with the hand enabled is enough, so a label inside a
// button shows the hand too.
bool Stage::handCursorWanted() const {
    for (auto o = _over.lock(); o; o = o->parent()) {
        if (auto* s = dynamic_cast<Sprite*>(o.get()); s && s->buttonMode && s->useHandCursor) return true;
    }
    return false;
}

void Stage::updateDrag() {
    auto sp = drag.sprite.lock();
    if (!sp) return;
    // A sprite that has left the stage ends its drag here, on the next pointer event.
    if (!sp->onStage()) {
        drag.sprite.reset();
        return;
    }
    auto p = sp->parent();
    Point lp = p ? p->globalToLocal({mouseX, mouseY}) : Point{mouseX, mouseY};
    double nx = lp.x - drag.offX, ny = lp.y - drag.offY;
    if (drag.bounds) {
        // Limits the sprite's origin, not its whole box: with bounds from 0 to 200, an x of 250
        // becomes 200. std::clamp needs the low end not to exceed the high end, so the bounds must
        // not have a negative size.
        nx = std::clamp(nx, drag.bounds->x, drag.bounds->right());
        ny = std::clamp(ny, drag.bounds->y, drag.bounds->bottom());
    }
    sp->x = nx, sp->y = ny;
}

void Stage::updateOver(const DisplayPtr& target) {
    auto old = _over.lock();
    if (old == target) return;
    // Stored before the events go out, so a listener that asks for the hand cursor or causes
    // another update sees the new target. The old one hears of the exit first, provided it is
    // still on stage.
    _over = target;
    if (old && old->onStage()) {
        MouseEvent e(MouseEvent::MOUSE_OUT, mouseX, mouseY);
        old->dispatchEvent(e);
    }
    if (target) {
        MouseEvent e(MouseEvent::MOUSE_OVER, mouseX, mouseY);
        target->dispatchEvent(e);
    }
}

namespace {
// The target must not be null. The event carries the root position as well as the point in the
// target's own coordinates.
void dispatchMouse(const DisplayPtr& t, const char* type, double x, double y) {
    MouseEvent e(type, x, y);
    Point lp = t->globalToLocal({x, y});
    e.localX = lp.x, e.localY = lp.y;
    t->dispatchEvent(e);
}
}  // namespace

// The order counts: updateDrag reads mouseX and mouseY, the hit test must see the dragged sprite
// in its new place, and the over and out events come ahead of the press.
void Stage::pointerDown(double px, double py) {
    mouseX = px, mouseY = py;
    updateDrag();
    DisplayPtr t = hitTarget(px, py);
    updateOver(t);
    // Remembered for pointerUp, which compares it with the object under the release.
    _down = t;
    dispatchMouse(t, MouseEvent::MOUSE_DOWN, px, py);
}

void Stage::pointerMove(double px, double py) {
    mouseX = px, mouseY = py;
    updateDrag();
    DisplayPtr t = hitTarget(px, py);
    updateOver(t);
    dispatchMouse(t, MouseEvent::MOUSE_MOVE, px, py);
}

void Stage::pointerUp(double px, double py) {
    mouseX = px, mouseY = py;
    updateDrag();
    DisplayPtr t = hitTarget(px, py);
    updateOver(t);
    dispatchMouse(t, MouseEvent::MOUSE_UP, px, py);
    // Read after the MOUSE_UP listeners have run, and cleared before the click, so one press
    // yields at most one click.
    auto down = _down.lock();
    _down.reset();
    // Pressing on A and releasing on B is no click, nor is it one when a listener of MOUSE_UP took
    // the object off the stage.
    if (down && down == t && t->onStage()) dispatchMouse(t, MouseEvent::CLICK, px, py);
}

bool Stage::keyDown(const std::string& key, int keyCode) {
    // A code of 0 means the caller gave none, so three known names supply one; other names keep 0.
    // A code that was given is left as it is.
    if (keyCode == 0) {
        if (key == "back") keyCode = KeyboardEvent::BACK;
        else if (key == "menu") keyCode = KeyboardEvent::MENU;
        else if (key == "search") keyCode = KeyboardEvent::SEARCH;
    }
    KeyboardEvent e(KeyboardEvent::KEY_DOWN, key, keyCode);
    // Key events go to the stage itself. False tells the caller that a listener prevented the
    // default.
    return dispatchEvent(e);
}

}  // namespace rt
