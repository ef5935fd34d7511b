// The display tree's change signal, and the hit test that passes over branches by their kept
// bounds: it must answer exactly as a walk over the whole tree does, whatever changed since.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "runtime/Display.h"
#include "runtime/MovieClip.h"
#include "runtime/Reset.h"
#include "runtime/Runtime.h"
#include "runtime/TextField.h"

using namespace rt;

namespace {

// Every test gets a runtime of its own, reset before and cleared after, so no object stays on the
// stage from one test to the next. The stage belongs to the runtime; a reference to it is good for
// the one test.
struct Env : ::testing::Test {
    void SetUp() override { Runtime::reset(); }
    void TearDown() override { resetAll(); }
    Stage& stage() { return *Runtime::instance().stage(); }
};

// ---------------------------------------------------------------- the walk over everything

// The hit test as it was before branches were passed over: every object visited.
Point refLocal(const DisplayObject& o, Point p) {
    // The point is given in the parent's space and comes back in the object's own.
    if (o.rotation == 0) {
        // A plain move is subtracted directly. Going through an inverted matrix could round
        // differently, and points on an edge would then get another answer.
        if (o.scaleX == 1 && o.scaleY == 1) return {p.x - o.x, p.y - o.y};
        // The matrix for a sine of 0 and a cosine of 1. The products are kept instead of plain
        // zeros because a NaN scale has to spread into them too.
        return Matrix{o.scaleX, 0.0 * o.scaleX, -0.0 * o.scaleY, o.scaleY, o.x, o.y}.inverted().apply(p);
    }
    return o.matrix().inverted().apply(p);
}

// Tests one object and what is below it, with pp in the parent's space. The return value says
// whether the point is taken; target says who receives it. The two differ: true with a null target
// means something was hit that cannot be a target itself, and the caller's container may claim it.
// On false, target is left as it was.
bool refFind(DisplayObject* o, Point pp, DisplayObject*& target) {
    if (!o->visible) return false;
    Point lp = refLocal(*o, pp);
    DisplayKind k = o->kind();
    if (!isContainerKind(k)) {
        if (!o->hitTestLocal(lp)) return false;
        // Of the leaves, just an enabled text field is a target itself. A shape, art or bitmap
        // reports a hit without a target, so the container around it receives the event.
        target = (k == DisplayKind::Text && o->mouseEnabled) ? o : nullptr;
        return true;
    }
    auto* c = static_cast<DisplayObjectContainer*>(o);
    bool hit = false;
    DisplayObject* t = nullptr;
    // The last child is drawn on top, so the walk goes backwards and stops at the first hit, even
    // one without a target: what lies below it is covered.
    for (auto it = c->children().rbegin(); it != c->children().rend(); ++it)
        if (refFind(it->get(), lp, t)) {
            hit = true;
            break;
        }
    // The container's own drawing lies under its children, so it is asked after they all missed. A
    // plain container has no graphics, hence the test of the kind before the cast.
    if (!hit && (k == DisplayKind::Sprite || k == DisplayKind::MovieClip))
        hit = static_cast<Sprite*>(c)->graphics.hitTest(lp);
    if (!hit) return false;
    // With mouseChildren off the branch acts as one object, and a target found among the children
    // is dropped. If the container is disabled as well, the whole branch lets the point through to
    // what lies beneath it. That differs from the last lines, where a disabled container still
    // blocks the point.
    if (!c->mouseChildren) {
        if (!o->mouseEnabled) return false;
        target = o;
        return true;
    }
    if (t) {
        target = t;
        return true;
    }
    // Hit, but no child claimed it: the container takes it, or passes the hit upward with no
    // target for an ancestor to claim.
    target = o->mouseEnabled ? o : nullptr;
    return true;
}

// Starts at the stage's children, so p is already in the space refFind expects. The result is not
// null: a miss everywhere and a hit that nobody claims both end at the stage.
DisplayObject* refHitTarget(Stage& st, Point p) {
    DisplayObject* t = nullptr;
    for (auto it = st.children().rbegin(); it != st.children().rend(); ++it)
        if (refFind(it->get(), p, t)) {
            if (t) return t;
            break;
        }
    return &st;
}

// Tests one branch alone, with no regard to siblings that cover it or to whether its ancestors are
// visible. The point comes in stage coordinates and goes into the parent's space first; a branch
// without a parent takes it unchanged. Null means that nothing in the branch is a target.
DisplayObject* refHitTargetIn(const DisplayPtr& branch, Point p) {
    auto parent = branch->parent();
    Point lp = parent ? parent->globalToLocal(p) : p;
    DisplayObject* t = nullptr;
    return refFind(branch.get(), lp, t) ? t : nullptr;
}

// ---------------------------------------------------------------- random trees

struct Forest {
    // One seed fixes the tree, the changes and the points, so a failure can be repeated from its
    // seed. The standard leaves the distributions to the library, so another standard library may
    // build other trees from it.
    explicit Forest(uint32_t seed) : rnd(seed) {}
    std::mt19937 rnd;
    // Owns them too: an object taken off the tree stays alive here, so raw pointers to it hold and
    // a later step can put it back.
    std::vector<DisplayPtr> all;  // every object made, on the stage or not

    double uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(rnd); }
    // Gives 0 to n - 1. n must be at least 1, since the distribution needs a range that is not
    // empty.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rnd); }
    bool chance(double p) { return uniform(0, 1) < p; }

    // Mostly values around the stage. Zero and whole numbers make edges coincide, and values up to
    // two million strain the rounding of the bounds.
    double coordinate() {
        switch (pick(8)) {
            case 0: return 0;
            case 1: return std::round(uniform(-50, 50));
            case 2: return uniform(-2e6, 2e6);
            default: return uniform(-300, 900);
        }
    }
    // Half the picks are hard cases: zero has no inverse, 1e-9 nearly none, a negative scale
    // mirrors, a large one reaches far, and NaN makes comparisons false. The other half gives
    // exactly 1 every second time, so the shortcut for plain moves is used as well.
    double scale() {
        switch (pick(10)) {
            case 0: return 0;
            case 1: return 1e-9;
            case 2: return -uniform(0.2, 2);
            case 3: return uniform(5, 40);
            case 4: return std::numeric_limits<double>::quiet_NaN();
            default: return chance(0.5) ? 1 : uniform(0.2, 2);
        }
    }
    // Four picks in six give 0, because an unrotated object is converted in its own way; 90 is
    // there for sines and cosines that are not quite exact.
    double rotation() {
        switch (pick(6)) {
            case 0: return 90;
            case 1: return uniform(-180, 180);
            default: return 0;
        }
    }
    // One in ten is empty. Of the rest one in twenty is negative, about 4.5 percent of all, to see
    // how sizes below zero are treated.
    double extent() { return chance(0.1) ? 0 : chance(0.05) ? -10 : uniform(1, 300); }

    // Draws none, one or two figures. A fill with alpha 0 is among them, since whether it can be
    // hit must be the same for both tests.
    void draw(Graphics& g) {
        for (int i = pick(3); i > 0; --i) {
            g.beginFill(0xFF0000, chance(0.15) ? 0 : 1);
            switch (pick(3)) {
                case 0: g.drawRect(coordinate() / 4, coordinate() / 4, extent(), extent()); break;
                case 1: g.drawEllipse(coordinate() / 4, coordinate() / 4, extent(), extent()); break;
                default: g.lineStyle(2), g.moveTo(0, 0), g.lineTo(extent(), extent()); break;
            }
        }
    }

    DisplayPtr leaf() {
        DisplayPtr o;
        switch (pick(4)) {
            case 0: {
                auto s = std::make_shared<Shape>();
                draw(s->graphics);
                o = s;
                break;
            }
            case 1: {
                auto a = std::make_shared<ArtShape>("art", extent(), extent());
                // Covers the values 0 to 2 of the hit shape; one with a higher value would not be
                // tried.
                a->hit = ArtShape::Hit(pick(3));
                o = a;
                break;
            }
            case 2: {
                auto t = std::make_shared<TextField>();
                t->setBoxSize(extent(), extent());
                if (chance(0.3)) t->autoSize = "left";
                t->setText(chance(0.5) ? "Hello" : "");
                t->mouseEnabled = chance(0.7);
                o = t;
                break;
            }
            // One is added so that a bitmap has at least one pixel each way.
            default: o = std::make_shared<Bitmap>(std::make_shared<BitmapData>(1 + pick(80), 1 + pick(80))); break;
        }
        place(*o);
        return o;
    }

    std::shared_ptr<DisplayObjectContainer> container() {
        std::shared_ptr<DisplayObjectContainer> c;
        switch (pick(3)) {
            case 0: c = std::make_shared<DisplayObjectContainer>(); break;
            case 1: c = std::make_shared<MovieClip>(); break;
            default: c = std::make_shared<Sprite>(); break;
        }
        // The cast gives null for the plain container, which has no drawing of its own to fill.
        if (auto* s = dynamic_cast<Sprite*>(c.get()); s && chance(0.4)) draw(s->graphics);
        place(*c);
        c->mouseChildren = chance(0.85);
        return c;
    }

    void place(DisplayObject& o) {
        o.x = coordinate(), o.y = coordinate();
        // Seven times in ten both scales are equal, the common case; otherwise they are drawn
        // apart, so one may be zero or NaN while the other is ordinary.
        if (chance(0.3)) o.scaleX = scale(), o.scaleY = chance(0.7) ? o.scaleX.value() : scale();
        if (chance(0.2)) o.rotation = rotation();
        o.visible = chance(0.9);
        o.mouseEnabled = chance(0.8);
    }

    // Builds a branch at most depth levels deep under its top object, and records every object in
    // all. The depth falls by one at each call and ends in a leaf, so the recursion stops; three
    // in ten end early, which makes the trees uneven.
    DisplayPtr branch(int depth) {
        if (depth == 0 || chance(0.3)) {
            all.push_back(leaf());
            return all.back();
        }
        auto c = container();
        all.push_back(c);
        // None to four children; a container may stay empty.
        for (int i = pick(5); i > 0; --i) c->addChild(branch(depth - 1));
        return c;
    }

    // Collected anew at each change because the list of objects grows. Containers off the stage
    // are included, so branches are also changed while detached and may come back later. The stage
    // itself is not in the list.
    std::vector<DisplayObjectContainer*> containers() {
        std::vector<DisplayObjectContainer*> v;
        for (auto& o : all)
            if (isContainerKind(o->kind())) v.push_back(static_cast<DisplayObjectContainer*>(o.get()));
        return v;
    }

    // One change of any kind the hit test depends on, or of one it does not.
    void mutate(Stage& st) {
        // Needs at least one object and one container, or pick gets a zero. The test sees to it by
        // adding its root to all. The reference is to the object, not to the slot in the vector,
        // so it outlives a push_back below.
        DisplayObject& o = *all[size_t(pick(int(all.size())))];
        auto conts = containers();
        switch (pick(14)) {
            case 0: o.x = coordinate(); break;
            case 1: o.y += uniform(-40, 40); break;
            case 2: o.scaleX = scale(); break;
            case 3: o.scaleY = scale(); break;
            case 4: o.rotation = rotation(); break;
            case 5: o.visible = !o.visible; break;
            case 6: o.mouseEnabled = !o.mouseEnabled; break;
            case 7:
                // A leaf has no such property, so this pick leaves it unchanged.
                if (auto* c = dynamic_cast<DisplayObjectContainer*>(&o)) c->mouseChildren = !c->mouseChildren;
                break;
            case 8:  // what it covers
                if (auto* s = dynamic_cast<Shape*>(&o)) {
                    if (chance(0.3)) s->graphics.clear();
                    draw(s->graphics);
                } else if (auto* sp = dynamic_cast<Sprite*>(&o)) {
                    if (chance(0.3)) sp->graphics.clear();
                    draw(sp->graphics);
                } else if (auto* t = dynamic_cast<TextField*>(&o)) {
                    if (chance(0.5)) t->setBoxSize(extent(), extent());
                    else t->setText(chance(0.5) ? "a much longer line of text" : "");
                } else if (auto* a = dynamic_cast<ArtShape*>(&o)) {
                    if (chance(0.5)) a->artWidth = extent();
                    else a->hit = ArtShape::Hit(pick(3));
                }
                break;
            case 9: {  // a new child
                auto* c = conts[size_t(pick(int(conts.size())))];
                // Both arms must have one type, hence the conversion. The new object goes into all
                // first, which keeps it alive whatever happens to its parent.
                all.push_back(chance(0.7) ? leaf() : DisplayPtr(container()));
                // An index equal to the number of children is allowed and means the top: with
                // three children pick(4) gives 0 to 3, and 3 appends.
                c->addChildAt(all.back(), pick(c->numChildren() + 1));
                break;
            }
            case 10:
                // The root on the stage is left where it is; without it most later queries would
                // meet an empty stage.
                if (o.parentRaw() && o.parentRaw() != &st) o.removeFromParent();
                break;
            case 11: {  // moved to another container, or back onto the stage's root
                auto* c = conts[size_t(pick(int(conts.size())))];
                auto* oc = dynamic_cast<DisplayObjectContainer*>(&o);
                // An object cannot go into itself or into a container below it, as the tree would
                // become a ring. The root is not moved either.
                if (c == &o || (oc && oc->contains(c)) || o.parentRaw() == &st) break;
                c->addChild(o.shared_from_this());
                break;
            }
            case 12: {
                auto* c = conts[size_t(pick(int(conts.size())))];
                // Needs two children at least: with one there is no order to change, and with none
                // pick would get a zero.
                if (c->numChildren() > 1) c->setChildIndex(c->getChildAt(pick(c->numChildren())), pick(c->numChildren()));
                break;
            }
            default: {  // several at once, as a timeline drops them
                auto* c = conts[size_t(pick(int(conts.size())))];
                // Gathered first and removed afterwards, since removing during the loop would
                // change the list being walked. The selection may be empty, which must be harmless
                // too.
                std::vector<DisplayPtr> gone;
                for (auto& k : c->children())
                    if (chance(0.4)) gone.push_back(k);
                if (c != &st) c->removeSome(gone);
                break;
            }
        }
    }

    // Points on the stage: anywhere, and on the corners and edges of what can be hit, where
    // rounding decides.
    Point probe(Stage& st) {
        // A NaN coordinate makes every comparison with it false, so a test written as "not
        // outside" and one written as "inside" would disagree.
        if (chance(0.02)) return {std::numeric_limits<double>::quiet_NaN(), 10};
        if (chance(0.5)) return {uniform(-400, 1700), uniform(-400, 1200)};
        DisplayObject& o = *all[size_t(pick(int(all.size())))];
        // An object off the stage has no place there to aim at, so any point within 1280 by 768
        // does.
        if (!o.onStage()) return {uniform(0, 1280), uniform(0, 768)};
        Rect b = o.contentBounds();
        Point corner{pick(2) ? b.x : b.right(), pick(2) ? b.y : b.bottom()};
        // Slides the point along the top or bottom edge, so that not just corners are tried.
        if (chance(0.3)) corner.x = b.x + b.width * uniform(0, 1);
        // The way out through all ancestors and the way back in round separately, so the point may
        // land a hair inside or outside the edge. Bounds cut too tightly would lose such hits.
        Point p = o.localToGlobal(corner);
        (void)st;
        return p;
    }
};

std::string describe(const DisplayObject* o) {
    if (!o) return "nothing";
    return o->className() + (o->name.empty() ? "" : " " + o->name);
}

}  // namespace

using HitCache = Env;
using ChangeSignal = Env;

// Compares the hit test with the plain walk over 120 trees, each queried 12 times between changes.
// That makes 120 * 80 * 12 = 115200 points, each tested on the whole stage and on one branch. The
// first difference stops the test, and the trace gives the seed.
TEST_F(HitCache, AnswersAsAWalkOverEverythingAfterAnyChange) {
    Stage& st = stage();
    size_t queries = 0, hits = 0, passedOver = 0;
    for (uint32_t seed = 1; seed <= 120; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Forest f(seed);
        auto root = f.container();
        // The root came with a random placement, and a hidden or NaN-scaled one would make the
        // whole tree unreachable. It starts plain, though later changes may alter it.
        root->x = root->y = 0, root->scaleX = root->scaleY = 1, root->rotation = 0, root->visible = true;
        f.all.push_back(root);
        for (int i = 0; i < 6; ++i) root->addChild(f.branch(4));
        st.addChild(root);
        for (int step = 0; step < 80; ++step) {
            // Queries come before the change, so the bounds they leave behind are what the next
            // round finds. A change that failed to mark them as old would show up there.
            for (int q = 0; q < 12; ++q) {
                Point p = f.probe(st);
                DisplayObject* want = refHitTarget(st, p);
                ASSERT_EQ(st.hitTarget(p.x, p.y).get(), want)
                    << "step " << step << " at " << p.x << "," << p.y << ": want " << describe(want);
                ++queries, hits += want != &st;
                // Any object made so far, including leaves and detached ones, so a branch is also
                // tested without a parent.
                DisplayPtr branch = f.all[size_t(f.pick(int(f.all.size())))];
                ASSERT_EQ(Stage::hitTargetIn(branch, p.x, p.y).get(), refHitTargetIn(branch, p))
                    << "step " << step << " in a branch";
                // mayHit wants the point in the branch's own space, unlike refFind, which takes
                // the parent's. Counted when the bounds alone rule the point out.
                if (isContainerKind(branch->kind()) && branch->onStage())
                    passedOver += !static_cast<DisplayObjectContainer&>(*branch).mayHit(branch->globalToLocal(p));
            }
            f.mutate(st);
        }
        // The stage outlives the forest, and without this the next seed's tree would lie over this
        // one.
        st.removeChildren();
    }
    // The trees are no empty sky, and their bounds are mostly of use: the comparison saw plenty
    // of hits and of branches passed over.
    EXPECT_GT(hits, queries / 10);
    // Out of 115200 queries more than 11520 must be passed over. Bounds that let everything
    // through would give right answers and still fail here.
    EXPECT_GT(passedOver, queries / 10);
}

// Each kind of change, made deep in a branch, reaches the branch and its ancestors and no other
// branch; assigning the value an object already has is no change.
TEST_F(ChangeSignal, EveryKindOfChangeReachesTheBranchAbove) {
    // Built anew for every case, so one change cannot leak into the next. The root holds branch
    // and other; mid sits in branch and holds the shape, text, art and clip. A change to one of
    // these has to climb through mid and branch to the root.
    struct Scene {
        std::shared_ptr<Sprite> root = std::make_shared<Sprite>(), branch = std::make_shared<Sprite>(),
                                mid = std::make_shared<Sprite>(), other = std::make_shared<Sprite>();
        std::shared_ptr<Shape> shape = std::make_shared<Shape>();
        std::shared_ptr<TextField> text = std::make_shared<TextField>();
        std::shared_ptr<ArtShape> art = std::make_shared<ArtShape>("art", 10, 10);
        std::shared_ptr<MovieClip> clip = std::make_shared<MovieClip>();
    };
    // counts says whether the change should be seen; the three false cases at the end guard
    // against a signal that fires too often.
    struct Case {
        const char* what;
        std::function<void(Scene&)> change;
        bool counts;
    };
    // Alpha counts although the walk above does not read it, so the signal serves more than hit
    // testing. The change must be a real one in the scene built below: the reordering, for
    // instance, moves the shape from index 0 to 2.
    const std::vector<Case> cases = {
        {"x", [](Scene& s) { s.shape->x = 5; }, true},
        {"y by +=", [](Scene& s) { s.shape->y += 1; }, true},
        {"scaleX", [](Scene& s) { s.shape->scaleX = 2; }, true},
        {"scaleY", [](Scene& s) { s.mid->scaleY = 0.5; }, true},
        {"rotation", [](Scene& s) { s.art->rotation = 45; }, true},
        {"alpha", [](Scene& s) { s.text->alpha = 0; }, true},
        {"visible", [](Scene& s) { s.mid->visible = false; }, true},
        {"mouseEnabled", [](Scene& s) { s.art->mouseEnabled = false; }, true},
        {"mouseChildren", [](Scene& s) { s.clip->mouseChildren = false; }, true},
        {"a drawing", [](Scene& s) { s.shape->graphics.drawRect(0, 0, 4, 4); }, true},
        {"a drawing cleared", [](Scene& s) { s.mid->graphics.clear(); }, true},
        {"a text", [](Scene& s) { s.text->setText("new"); }, true},
        {"a text box", [](Scene& s) { s.text->setBoxSize(40, 40); }, true},
        {"an art size", [](Scene& s) { s.art->artHeight = 20; }, true},
        {"an art's hit shape", [](Scene& s) { s.art->hit = ArtShape::Hit::Ellipse; }, true},
        {"a child added", [](Scene& s) { s.clip->addChild(std::make_shared<Shape>()); }, true},
        {"a child removed", [](Scene& s) { s.mid->removeChild(s.shape); }, true},
        {"children removed together", [](Scene& s) { s.mid->removeSome({s.shape, s.text}); }, true},
        {"children reordered", [](Scene& s) { s.mid->setChildIndex(s.shape, 2); }, true},
        {"a child moved away", [](Scene& s) { s.other->addChild(s.art); }, true},
        {"the same x again", [](Scene& s) { s.shape->x = s.shape->x; }, false},
        {"the same visibility again", [](Scene& s) { s.mid->visible = true; }, false},
        {"a name", [](Scene& s) { s.shape->name = "renamed"; }, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Scene s;
        stage().addChild(s.root);
        s.root->addChild(s.branch);
        s.root->addChild(s.other);
        s.other->addChild(std::make_shared<Shape>());
        s.branch->addChild(s.mid);
        // Gives mid a drawing, so that clearing it is a real change.
        s.mid->graphics.beginFill(0xFFFFFF);
        s.mid->graphics.drawRect(0, 0, 10, 10);
        for (DisplayPtr c : {DisplayPtr(s.shape), DisplayPtr(s.text), DisplayPtr(s.art), DisplayPtr(s.clip)}) s.mid->addChild(c);
        // Taken after the scene is complete, so that building it does not count as a change. The
        // check that follows confirms this before the case makes its own.
        uint64_t mark = DisplayObject::changeMark();
        EXPECT_FALSE(s.branch->branchChangedSince(mark));
        k.change(s);
        EXPECT_EQ(s.branch->branchChangedSince(mark), k.counts);
        EXPECT_EQ(s.root->branchChangedSince(mark), k.counts);
        EXPECT_EQ(stage().branchChangedSince(mark), k.counts);
        // The other branch only hears of a child it takes in.
        EXPECT_EQ(s.other->branchChangedSince(mark), std::string(k.what) == "a child moved away");
        stage().removeChildren();
    }
}

// Two watchers of overlapping branches, each taking its own marks, never hide a change from
// each other; the ancestors' placement is not the branch's.
TEST_F(ChangeSignal, WatchersKeepTheirOwnMarks) {
    auto outer = std::make_shared<Sprite>(), inner = std::make_shared<Sprite>();
    auto leaf = std::make_shared<Shape>();
    stage().addChild(outer);
    outer->addChild(inner);
    inner->addChild(leaf);
    uint64_t outerSeen = DisplayObject::changeMark();
    leaf->x = 3;
    // The leaf moved before this mark, so the inner watcher has nothing to report while the outer
    // one, with its older mark, still does. Asking does not use the change up.
    uint64_t innerSeen = DisplayObject::changeMark();  // the inner watcher looks after the change
    EXPECT_TRUE(outer->branchChangedSince(outerSeen));
    EXPECT_FALSE(inner->branchChangedSince(innerSeen));
    outerSeen = DisplayObject::changeMark();
    leaf->y = 4;
    // The inner mark is still the one from before this second change; the outer watcher renewing
    // its own mark did not move it.
    EXPECT_TRUE(inner->branchChangedSince(innerSeen));
    EXPECT_TRUE(outer->branchChangedSince(outerSeen));
    innerSeen = DisplayObject::changeMark();
    outer->x = 100;
    EXPECT_FALSE(inner->branchChangedSince(innerSeen));
    // The mark was taken for the inner watcher but works for the outer branch as well: marks are
    // common to all branches, and each branch is compared with the one it is given.
    EXPECT_TRUE(outer->branchChangedSince(innerSeen));
}

// A branch the pointer is not over is passed by; one that changed is looked at again.
TEST_F(HitCache, FollowsWhatMovedSinceTheLastTest) {
    auto panel = std::make_shared<Sprite>(), button = std::make_shared<Sprite>();
    button->graphics.beginFill(0xFF0000);
    button->graphics.drawRect(0, 0, 50, 50);
    panel->addChild(button);
    stage().addChild(panel);
    EXPECT_EQ(stage().hitTarget(25, 25).get(), button.get());
    // This miss gives the panel a chance to keep bounds that end at x = 50. The move that follows
    // must make them count as old, or the next query would still miss.
    EXPECT_EQ(stage().hitTarget(325, 25).get(), &stage());
    button->x = 300;
    EXPECT_EQ(stage().hitTarget(325, 25).get(), button.get());
    panel->scaleX = 2;
    // The doubled panel puts the button at 600 to 700 across: 625 is 312.5 in the panel and 12.5
    // in the button. The old spot at 325 becomes 162.5 in the panel, left of the button, and falls
    // to the stage.
    EXPECT_EQ(stage().hitTarget(625, 25).get(), button.get());
    EXPECT_EQ(stage().hitTarget(325, 25).get(), &stage());
    button->graphics.drawRect(-400, 0, 10, 10);
    // The new rectangle starts at -400 in the button, so on the stage it spans 2 * (300 - 400) =
    // -200 to -180. The bounds have to grow to the left for -190 to be found.
    EXPECT_EQ(stage().hitTarget(-190, 5).get(), button.get());
    auto label = std::make_shared<TextField>();
    label->x = 1000;
    label->setBoxSize(10, 10);
    button->addChild(label);
    // The label begins at 2 * (300 + 1000) = 2600 and is 20 wide on the stage, so 2605 is inside
    // it.
    EXPECT_EQ(stage().hitTarget(2000 + 2 * 300 + 5, 5).get(), label.get());
    label->setBoxSize(100, 10);
    // At 2750 the point lies beyond the old end at 2620 and inside the new one at 2800, so the
    // resized box has to reach the bounds of button and panel.
    EXPECT_EQ(stage().hitTarget(2000 + 2 * 300 + 150, 5).get(), label.get());
    // Squeezed flat, the button takes the one point everything maps to: as the walk did.
    button->scaleX = 0;
    // The expected object comes from the walk, as a scale of zero has no true inverse and the
    // answer depends on how the matrix code handles that.
    EXPECT_EQ(stage().hitTarget(900, 5).get(), refHitTarget(stage(), {900, 5}));
}
