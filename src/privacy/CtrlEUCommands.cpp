// The command language of the popup descriptions.
#include <cmath>

#include "runtime/Log.h"
#include "privacy/CtrlEU.h"
#include "privacy/Limits.h"
#include "privacy/PopupError.h"

namespace privacy {

namespace {

// Runs scripts of assignments and bracketed conditional blocks against the controller's values and
// the registered elements. parseCmdList cuts a text into pieces and calls itself on them until a
// single statement is left, which parseCmd runs as a condition with a block or as an assignment; a
// block goes back to parseCmdList. Operands on either side are resolved by operandValue. Malformed
// text throws PopupError through all these levels, so statements already run keep their effect and
// the rest are dropped.
bool isWordSeparator(char c) { return c == ' ' || c == '\t' || c == ';'; }

// Index of the bracket closing the one at `open`, nesting counted; npos when it never closes.
size_t matching(const std::string& t, size_t open, char o, char c) {
    int depth = 0;
    for (size_t i = open; i < t.size(); ++i) {
        if (t[i] == o) ++depth;
        else if (t[i] == c && --depth == 0) return i;
    }
    return std::string::npos;
}

std::string wordBefore(const std::string& t, size_t pos) {
    size_t e = pos;
    while (e > 0 && isWordSeparator(t[e - 1])) --e;
    size_t b = e;
    while (b > 0 && !isWordSeparator(t[b - 1])) --b;
    return t.substr(b, e - b);
}

// Without a word after pos the result is the whole text, not an empty string, so a caller cannot
// detect a missing operand by testing for empty.
std::string wordAfter(const std::string& t, size_t pos) {
    size_t b = std::min(pos, t.size());
    while (b < t.size() && isWordSeparator(t[b])) ++b;
    size_t e = b;
    while (e < t.size() && !isWordSeparator(t[e])) ++e;
    if (e == b) return t;
    return t.substr(b, e - b);
}

bool startsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

struct DepthGuard {
    int& d;
    explicit DepthGuard(int& depth) : d(depth) {
        if (++d > CtrlEU::MAX_SCRIPT_DEPTH) {
            // The destructor does not run when the constructor throws, so the count is taken back
            // here; otherwise each refused run would use up a level for good.
            --d;
            throw PopupError("scripts nested too deeply");
        }
    }
    ~DepthGuard() { --d; }
};

}  // namespace

// A piece ends with its ";" or with the character after its closing "]", so "if (a > 1)
// [b=2;c=3;];d=4;" gives two pieces and the block's own semicolons do not cut it. Text after the
// last terminator yields no piece.
std::vector<std::string> CtrlEU::splitPieces(const std::string& text) {
    std::vector<std::string> pieces;
    size_t start = 0, i = 0, n = text.size();
    while (i < n) {
        char c = text[i];
        if (c == '[') {
            size_t open = text.find('[', start);
            size_t close = matching(text, open, '[', ']');
            if (close == std::string::npos) throw PopupError("unclosed [ in a command list");
            pieces.push_back(text.substr(start, close + 2 - start));
            start = close + 2;
            i = start + 1;
        } else if (c == ';') {
            pieces.push_back(text.substr(start, i + 1 - start));
            start = i + 1;
            i = start + 1;
        } else {
            ++i;
        }
    }
    return pieces;
}

void CtrlEU::parseCmdList(const std::string& text) {
    DepthGuard guard(_depth);
    Entry entry(*this);
    // Nested calls pay again for their part of the text: "a=1;b=2;" costs 9 for the list and 5 for
    // each statement, 19 in all. The extra 1 makes even an empty script count.
    charge(1 + text.size());
    auto pieces = splitPieces(text);
    if (pieces.empty()) return;
    if (pieces.size() == 1) {
        parseCmd(text);
        return;
    }
    for (auto& p : pieces) parseCmdList(p);
}

void CtrlEU::parseCmd(const std::string& text) {
    if (text.empty()) return;
    size_t open = text.find('[');
    size_t close = open == std::string::npos ? std::string::npos : matching(text, open, '[', ']');
    if (close == std::string::npos || close == open + 1) {
        runAssignment(text);
        return;
    }
    std::string block = text.substr(open + 1, close - open - 1);
    if (text.find("if") != std::string::npos) {
        size_t lp = text.find('(');
        size_t rp = lp == std::string::npos ? std::string::npos : matching(text, lp, '(', ')');
        if (rp == std::string::npos) throw PopupError("conditional without a condition");
        if (evaluate(text.substr(lp + 1, rp - lp - 1))) parseCmdList(block);
        return;
    }
    // A block without "if" is no defined form: its first assignment runs as the statement, and
    // the statement must still carry a condition.
    runAssignment(block);
    if (text.find('(') == std::string::npos) throw PopupError("block without a condition");
}

bool CtrlEU::evaluate(const std::string& cond) {
    // Two-character operators must stay ahead of the single ones: if ">" were tried first, "age >=
    // 13" would match it and take "=" as the right operand. Only one comparison is evaluated per
    // condition, and one without an operator is false.
    static const char* ops[] = {"==", "!=", ">=", "<=", ">", "<"};
    for (const char* op : ops) {
        size_t pos = cond.find(op);
        if (pos == std::string::npos) continue;
        std::string o = op;
        rt::Value l = operandValue(wordBefore(cond, pos));
        rt::Value r = operandValue(wordAfter(cond, pos + o.size()));
        // An absent value takes part as the text "null", so two absent values are equal and
        // str_null matches an absent one.
        if (l.isNone()) l = rt::Value("null");
        if (r.isNone()) r = rt::Value("null");
        if (o == "==") return l.toText() == r.toText();
        if (o == "!=") return l.toText() != r.toText();
        double a = l.toNumber(), b = r.toNumber();
        if (std::isnan(a) || std::isnan(b)) return false;
        if (o == ">=") return a >= b;
        if (o == "<=") return a <= b;
        if (o == ">") return a > b;
        return a < b;
    }
    return false;
}

rt::Value CtrlEU::operandValue(const std::string& word) {
    if (word == "true") return rt::Value(true);
    if (word == "false") return rt::Value(false);
    // Numbers are recognised before the split at the dot, or "0.5" would be read as the path "5"
    // of an element "0".
    if (!word.empty() && ((word[0] >= '0' && word[0] <= '9') || word[0] == '.'))
        return rt::Value(rt::textToNumber(word));
    if (startsWith(word, "str_")) return rt::Value(word.substr(4));
    // The added ";" makes the stored text a complete statement, since splitPieces needs a
    // terminator: cmd_goto=game becomes "goto=game;".
    if (startsWith(word, "cmd_")) return rt::Value(word.substr(4) + ";");
    size_t dot = word.find('.');
    std::string elName = dot == std::string::npos ? std::string() : word.substr(0, dot);
    std::string path = dot == std::string::npos ? word : word.substr(dot + 1);
    if (dot != std::string::npos) {
        if (auto el = element(elName)) return getNestedObj(el.get(), path);
    }
    // When no element has the name before the dot, that part is dropped and the rest names a
    // consent value; runAssignment resolves its targets the same way.
    return getVal(path);
}

void CtrlEU::runAssignment(const std::string& text) {
    // The first "=" divides target from operand, so an operand may hold further ones, as in
    // "x=cmd_goto=game;". Even save needs an "=" to be recognised, though its operand is ignored.
    size_t eq = text.find('=');
    if (eq == std::string::npos) return;
    std::string target = wordBefore(text, eq);
    std::string operand = wordAfter(text, eq + 1);
    if (target == "save") {
        save();
        return;
    }
    if (target == "goto") {
        gotoPopup(operand);
        return;
    }
    if (target == "tr") {
        rt::log("\t" + operand + " = " + operandValue(operand).toText());
        return;
    }
    if (target == "btnMainConsent") {
        // The operand is read as a literal number here, not looked up as a name, and the clamped
        // result goes to both the button and the stored value so that the two agree.
        double scale = limits::clampNumber(rt::textToNumber(operand), -limits::MAX_SCALE, limits::MAX_SCALE);
        btnMainConsent->scaleX = scale;
        dicVal["int_btn_consent"] = rt::Value(scale);
        return;
    }
    size_t dot = target.find('.');
    std::string elName = dot == std::string::npos ? std::string() : target.substr(0, dot);
    std::string path = dot == std::string::npos ? target : target.substr(dot + 1);
    rt::Value v = operandValue(operand);
    // The shared pointer keeps the element alive during the set, even if that drops it from the
    // registry.
    std::shared_ptr<rt::DisplayObject> el = dot == std::string::npos ? nullptr : element(elName);
    if (el) setNestedObj(el.get(), path, v);
    else setVal(path, v);
}

// "game" and "privacy" are reserved: a popup of the table with either name cannot be reached
// through goto.
void CtrlEU::gotoPopup(const std::string& name) {
    if (name == "game") returnToGame();
    else if (name == "privacy") showPolicy();
    else makePopup(name);
}

}  // namespace privacy
