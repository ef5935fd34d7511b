#pragma once
#include <cstdint>

#include "game/GameRoot.h"

namespace game {

// What a clip of the game tells the root above it, bubbling up the tree: the clip signals, the
// root decides what it means for the game.
class GameSignal : public rt::Event {
public:
    static constexpr const char* TYPE = "gameSignal";
    enum class Kind {
        Resume,         // the pause page's resume clip was clicked
        SpawnCustomer,  // the spawner reached the frame that brings a customer
        CustomerMood,   // a patience bar reached a step: slot, step
        LeaveDone,      // a leave timer ran out: slot, visit
        PointerOver,    // the pointer went over a piece or a tap: source
        PointerOut,
        PieceGrab,      // a piece was pressed: source
        CupPress,       // a drink cup was pressed: source
        TapPress,       // a drink tap was pressed: cup
        Pour,           // a cup started to fill
        TimeUp,         // the level clock reached its last frame
        PanelOpened,    // the panel overlay is on its first frame
        LevelShown,     // the intro shows the level number
        LevelStart,     // the intro's play was clicked
        MoreGames,      // the menu's more-games button was pressed
    };
    explicit GameSignal(Kind kind, rt::DisplayObject* source = nullptr, int slot = 0, uint64_t value = 0)
        : rt::Event(TYPE, true), kind(kind), source(source), slot(slot), value(value) {}
    Kind kind;
    rt::DisplayObject* source;
    int slot;
    uint64_t value;
};

// What a clip asks the root above it, bubbling up the tree; the root fills in the answer. Left
// unanswered (no root above) the clip shows nothing of the game.
class GameQuery : public rt::Event {
public:
    static constexpr const char* TYPE = "gameQuery";
    explicit GameQuery(int slot = 0) : rt::Event(TYPE, true), slot(slot) {}
    int slot;
    bool answered = false;
    int gameLevel = 0;
    bool allSlotsEmpty = false;
    const OrderRecord* record = nullptr;  // of the slot asked about

    // Sends the query up from the clip; false when no root answered.
    bool ask(rt::DisplayObject& from) {
        from.dispatchEvent(*this);
        return answered;
    }
};

// Sends a signal up from the clip.
inline void signal(rt::DisplayObject& from, GameSignal::Kind kind, rt::DisplayObject* source = nullptr, int slot = 0,
                   uint64_t value = 0) {
    GameSignal s(kind, source, slot, value);
    from.dispatchEvent(s);
}

// Sets a number (or short text) and shrinks it until it fits its box: level 9,999 still fits the
// medal. The field's library size is the largest it is drawn at.
void setFittedText(rt::TextField& field, const std::string& text);

// A library clip that acts as one button: the whole clip takes the pointer and shows a hand.
class GameButton : public rt::MovieClip {
protected:
    void onTimelineAttached() override;
};

// A counter slot: frames 1 to 4 are the four looks, frame 5 the empty place.
class CustomerClip : public rt::MovieClip {
public:
    static constexpr int EMPTY_FRAME = 5;
    int slot() const { return trailingDigit(name); }
    // Face back to waiting and the bubbles laid out for the slot's orders.
    void layout();
    // A short side-to-side shake of the shown bubbles: a wrong serve, told without words.
    void shakeBubbles();
    static constexpr double BUBBLE_CENTRE_X = 90;
    static constexpr double BUBBLE_SHIFT = 26.05;
    static constexpr double BUBBLE_HALF_WIDTH = 28;

protected:
    void onTimelineAttached() override;
};

// Patience: one frame per tick from the customer's arrival up to frame 1212.
class PatienceBar : public rt::MovieClip {
public:
    static constexpr int IMPATIENT_FRAME = 927, UNHAPPY_FRAME = 1125, LAST_FRAME = 1212;

protected:
    void onTimelineAttached() override;

private:
    void mood(int step);
};

class OrderPicture : public rt::MovieClip {
public:
    static constexpr int CUPCAKE_FRAME = 1, DRINK_FRAME = 2, NOTHING_FRAME = 3;
    // Shows one order, or nothing for a missing one.
    void draw(const Order* order);
};

class OrderBubble : public rt::MovieClip {
public:
    int index() const { return trailingDigit(name); }
    void refresh();

protected:
    void onTimelineAttached() override;
};

// Frames as a timer: brings customers and loops at the level's frame.
class CustomerSpawner : public rt::MovieClip {
protected:
    void onTimelineAttached() override;

private:
    void loopIf(bool (*levelMatches)(int level));
};

// Invisible clip that holds a leaving customer at the counter for 24 ticks.
class LeaveTimer : public rt::MovieClip {
public:
    static constexpr int DONE_FRAME = 25;
    int slot = 0;
    uint64_t visit = 0;
    // Plays from frame 2; the frame-2 state lasts one tick, so frame 25 comes 24 ticks later.
    void begin();

protected:
    void onTimelineAttached() override;

private:
    uint64_t _startTick = 0;
    bool _held = false;
};

// A variant button of a palette: what it covers is its plate (a 100 x 90 touch target, the rows 92
// apart), whatever the size of the piece's frame.
class PieceButton : public rt::MovieClip {
public:
    static constexpr rt::Rect PLATE{-50, -45, 100, 90};
    rt::Rect contentBounds() const override { return PLATE; }
};

// A row of six variant buttons p1..p6 for one layer; the layer is the digit of the symbol's name.
class LayerPalette : public rt::MovieClip {
public:
    int layer() const;

protected:
    void onTimelineAttached() override;

private:
    void setUp();
};

class DrinkCup : public rt::MovieClip {
public:
    static constexpr int EMPTY_FRAME = 1, FULL_FRAME = 10;
    int drinkNumber = 0;
    double homeX = 0, homeY = 0;
    bool full() const { return currentFrame() == FULL_FRAME; }
    void goHome() { x = homeX, y = homeY; }

protected:
    void onTimelineAttached() override;
};

class DrinkTap : public rt::MovieClip {
public:
    int cup() const { return trailingDigit(name); }

protected:
    void onTimelineAttached() override;
};

// 60 frames: how much of the level's time has gone. Entering frame 60 is time-up.
class LevelClock : public rt::MovieClip {
public:
    static constexpr int LAST_FRAME = 60;

protected:
    void onTimelineAttached() override;
};

// Opens (frames 2 to 10) and closes (11 to 20) the panel; entering frame 1 resets the play screen.
class PanelOverlay : public rt::MovieClip {
public:
    static constexpr int OPEN_FROM = 2, OPEN = 10, CLOSE_FROM = 11, CLOSED = 20;

protected:
    void onTimelineAttached() override;
};

class GamePanel : public rt::MovieClip {
public:
    enum Page { START = 1, LOSE, WIN, PAUSE, CARD, SHOP, CONFIRM, BLANK };
    void showPage(int page) { gotoAndStop(page); }

    void startHandler();
    void replayHandler();
    void nextHandler();
    void bHandler();
    void buyHandler();
    void yesHandler();
    void noHandler();
    void plus();
    void minus();

protected:
    void onTimelineAttached() override;

private:
    void onClick(std::string_view button, void (GamePanel::*fn)());
    void onPress(std::string_view button, void (GamePanel::*fn)());
    void setText(std::string_view field, const std::string& text);
    void showShop();
    void startIntro();
    GameRoot* root() const { return findRoot(this); }
    int _price = 0;
    int _bonusBefore = 0;
};

class TimeShopStepper : public rt::MovieClip {
protected:
    void onTimelineAttached() override;
};

// Rests at frame 1; from frame 2 it runs to frame 170 and waits with its play button.
class LevelIntro : public rt::MovieClip {
public:
    static constexpr int SHOW_FROM = 2, WAIT = 170;

protected:
    void onTimelineAttached() override;
};

class ResumeClip : public GameButton {
protected:
    void onTimelineAttached() override;
};

}  // namespace game
