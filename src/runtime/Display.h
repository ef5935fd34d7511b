#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "runtime/Events.h"
#include "runtime/Geom.h"
#include "runtime/Props.h"

namespace rt {

class DisplayObjectContainer;
class Stage;

enum class DisplayKind { Object, Container, Sprite, MovieClip, Shape, Bitmap, Art, Text, Stage };

inline bool isContainerKind(DisplayKind k) {
    return k == DisplayKind::Container || k == DisplayKind::Sprite || k == DisplayKind::MovieClip ||
           k == DisplayKind::Stage;
}

// Counts every change of any parent-child link or of the order of children, so a pass over the tree
// can tell whether what it collected still stands.
uint64_t displayTreeVersion();

// What a change of an object touches besides what watchers of its branch read (see
// DisplayObject::branchChangedSince): nothing more, the bounds of its parent (where it stands,
// whether it shows), or its own bounds too (what it covers, its children).
enum class Touches : uint8_t { State, Placement, Content };

class DisplayObject;
// Out of line, and without an owner nothing: the caller's side stays a compare and a branch.
void noteChangeOf(DisplayObject* o, Touches what);

// A field of a display object that tells its object when it takes a new value. It reads and
// assigns like a plain T; a copy is a plain value that belongs to no object.
template <class T, Touches What>
class Watched {
public:
    Watched(DisplayObject* owner, T v) : _v(std::move(v)), _owner(owner) {}
    Watched(const Watched& o) : _v(o._v) {}
    Watched& operator=(const Watched& o) { return *this = o._v; }
    Watched& operator=(const T& v) {
        if (setQuietly(v)) noteChangeOf(_owner, What);
        return *this;
    }
    // Takes the value without telling the object; true when it differs. For setters that set
    // several fields and tell once.
    bool setQuietly(const T& v) {
        if (!differs(_v, v)) return false;
        _v = v;
        return true;
    }
    operator const T&() const { return _v; }
    const T& value() const { return _v; }
    template <class U>
    Watched& operator+=(const U& d) { return *this = T(_v + d); }
    template <class U>
    Watched& operator-=(const U& d) { return *this = T(_v - d); }
    template <class U>
    Watched& operator*=(const U& d) { return *this = T(_v * d); }
    template <class U>
    Watched& operator/=(const U& d) { return *this = T(_v / d); }

private:
    // A number differs when its bits do: -0 after 0 is kept, NaN after the same NaN is no change.
    static bool differs(const T& a, const T& b) {
        // memcmp, not std::bit_cast: the browser build's standard library predates it
        if constexpr (std::is_same_v<T, double>) return std::memcmp(&a, &b, sizeof(double)) != 0;
        else return !(a == b);
    }
    T _v;
    DisplayObject* _owner = nullptr;
};

template <class T>
using Placed = Watched<T, Touches::Placement>;
template <class T>
using Covering = Watched<T, Touches::Content>;
template <class T>
using Noted = Watched<T, Touches::State>;

// What the stage keeps an object listed for, so a tick visits only those (see Stage::keptObjects).
enum : uint8_t { KEEP_PLAYING = 1, KEEP_PENDING = 2, KEEP_ENTER_FRAME = 4 };

// A node of the display tree. Owned by shared_ptr; the parent is held weakly.
class DisplayObject : public EventDispatcher, public PropertyHost, public std::enable_shared_from_this<DisplayObject> {
public:
    DisplayObject();
    ~DisplayObject() override;
    DisplayObject(const DisplayObject&) = delete;
    DisplayObject& operator=(const DisplayObject&) = delete;

    std::string name;
    Placed<double> x{this, 0}, y{this, 0}, scaleX{this, 1}, scaleY{this, 1}, rotation{this, 0};
    Noted<double> alpha{this, 1};
    Placed<bool> visible{this, true};
    Noted<bool> mouseEnabled{this, true};
    // Where it stands, its opacity and whether it shows, all at once with one change signal (a
    // timeline sets them every frame).
    void setPose(double x, double y, double scaleX, double scaleY, double rotation, double alpha, bool visible);
    // A press area: takes pointer events like any visible object but is never drawn.
    bool hitOnly = false;
    ColorTransform colorTransform;
    std::vector<GlowFilter> filters;

    virtual DisplayKind kind() const { return DisplayKind::Object; }
    std::shared_ptr<DisplayObjectContainer> parent() const { return _parent.lock(); }
    DisplayObjectContainer* parentRaw() const { return _parentRaw; }
    Stage* stage() const;
    bool onStage() const { return stage() != nullptr; }
    void removeFromParent();

    Matrix matrix() const { return Matrix::fromTransform(x, y, scaleX, scaleY, rotation); }
    // This object's space to stage space.
    Matrix concatenatedMatrix() const;
    // Bounds of the object's content in its own space (children included).
    virtual Rect contentBounds() const { return {}; }
    // Bounds in the space of `target` (nullptr: stage space).
    Rect getBounds(const DisplayObject* target) const;
    double width() const;
    double height() const;
    // Rescale so the bounds in the parent's space take the size (unrotated content).
    virtual void setWidth(double w);
    virtual void setHeight(double h);

    Point localToGlobal(Point p) const { return concatenatedMatrix().apply(p); }
    Point globalToLocal(Point p) const { return concatenatedMatrix().inverted().apply(p); }
    // Overlap of stage-space bounding rectangles.
    bool hitTestObject(const DisplayObject& other) const;
    // Stage point inside the bounds, or on the drawn shape with shapeFlag.
    bool hitTestPoint(double stageX, double stageY, bool shapeFlag = false) const;
    // Shape test in local space (defaults to the content bounds).
    virtual bool hitTestLocal(Point local) const;

    // Capture from the stage down, target, then bubble back up when the event bubbles.
    bool dispatchEvent(Event& e) override;

    const PropTable& properties() const override;
    std::string className() const override { return "DisplayObject"; }

    // Called by containers; not for general use.
    void setParentInternal(const std::shared_ptr<DisplayObjectContainer>& p);
    // The KEEP_* lists this object belongs in now.
    virtual uint8_t keepBits() const { return hasEnterFrameListener() ? KEEP_ENTER_FRAME : 0; }
    // Position among the parent's children; -1 without a parent.
    int indexInParent() const { return _index; }

    // The change signal. The fields above, the containers' child lists, graphics, text boxes and
    // art sizes raise it themselves; a subclass raises it for state of its own that a watcher
    // reads. It marks the object and its ancestors up to the first one marked since the last
    // changeMark(), so most changes stop at the parent.
    inline void noteChange(Touches what);
    // Taken by a watcher when it reads a branch; branchChangedSince(mark) then tells whether
    // anything in the branch (the object included) changed after. A change of the ancestors'
    // placement is no change of the branch: a watcher that depends on it compares
    // concatenatedMatrix().
    static uint64_t changeMark() { return s_changeEpoch++; }
    bool branchChangedSince(uint64_t mark) const { return _changed > mark; }

protected:
    // Lists the object with its stage, if it has one, for lists it may now belong in.
    void noteKept(uint8_t bits) {
        if ((_kept & bits) != bits)
            if (Stage* s = stage()) keepOn(*s, bits);
    }
    void enterFrameListenerAdded() override { noteKept(KEEP_ENTER_FRAME); }

private:
    friend class DisplayObjectContainer;
    friend class Stage;
    void keepOn(Stage& s, uint8_t bits);
    std::weak_ptr<DisplayObjectContainer> _parent;
    DisplayObjectContainer* _parentRaw = nullptr;
    int _index = -1;
    uint8_t _kept = 0;           // the stage lists it is in
    int _keptAt[3] = {-1, -1, -1};  // its slot in each of them
    bool _leaving = false;       // taken off with others, its slot not yet closed

protected:
    // A container's hit bounds need computing again; an ancestor of a container with the flag
    // has it too, unless a hidden object lies between them.
    mutable bool _boundsStale = true;

private:
    void markChanged(Touches what);
    static inline uint64_t s_changeEpoch = 1;
    // The epoch of the last change in the branch; one marked in the current epoch has every
    // ancestor marked in it too. Never marked: after every mark.
    uint64_t _changed = UINT64_MAX;
};


using DisplayPtr = std::shared_ptr<DisplayObject>;

class DisplayObjectContainer : public DisplayObject {
public:
    Noted<bool> mouseChildren{this, true};

    ~DisplayObjectContainer() override;
    DisplayKind kind() const override { return DisplayKind::Container; }
    DisplayPtr addChild(DisplayPtr child);
    DisplayPtr addChildAt(DisplayPtr child, int index);
    DisplayPtr removeChild(const DisplayPtr& child);
    DisplayPtr removeChildAt(int index);
    // Takes several children away at once, each with its events as removeChild sends them, and
    // closes their slots in one pass: a frame that drops K children costs K, not K squared.
    void removeSome(const std::vector<DisplayPtr>& gone);
    void removeChildren();
    DisplayPtr getChildAt(int index) const;
    DisplayPtr getChildByName(std::string_view name) const;
    int getChildIndex(const DisplayObject* child) const;
    void setChildIndex(const DisplayPtr& child, int index);
    int numChildren() const { return static_cast<int>(_children.size()); }
    bool contains(const DisplayObject* o) const;
    const std::vector<DisplayPtr>& children() const { return _children; }

    Rect contentBounds() const override;
    bool hitTestLocal(Point local) const override;
    std::shared_ptr<DisplayObject> getObjectProperty(std::string_view name) override;
    const PropTable& properties() const override;
    std::string className() const override { return "DisplayObjectContainer"; }

    template <class T>
    std::shared_ptr<T> child(std::string_view name) const {
        return std::dynamic_pointer_cast<T>(getChildByName(name));
    }

    // False when no point of the branch's content lies at `local` (this object's space), so the
    // hit test passes over the branch. Answers from a rectangle kept until the branch changes;
    // true whenever no such rectangle can be trusted (a child squeezed flat, numbers out of
    // range). A leaf's hitTestLocal must lie within its contentBounds.
    bool mayHit(Point local) const;

protected:
    // Add, remove and reorder change _children only through these functions: they raise the
    // change signal.
    std::vector<DisplayPtr> _children;

private:
    void reindexFrom(size_t i);
    void computeHitBounds() const;
    mutable Rect _hitRect;             // with a margin for rounding
    mutable double _hitMagnitude = 0;  // how large the numbers that went into it were
    mutable bool _hitAny = false;      // anything of the branch can be hit at all
    mutable bool _hitTrusted = false;
};

inline void DisplayObject::noteChange(Touches what) {
    // Most changes find everything marked already: this one in the epoch, the parent's bounds stale.
    if (_changed == s_changeEpoch &&
        (what == Touches::State ||
         (what == Touches::Placement && (!_parentRaw || static_cast<DisplayObject*>(_parentRaw)->_boundsStale))))
        return;
    markChanged(what);
}

// Small vector drawing: filled rectangles, rounded rectangles, ellipses, lines.
class Graphics {
public:
    enum class Op { Rect, RoundRect, Ellipse, Line };
    struct Cmd {
        Op op;
        double x, y, w, h, r;  // Line: (x,y)-(w,h)
        uint32_t fill;          // 0xRRGGBB
        double fillAlpha;       // 0: no fill
        double lineWidth;       // 0: hairline, <0: none
        uint32_t lineColor;
        double lineAlpha;
    };
    explicit Graphics(DisplayObject* owner = nullptr) : _owner(owner) {}
    Graphics(const Graphics& o) = delete;
    Graphics& operator=(const Graphics& o) = delete;
    void clear() { _cmds.clear(), _fillAlpha = 0, _lineWidth = -1, changed(); }
    void beginFill(uint32_t rgb, double alpha = 1) { _fill = rgb, _fillAlpha = alpha; }
    void endFill() { _fillAlpha = 0; }
    void lineStyle(double thickness = -1, uint32_t rgb = 0, double alpha = 1) {
        _lineWidth = thickness, _lineColor = rgb, _lineAlpha = alpha;
    }
    void drawRect(double x, double y, double w, double h) { push(Op::Rect, x, y, w, h, 0); }
    void drawRoundRect(double x, double y, double w, double h, double ellipse) {
        push(Op::RoundRect, x, y, w, h, ellipse / 2);
    }
    void drawEllipse(double x, double y, double w, double h) { push(Op::Ellipse, x, y, w, h, 0); }
    void drawCircle(double cx, double cy, double r) { push(Op::Ellipse, cx - r, cy - r, 2 * r, 2 * r, 0); }
    void moveTo(double x, double y) { _penX = x, _penY = y; }
    void lineTo(double x, double y);

    const std::vector<Cmd>& commands() const { return _cmds; }
    Rect bounds() const;
    bool hitTest(Point p) const;
    uint64_t version() const { return _version; }

private:
    void push(Op op, double x, double y, double w, double h, double r);
    void changed() {
        ++_version;
        if (_owner) _owner->noteChange(Touches::Content);
    }
    DisplayObject* _owner;
    std::vector<Cmd> _cmds;
    uint32_t _fill = 0, _lineColor = 0;
    double _fillAlpha = 0, _lineWidth = -1, _lineAlpha = 1, _penX = 0, _penY = 0;
    uint64_t _version = 0;
};

class Shape : public DisplayObject {
public:
    Graphics graphics{this};
    DisplayKind kind() const override { return DisplayKind::Shape; }
    Rect contentBounds() const override { return graphics.bounds(); }
    bool hitTestLocal(Point p) const override { return graphics.hitTest(p); }
    std::string className() const override { return "Shape"; }
};

class Sprite : public DisplayObjectContainer {
public:
    Graphics graphics{this};
    bool buttonMode = false;
    bool useHandCursor = true;

    DisplayKind kind() const override { return DisplayKind::Sprite; }
    Rect contentBounds() const override;
    bool hitTestLocal(Point p) const override;
    // Follows the pointer until stopDrag; with lockCenter the registration point jumps to the
    // pointer, otherwise the offset at the start of the drag is kept.
    void startDrag(bool lockCenter = false, std::optional<Rect> bounds = std::nullopt);
    void stopDrag();
    bool isDragging() const;
    const PropTable& properties() const override;
    std::string className() const override { return "Sprite"; }
};

// Pixels in 0xAARRGGBB, not premultiplied.
class BitmapData {
public:
    BitmapData(int w, int h, uint32_t fill = 0) : width(w), height(h), pixels(size_t(w) * h, fill) {}
    // Fixed: a bitmap's bounds are its data's size.
    const int width, height;
    std::vector<uint32_t> pixels;
    uint64_t version = 0;  // bump after changing pixels so renderers refresh their copy
    uint32_t getPixel32(int x, int y) const { return pixels[size_t(y) * width + x]; }
    void setPixel32(int x, int y, uint32_t c) { pixels[size_t(y) * width + x] = c, ++version; }
};

class Bitmap : public DisplayObject {
public:
    explicit Bitmap(std::shared_ptr<BitmapData> d = nullptr) : bitmapData(std::move(d)) {}
    // Given at construction: what the bitmap covers never changes behind the hit test's back.
    const std::shared_ptr<BitmapData> bitmapData;
    bool smoothing = true;
    DisplayKind kind() const override { return DisplayKind::Bitmap; }
    Rect contentBounds() const override;
    std::string className() const override { return "Bitmap"; }
};

// A piece of SVG artwork from assets/art, drawn at the scale it appears at.
class ArtShape : public DisplayObject {
public:
    enum class Hit { Bounds, Ellipse, None };
    ArtShape(std::string artId, double w, double h) : artId(std::move(artId)), artWidth(this, w), artHeight(this, h) {}
    std::string artId;
    Covering<double> artWidth, artHeight;
    Covering<Hit> hit{this, Hit::Bounds};
    DisplayKind kind() const override { return DisplayKind::Art; }
    Rect contentBounds() const override { return {0, 0, artWidth, artHeight}; }
    bool hitTestLocal(Point p) const override;
    std::string className() const override { return "ArtShape"; }
};

class Stage : public DisplayObjectContainer {
public:
    Stage();
    ~Stage() override;
    double stageWidth = 1280, stageHeight = 768;
    double frameRate = 30;
    std::string scaleMode = "exactFit";
    std::string align = "TL";
    std::string displayState = "normal";  // "normal", "fullScreen", "fullScreenInteractive"
    int fullScreenWidth = 1280, fullScreenHeight = 768;  // device pixels
    // The pixels the stage is shown on (window or screen), set by whoever shows it; 0 while
    // nothing shows it, which counts as the stage's own size.
    double screenWidth = 0, screenHeight = 0;
    double mouseX = 0, mouseY = 0;

    // Stage space to the screen's pixels under the scale mode: "exactFit" stretches each axis on
    // its own, "showAll" and "noBorder" keep proportions, "noScale" is 1:1.
    Matrix screenMatrix() const;

    DisplayKind kind() const override { return DisplayKind::Stage; }
    const PropTable& properties() const override;
    std::string className() const override { return "Stage"; }

    // Pointer input in design coordinates.
    void pointerDown(double x, double y);
    void pointerMove(double x, double y);
    void pointerUp(double x, double y);
    // Key input: "back", "menu", "search" or "other". Returns false if a listener cancelled it.
    bool keyDown(const std::string& key, int keyCode = 0);

    // The topmost mouse-enabled object under a stage point, as pointer events would target it.
    DisplayPtr hitTarget(double x, double y);
    // The same test over one branch of the tree only, as if nothing else lay above it; null when
    // the point hits nothing of it that takes pointer events.
    static DisplayPtr hitTargetIn(const DisplayPtr& branch, double x, double y);
    bool handCursorWanted() const;

    // Drag state, driven by Sprite::startDrag.
    struct Drag {
        std::weak_ptr<Sprite> sprite;
        double offX = 0, offY = 0;
        bool lockCenter = false;
        std::optional<Rect> bounds;
    };
    Drag drag;
    void updateDrag();

    // The objects on this stage that a tick visits, in tree order: clips playing a timeline of more
    // than one frame (KEEP_PLAYING), clips with a pending frame script (KEEP_PENDING), objects with
    // enter-frame listeners (KEEP_ENTER_FRAME). Kept on add, remove, reorder, play, stop and listener
    // changes, so a tick never walks the tree.
    std::vector<DisplayPtr> keptObjects(uint8_t which);
    // Container internals: a branch comes onto or goes off this stage; children were reordered.
    void keepBranch(DisplayObject& o);
    void dropBranch(DisplayObject& o);
    void keptOrderChanged();

private:
    friend class DisplayObject;
    struct Kept {
        // A superset of the list, pruned when asked for; a dropped object leaves an empty slot, so
        // taking one off costs the same however long the list is.
        std::vector<DisplayObject*> items;
        bool sorted = true;
    };
    Kept _kept[3];
    void keep(DisplayObject& o, uint8_t bits);

    std::weak_ptr<DisplayObject> _over;
    std::weak_ptr<DisplayObject> _down;
    void updateOver(const DisplayPtr& target);
};

}  // namespace rt
