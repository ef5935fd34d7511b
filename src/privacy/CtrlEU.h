#pragma once
#include <map>
#include <memory>
#include <optional>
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
    rt::Value getNestedObj(rt::PropertyHost* target, const std::string& path);
    void popupXY(int x, double y);
    // Ends the flow: the pass stops, the popup goes, the cover goes.
    void dispose();
    // For a flow that cannot go on: the popup layer closes and the consent step ends as on a
    // return to the game. Values recorded so far stay; only empty ones take the fallback's.
    void stopFlow(const std::string& cause);
    // The current popup holds something a child can press that runs a script, or a tick script.
    bool hasWayOn() const;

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
    // The values of this run came from no answer of the family (the fallback, or a flow that had
    // to be stopped): whatever they say, ads and the promotion client treat the player as a child.
    bool noAnswer() const { return _noAnswer; }
    void setNoAnswer(bool v) { _noAnswer = v; }

private:
    CtrlEU() = default;
    void build(bool loadStore);
    void parseHead(const std::string& text);
    void stretch();
    void removeCurrentPopup();
    void makeElement(const std::string& name, const std::string& body);
    void startTickPass();
    void stopTickPass();
    void tickPass();
    void returnToGame();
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
};

// The type prefix of a consent value's name: the text before the first "_", or none.
std::optional<std::string> valuePrefix(std::string_view name);

}  // namespace privacy
