#pragma once
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/MovieClip.h"
#include "runtime/Value.h"

namespace privacy {

class KelPopup;

// The popup controller: parses a popup description, shows its popups, runs the command language
// and keeps the consent values.
class CtrlEU : public rt::MovieClip {
public:
    static constexpr const char* SAVE_NAME = "kelEU";
    static const std::string BUILTIN_DEFAULT;
    // Guards scripts that would start themselves again without end (a popup whose start
    // script shows the same popup): deeper runs fail like any malformed script.
    static constexpr int MAX_SCRIPT_DEPTH = 64;
    // The popup the consent-settings button opens.
    static constexpr const char* CONSENT_POPUP = "popup_parents_flag";

    // The new controller becomes INS.
    static std::shared_ptr<CtrlEU> create(bool loadStore = true);
    static std::shared_ptr<CtrlEU> INS();
    static void resetINS();

    ~CtrlEU() override;

    rt::MovieClipPtr btnMainPrivacy;
    rt::MovieClipPtr btnMainConsent;
    std::shared_ptr<KelPopup> curPopUp;
    std::string defaultSettingsData = BUILTIN_DEFAULT;
    double aspectStageWH = 1;
    std::map<std::string, rt::Value> dicVal;

    bool isDynamic() const override { return false; }
    const rt::PropTable& properties() const override;
    std::string className() const override { return "CtrlEU"; }

    // --- parser
    // Applies a whole description. An entry point: failures of the language end here.
    void parse(const std::string& text);
    static std::vector<std::string> parseObj(std::string_view text);
    static std::vector<std::string> parsePrm(std::string_view text);
    // Shows a popup of the table; fails on a missing popup or a bad element.
    void makePopup(const std::string& name);
    void setNestedObj(rt::PropertyHost* target, const std::string& path, const rt::Value& value);
    // As setNestedObj, but a plain name the target lacks answers false instead of throwing.
    bool trySetNestedObj(rt::PropertyHost* target, const std::string& path, const rt::Value& value);
    rt::Value getNestedObj(rt::PropertyHost* target, const std::string& path);
    void popupXY(int x, double y);
    // Ends the flow: the pass stops, the popup goes, the cover goes.
    void dispose();
    // For a flow that cannot go on: the popup layer closes and the consent step ends as a run
    // without an answer. The values go back to what the last real answer recorded (an earlier
    // launch's, as a rule), empty ones take the child's, an age under 13 typed in this run makes
    // them the child's; `int_agree` is never set, so the family is asked again next launch.
    void stopFlow(const std::string& cause);
    // Applies a description whose values are no answer of the family (the fallback): its return
    // to the game leaves noAnswer() set.
    void parseWithoutAnswer(const std::string& text);
    // The current popup holds a tick script, or an element with a press script that a finger can
    // reach: visible, on the screen, at least MIN_FINGER across, and found by the hit test.
    bool hasWayOn() const;
    static constexpr double MIN_FINGER = 16;
    // A flow that shows more popups than this within FLASH_WINDOW_MS without a touch is flashing.
    static constexpr int MAX_SWITCHES = 3;
    static constexpr double FLASH_WINDOW_MS = 1000;
    // The values of a child under 13, which a run without an answer falls back to.
    static const std::vector<std::pair<std::string, rt::Value>>& childValues();

    // --- command language
    void parseCmdList(const std::string& text);
    void gotoPopup(const std::string& name);

    // --- consent values
    rt::Value getVal(const std::string& name) const;
    void setVal(const std::string& name, const rt::Value& value);
    void save();
    void load();
    void makeCallbackToServer(bool checkCallBackVar = true);

    // --- state
    bool parsed() const { return _parsed; }
    bool tickPassRunning() const { return _efInited; }
    // A popup flow is open: the cover lies behind the popup container.
    bool flowOpen() const;
    // How many times the flow has returned to the game.
    int returnsToGame() const { return _returns; }
    const std::optional<std::vector<std::string>>& popupTable() const { return _dicPpGroupZip; }
    std::shared_ptr<rt::DisplayObject> element(const std::string& name) const;
    const std::map<std::string, std::shared_ptr<rt::DisplayObject>>& registry() const { return _dicElements; }
    rt::MovieClipPtr bgShadow() const { return _bgShadow; }
    // The popup last asked for, whether it was found and built or not; empty before the first.
    const std::string& popupName() const { return _popupName; }
    // Every popup built in this run, also those a script left at once.
    const std::set<std::string>& popupsMade() const { return _made; }
    // The values of this run came from no answer of the family (the fallback, or a flow that had
    // to be stopped): whatever they say, ads and the promotion client treat the player as a child.
    bool noAnswer() const { return _noAnswer; }
    void setNoAnswer(bool v) { _noAnswer = v; }

private:
    CtrlEU() = default;
    void build(bool loadStore);
    void stretch();
    void removeCurrentPopup();
    void makeElement(const std::string& name, const std::string& body);
    void startTickPass();
    void stopTickPass();
    void tickPass();
    // Some registered element has a tick script.
    bool anyTickScript();
    // A recovery closes the layer even when the step has already ended in this run.
    void returnToGame(bool recovery = false);
    void noteShown();
    void showPolicy();
    // Marks the outermost run from an entry point (a parse, a press, a tick pass, the consent
    // button, a direct call): its work is counted against one budget, and when it ends a flow
    // whose popup could not be built is stopped.
    struct Entry {
        explicit Entry(CtrlEU& c);
        ~Entry();
        bool outer() const { return _outer; }
        CtrlEU& c;
        std::shared_ptr<rt::DisplayObject> keep;
        bool _outer;
    };
    friend struct Entry;
    // Counts work of the current run; fails once the run has used up its budget.
    void charge(size_t units);
    void popupFailed(const std::string& cause);
    void checkBroken();
    void pressConsentButton();

    // Statements
    void parseCmd(const std::string& text);
    void runAssignment(const std::string& text);
    bool evaluate(const std::string& cond);
    rt::Value operandValue(const std::string& word);
    std::vector<std::string> splitPieces(const std::string& text);

    rt::MovieClipPtr _bgShadow;
    std::optional<std::vector<std::string>> _dicPpGroupZip;
    bool _parsed = false;
    bool _efInited = false;
    std::string _saveName = SAVE_NAME;
    std::map<std::string, std::shared_ptr<rt::DisplayObject>> _dicElements;
    rt::ListenerHandle _tickHandle;
    int _returns = 0;
    bool _noAnswer = false;
    int _depth = 0;
    std::string _popupName;
    int _entries = 0;
    uint64_t _work = 0;
    // Ends of the flow so far: a build that sees it change stops adding its popup.
    uint64_t _flowEnds = 0;
    std::string _curName;
    // Why a popup of the current run could not be built; empty when all went well.
    std::string _broken;
    // The values of the last real answer (as loaded, or at a return to the game that was no
    // recovery): what a recovery goes back to.
    std::map<std::string, rt::Value> _recorded;
    // A return to the game ends the consent step only once per opening of the flow and per run
    // from an entry point: a second listener of one press or a second goto finds it ended.
    bool _mayReturn = false;
    bool _returnedInEntry = false;
    bool _pinNoAnswer = false;
    // Parameters of elements being set: a missing popup there costs only that parameter.
    int _inElementParam = 0;
    // Popups shown since the last touch, for the flashing guard.
    uint64_t _popupGen = 0, _shownGen = 0;
    bool _shownOne = false;
    bool _touched = false;
    std::deque<double> _switches;
    std::set<std::string> _made;
    // Counts changes of _dicElements.
    uint64_t _registryVersion = 0;
    struct ScriptsSeen {
        bool valid = false, any = false;
        uint64_t registry = 0, scripts = 0;
    } _scriptsSeen;
    // hasWayOn's last answer: it stands while the popup's branch has not changed, the popup stands
    // where it stood and the stage keeps its size.
    struct WayOnSeen {
        bool valid = false, answer = false;
        uint64_t mark = 0;
        const rt::DisplayObject* popup = nullptr;
        const rt::Stage* stage = nullptr;
        rt::Matrix place;
        double stageWidth = 0, stageHeight = 0;
    };
    mutable WayOnSeen _wayOnSeen;
};

// The type prefix of a consent value's name: the text before the first "_", or none.
std::optional<std::string> valuePrefix(std::string_view name);

}  // namespace privacy
