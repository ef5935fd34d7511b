/*
 * Indexes a popup description and lists the faults that show without running it. describe() cuts
 * the text at the first "popup_group": the part before it is read as quoted pairs, the part after
 * it as nested objects, first the group, then popups, then elements. Command lists found in those
 * pairs are collected as scripts, which are then searched for unclosed blocks, missing popups,
 * element paths they read and numbers they compare with. The span helpers give absolute offsets,
 * so lineCol() can place a finding made at any depth; an index within a script needs the script's
 * offset added first.
 */
#include "Description.h"

#include <algorithm>
#include <cmath>

#include "privacy/CtrlEU.h"
#include "privacy/KeyTracker.h"
#include "privacy/elements/ElementFactory.h"
#include "runtime/Value.h"

namespace check {

namespace {

bool isWordSeparator(char c) { return c == ' ' || c == '\t' || c == ';'; }
// For reading words out of statements in place: brackets and parentheses end words too, as the
// interpreter never sees them inside the statement it runs.
bool isScanSeparator(char c) { return isWordSeparator(c) || c == '[' || c == ']' || c == '(' || c == ')'; }

// The key the controller's scanners find for a mark after the last character `keys` has seen,
// and where it starts (`fallback` when there is none).
std::string keyOf(const privacy::KeyTracker& keys, const std::string& t, size_t fallback, size_t& at) {
    std::string k = keys.key(t);
    at = k.empty() ? fallback : keys.start();
    return k;
}

// The body of an object is t[open + 1, close), the range that describe() hands to objectSpans() or
// paramSpans() to go one level deeper.
struct Span {
    std::string name;
    size_t nameOffset, open, close;  // absolute
};

// Top-level objects of t[lo, hi), by the object scanner's rule.
std::vector<Span> objectSpans(const std::string& t, size_t lo, size_t hi) {
    std::vector<Span> out;
    int depth = 0;
    privacy::KeyTracker keys(lo);
    Span s;
    // Braces are counted wherever they stand, in quoted values too. In "a:{b:{}}" the depth goes
    // 1, 2, 1, 0, so there is one span, a, and b is found only by a second call on its body. An
    // object still open at hi is never added.
    for (size_t i = lo; i < hi; ++i) {
        if (t[i] == '{') {
            if (depth == 0) {
                s.open = i;
                s.name = keyOf(keys, t, i, s.nameOffset);
            }
            ++depth;
        } else if (t[i] == '}' && depth > 0 && --depth == 0) {
            // Reached only when the depth falls back to 0. A '}' at depth 0 fails the test before
            // the decrement, so stray ones cannot push the count below zero.
            s.close = i;
            out.push_back(s);
        }
        // Fed last, so that at a '{' the tracker knows only the characters before it, which is
        // where the key stands.
        keys.see(i, t[i]);
    }
    return out;
}

// Quoted pairs of t[lo, hi), by the quoted-pair scanner's rule.
std::vector<Param> paramSpans(const std::string& t, size_t lo, size_t hi) {
    std::vector<Param> out;
    bool open = false;
    privacy::KeyTracker keys(lo);
    Param p;
    // Each quote flips between inside and outside; nothing escapes one. In "k:'v'" the quote at 2
    // sets valueOffset to 3 and the one at 4 closes the value, so substr(3, 1) gives "v". A value
    // still open at hi is not added; lastOpenQuote() finds it.
    for (size_t i = lo; i < hi; ++i) {
        char c = t[i];
        if (c == '\'') {
            if (!open) {
                open = true;
                p.key = keyOf(keys, t, i, p.keyOffset);
                p.valueOffset = i + 1;
            } else {
                open = false;
                p.value = t.substr(p.valueOffset, i - p.valueOffset);
                out.push_back(p);
            }
        }
        keys.see(i, c);
    }
    return out;
}

// With an odd number of quotes in the range this gives the last one, which opened a value; with an
// even number, npos. It pairs quotes as paramSpans() does, so both agree on which value was
// dropped.
size_t lastOpenQuote(const std::string& t, size_t lo, size_t hi) {
    bool open = false;
    size_t q = std::string::npos;
    for (size_t i = lo; i < hi; ++i)
        if (t[i] == '\'') {
            open = !open;
            if (open) q = i;
        }
    return open ? q : std::string::npos;
}

bool startsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// An empty word counts as a literal, so a side of a comparison or assignment that holds nothing is
// not recorded as a read. Numbers are known by their first character alone, a digit or a ".".
bool isLiteral(const std::string& w) {
    if (w.empty() || w == "true" || w == "false" || w == "null") return true;
    if ((w[0] >= '0' && w[0] <= '9') || w[0] == '.') return true;
    return startsWith(w, "str_") || startsWith(w, "cmd_");
}

bool isBuiltin(const std::string& w) { return w == "save" || w == "goto" || w == "tr" || w == "btnMainConsent"; }

// Steps back from pos over separators, then over the word. For "int_age = 5" and the "=" at 8, e
// stops at 7 and b at 0, which gives "int_age" with start 0. Without a word there the result is
// empty.
std::string scanWordBefore(const std::string& t, size_t pos, size_t& start) {
    size_t e = pos;
    while (e > 0 && isScanSeparator(t[e - 1])) --e;
    size_t b = e;
    while (b > 0 && !isScanSeparator(t[b - 1])) --b;
    start = b;
    return t.substr(b, e - b);
}

std::string scanWordAfter(const std::string& t, size_t pos, size_t& start) {
    size_t b = std::min(pos, t.size());
    while (b < t.size() && isScanSeparator(t[b])) ++b;
    size_t e = b;
    while (e < t.size() && !isScanSeparator(t[e])) ++e;
    start = b;
    return t.substr(b, e - b);
}

bool isOpChar(char c) { return c == '=' || c == '!' || c == '<' || c == '>'; }

// Where each "[" closes, nesting counted; npos for one that never does.
size_t matching(const std::string& t, size_t open) {
    // Expects t[open] to be a "[", so the depth is 1 before any "]" is met. For "[a[b]c]" from 0
    // the depth goes 1, 2, 1, 0 and the result is 6.
    int depth = 0;
    for (size_t i = open; i < t.size(); ++i) {
        if (t[i] == '[') ++depth;
        else if (t[i] == ']' && --depth == 0) return i;
    }
    return std::string::npos;
}

// A value or a name is an element path when it has a "." after an element name.
bool isElementPath(const std::string& w, const std::set<std::string>& elements) {
    size_t dot = w.find('.');
    return dot != std::string::npos && (elements.count(w.substr(0, dot)) || w.substr(0, dot) == "this");
}

std::string consentName(const std::string& w) {
    size_t dot = w.find('.');
    return dot == std::string::npos ? w : w.substr(dot + 1);
}

// How deep the interpreter's runs of command lists go for this list when every block runs: one
// run per list, one more for each piece of a list of several.
int runDepth(const std::string& text);

}  // namespace

namespace {

// Looks at the first "[" block of one statement and returns the runs its content takes. No block,
// an empty or unclosed one, or a statement without "if" adds nothing.
int statementDepth(const std::string& stmt) {
    size_t open = stmt.find('[');
    if (open == std::string::npos) return 0;
    size_t close = matching(stmt, open);
    if (close == std::string::npos || close == open + 1 || stmt.find("if") == std::string::npos) return 0;
    return runDepth(stmt.substr(open + 1, close - open - 1));
}

// Worked on "if(a==1)[b=1;c=2;];": this is one piece, so 1 plus the depth of "b=1;c=2;", which has
// two pieces of depth 1 and so takes 2; the result is 3. Each step down works on a shorter text,
// so the recursion ends.
int runDepth(const std::string& text) {
    auto pieces = statementsOf(text);
    if (pieces.size() <= 1) return 1 + (pieces.empty() ? 0 : statementDepth(text));
    int deepest = 0;
    for (auto& [p, at] : pieces) deepest = std::max(deepest, runDepth(p));
    return 1 + deepest;
}

}  // namespace

const Element* Popup::element(const std::string& n) const {
    const Element* found = nullptr;
    for (auto& e : elements)
        if (e.name == n) found = &e;  // the later one takes the name over
    return found;
}

const Popup* Description::popup(const std::string& n) const {
    for (auto& p : popups)
        if (p.name == n) return &p;
    return nullptr;
}

// Counts bytes, so a UTF-8 letter of two bytes moves the column by two. In "ab\ncd" offset 3 gives
// 2:1; the line break itself still belongs to the line it ends. An offset past the end gives the
// place after the last byte.
std::pair<int, int> Description::lineCol(size_t offset) const {
    int line = 1, col = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') ++line, col = 1;
        else ++col;
    }
    return {line, col};
}

size_t Description::offsetIn(const Script& s, const std::string& needle, size_t from) const {
    size_t i = s.text.find(needle, from);
    return i == std::string::npos ? s.offset : s.offset + i;
}

const Script* Description::script(const std::string& popup, const std::string& element, const std::string& where) const {
    const Script* found = nullptr;
    for (auto& s : scripts)
        if (s.popup == popup && s.element == element && s.where == where) found = &s;
    return found;
}

std::vector<std::pair<std::string, size_t>> statementsOf(const std::string& text) {
    std::vector<std::pair<std::string, size_t>> out;
    // A statement runs to its ";" or, when a "[" comes first, to the character after the matching
    // "]", taken to be its ";". Thus "if(a==1)[b=1;];c=2;" splits into "if(a==1)[b=1;];" at 0 and
    // "c=2;" at 15. Text after the last statement that has no ";" is left out.
    size_t start = 0, i = 0, n = text.size();
    while (i < n) {
        if (text[i] == '[') {
            // Searched from start, not from i: after a cut i begins one past start, so a "[" at
            // start itself is first noticed here.
            size_t open = text.find('[', start);
            size_t close = matching(text, open);
            if (close == std::string::npos) break;
            out.push_back({text.substr(start, close + 2 - start), start});
            start = close + 2;
            i = start + 1;
        } else if (text[i] == ';') {
            out.push_back({text.substr(start, i + 1 - start), start});
            start = i + 1;
            i = start + 1;
        } else {
            ++i;
        }
    }
    return out;
}

std::vector<std::pair<std::string, size_t>> valueReads(const std::string& s, const std::set<std::string>& elements) {
    std::vector<std::pair<std::string, size_t>> out;
    // Lets through only words that name a consent value. The index is that of the whole word,
    // including any part before the "." that consentName() cuts off.
    auto add = [&](const std::string& w, size_t at) {
        if (isLiteral(w) || isBuiltin(w) || isElementPath(w, elements)) return;
        std::string n = consentName(w);
        if (!n.empty()) out.push_back({n, at});
    };
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '(') {
            size_t close = s.find(')', i);
            if (close == std::string::npos) break;
            std::string cond = s.substr(i + 1, close - i - 1);
            // Two-character operators come first. With ">" tried before ">=", "int_age>=18" would
            // be cut one character early and yield the right-hand word "=18", which isLiteral()
            // does not take for a number.
            static const char* ops[] = {"==", "!=", ">=", "<=", ">", "<"};
            for (const char* op : ops) {
                size_t p = cond.find(op);
                if (p == std::string::npos) continue;
                size_t lb, rb;
                std::string l = scanWordBefore(cond, p, lb);
                std::string r = scanWordAfter(cond, p + std::string(op).size(), rb);
                // Comparing with null asks on purpose whether a value was set yet.
                bool askSet = (std::string(op) == "==" || std::string(op) == "!=") && (l == "null" || r == "null");
                if (!askSet) {
                    add(l, i + 1 + lb);
                    add(r, i + 1 + rb);
                }
                break;
            }
            // Jumping to the ")" keeps any "=" within the condition from being read as an
            // assignment.
            i = close;
        } else if (s[i] == '=' && (i == 0 || !isOpChar(s[i - 1])) && (i + 1 >= s.size() || s[i + 1] != '=')) {
            size_t b;
            std::string target = scanWordBefore(s, i, b);
            // What follows "goto=", for instance, names a popup, so the operand of a built-in word
            // is not taken as a value read.
            if (isBuiltin(target)) continue;
            std::string operand = scanWordAfter(s, i + 1, b);
            add(operand, b);
        }
    }
    return out;
}

std::vector<std::pair<std::string, size_t>> valueWrites(const std::string& s, const std::set<std::string>& elements) {
    std::vector<std::pair<std::string, size_t>> out;
    // Uses the same test for a lone "=" as valueReads() but keeps the word on its left. With an
    // element named box, "box.alpha=0;int_age=5;" gives only int_age, at 12.
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '(') {
            size_t close = s.find(')', i);
            if (close == std::string::npos) break;
            i = close;
        } else if (s[i] == '=' && (i == 0 || !isOpChar(s[i - 1])) && (i + 1 >= s.size() || s[i + 1] != '=')) {
            size_t b;
            std::string target = scanWordBefore(s, i, b);
            if (target.empty() || isBuiltin(target) || isElementPath(target, elements)) continue;
            out.push_back({consentName(target), b});
        }
    }
    return out;
}

Description describe(const std::string& text) {
    Description d;
    // Stored first, since lineCol() reads it while messages are being put together further down.
    d.text = text;
    auto find = [&](Severity sev, const std::string& kind, size_t off, const std::string& msg) {
        d.findings.push_back({sev, kind, off, true, msg});
    };

    if (text.size() > privacy::limits::MAX_DESCRIPTION_BYTES)
        d.findings.push_back({Severity::Error, "too-large", 0, false,
                              "the description has " + std::to_string(text.size()) + " bytes, above the app's limit of " +
                                  std::to_string(privacy::limits::MAX_DESCRIPTION_BYTES) +
                                  ": the app refuses it like a failed request and applies its fallback"});

    size_t g = text.find("popup_group");
    size_t headEnd = g == std::string::npos ? text.size() : g;

    // --- the head
    d.head = paramSpans(text, 0, headEnd);
    if (size_t q = lastOpenQuote(text, 0, headEnd); q != std::string::npos)
        find(Severity::Error, "unclosed-quote", q, "the head's value opened here is never closed: it is dropped");

    // --- brackets over the whole text, as the object scanner counts them
    {
        // A stack of the braces still open. At the end its bottom is the earliest one never
        // closed: "{{}" leaves the one at 0, whichever of the two the writer forgot to close.
        std::vector<size_t> open;
        for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '{') open.push_back(i);
            else if (text[i] == '}') {
                if (open.empty()) find(Severity::Error, "extra-bracket", i, "'}' without a '{': it is ignored");
                else open.pop_back();
            }
        }
        if (!open.empty()) {
            size_t at = open.front();
            privacy::KeyTracker keys;
            for (size_t i = 0; i < at; ++i) keys.see(i, text[i]);
            size_t ks;
            std::string name = keyOf(keys, text, at, ks);
            find(Severity::Error, "unclosed-bracket", at,
                 "'{' of " + (name.empty() ? std::string("an object") : name) +
                     " is never closed: the scanner drops everything from here on");
        }
    }

    // --- popups and elements
    if (g != std::string::npos) {
        // If a brace inside the group is never closed, the group itself does not come back to
        // depth 0, groups is empty and no popup is indexed; the unclosed-bracket finding above
        // speaks for that case. Only the first object found is used as the group.
        auto groups = objectSpans(text, g, text.size());
        if (!groups.empty()) {
            auto popups = objectSpans(text, groups[0].open + 1, groups[0].close);
            // A cross-check against the controller's own parser, read here as a flat list with two
            // entries per object, the name first. A mismatch puts the positions in doubt, so it is
            // reported as a note.
            auto check = privacy::CtrlEU::parseObj(std::string_view(text).substr(groups[0].open + 1,
                                                                                 groups[0].close - groups[0].open - 1));
            bool same = check.size() == popups.size() * 2;
            for (size_t i = 0; same && i < popups.size(); ++i) same = check[2 * i] == popups[i].name;
            if (!same) find(Severity::Note, "index", 0, "positions may be off: the popup table reads differently");
            if (popups.empty())
                find(Severity::Error, "empty-group", groups[0].nameOffset,
                     "the popup group holds no popup: the app shows nothing and ends the flow without an answer");
            // Holds the offset of the first popup of each name. A repeat does not replace it but
            // is still indexed below, so its elements and scripts are checked as well.
            std::map<std::string, size_t> popupSeen;
            for (auto& ps : popups) {
                if (auto it = popupSeen.find(ps.name); it != popupSeen.end()) {
                    auto [l, c] = d.lineCol(it->second);
                    find(Severity::Error, "duplicate-popup", ps.nameOffset,
                         "a second popup " + ps.name + " (the first at " + std::to_string(l) + ":" + std::to_string(c) +
                             "): every goto=" + ps.name + " shows the first, this one is never shown");
                } else {
                    popupSeen[ps.name] = ps.nameOffset;
                }
                Popup p;
                p.name = ps.name;
                p.nameOffset = ps.nameOffset;
                auto elems = objectSpans(text, ps.open + 1, ps.close);
                std::map<std::string, size_t> seen;
                for (auto& es : elems) {
                    Element e;
                    e.name = es.name;
                    e.nameOffset = es.nameOffset;
                    e.params = paramSpans(text, es.open + 1, es.close);
                    if (auto q = lastOpenQuote(text, es.open + 1, es.close); q != std::string::npos)
                        find(Severity::Error, "unclosed-quote", q,
                             "the value opened here in " + e.name + " is never closed: it is dropped");
                    if (text.find('{', es.open + 1) < es.close)
                        find(Severity::Error, "nested-object", text.find('{', es.open + 1),
                             "an object inside the element " + e.name + " (popup " + p.name +
                                 "): a '}' is missing before it, or braces stand in a value");
                    auto prefix = privacy::valuePrefix(e.name);
                    if (!prefix || !privacy::ElementFactory::instance().knows(*prefix))
                        find(Severity::Error, "unknown-prefix", e.nameOffset,
                             "no element class for the prefix '" + (prefix ? *prefix : e.name) + "' of " + e.name +
                                 " (popup " + p.name + "): building the popup stops here");
                    if (auto it = seen.find(e.name); it != seen.end()) {
                        auto [l, c] = d.lineCol(it->second);
                        find(Severity::Warning, "duplicate-element", e.nameOffset,
                             "a second element " + e.name + " in popup " + p.name + " (the first at " +
                                 std::to_string(l) + ":" + std::to_string(c) + "): scripts reach only this one");
                    }
                    seen[e.name] = e.nameOffset;
                    p.elements.push_back(std::move(e));
                }
                d.popups.push_back(std::move(p));
            }
        }
    }

    // --- keys without a quoted value (outside quotes, a ":" not followed by a quote or an object)
    auto keysWithoutValue = [&](size_t lo, size_t hi, bool objectsAllowed) {
        bool inQuote = false;
        privacy::KeyTracker keys(lo);
        for (size_t i = lo; i < hi; ++i) {
            char c = text[i];
            // Fed before the lookup, unlike in the span functions: the mark that key() works for
            // stands after the ":", so the ":" itself must have been seen.
            keys.see(i, c);
            if (c == '\'') inQuote = !inQuote;
            if (inQuote || c != ':') continue;
            // Spaces, tabs and further ":" may stand before the quote. A line break ends the
            // search, and the key is then reported.
            size_t j = i + 1;
            while (j < hi && (text[j] == ' ' || text[j] == '\t' || text[j] == ':')) ++j;
            if (text[i + 1] == ':') continue;  // the left-most ":" of a run is the key's end
            if (j < hi && (text[j] == '\'' || (objectsAllowed && text[j] == '{'))) continue;
            size_t ks;
            std::string key = keyOf(keys, text, i, ks);
            find(Severity::Error, "key-without-value", ks,
                 "the key " + key + " has no quoted value: the scanner skips it");
        }
    };
    keysWithoutValue(0, headEnd, false);
    if (g != std::string::npos) {
        auto groups = objectSpans(text, g, text.size());
        if (!groups.empty())
            for (auto& ps : objectSpans(text, groups[0].open + 1, groups[0].close))
                for (auto& es : objectSpans(text, ps.open + 1, ps.close)) keysWithoutValue(es.open + 1, es.close, false);
    }

    // --- scripts
    for (auto& p : d.head)
        if (p.key == "onStart") d.scripts.push_back({p.value, p.valueOffset, "", "", "onStart"});
    for (auto& p : d.popups)
        for (auto& e : p.elements)
            for (auto& prm : e.params) {
                if (prm.key == "onStart" || prm.key == "onPress" || prm.key == "onEf")
                    d.scripts.push_back({prm.value, prm.valueOffset, p.name, e.name, prm.key});
                size_t l = prm.value.find("<a");
                size_t op = prm.value.find("onPress=[");
                if (prm.key == "text" && l != std::string::npos && op != std::string::npos) {
                    size_t b = op + 9, close = prm.value.find(']', b);
                    if (close != std::string::npos)
                        d.scripts.push_back({prm.value.substr(b, close - b), prm.valueOffset + b, p.name, e.name, "link"});
                }
            }
    // command literals are scripts too (one statement each)
    for (size_t n = d.scripts.size(), i = 0; i < n; ++i) {
        // A copy, because push_back below may move the vector's contents and leave a reference
        // dangling. n is fixed beforehand, so scripts added here are not searched in turn.
        const Script s = d.scripts[i];
        for (size_t at = s.text.find("cmd_"); at != std::string::npos; at = s.text.find("cmd_", at + 4)) {
            if (at > 0 && !isScanSeparator(s.text[at - 1]) && s.text[at - 1] != '=') continue;
            size_t e = at + 4;
            while (e < s.text.size() && !isWordSeparator(s.text[e])) ++e;
            // For "x=cmd_goto=P2;" this adds "goto=P2;": the prefix goes and the ";" is put back,
            // since statementsOf() yields nothing for a statement without an end.
            d.scripts.push_back({s.text.substr(at + 4, e - at - 4) + ";", s.offset + at + 4, s.popup, s.element, "cmd"});
        }
    }

    std::set<std::string> elementNames;
    for (auto& p : d.popups)
        for (auto& e : p.elements) elementNames.insert(e.name);

    for (auto& s : d.scripts) {
        const std::string& t = s.text;
        std::string owner = s.element.empty() ? std::string("the head") : s.element + " (popup " + s.popup + ")";
        // brackets of the command language
        {
            std::vector<size_t> open;
            // Serves only the message. The limit is tested on runDepth(), which also counts a run
            // for each piece of a longer list, so the two numbers can differ.
            int deepest = 0;
            for (size_t i = 0; i < t.size(); ++i) {
                if (t[i] == '[') open.push_back(i), deepest = std::max<int>(deepest, int(open.size()));
                else if (t[i] == ']' && !open.empty()) open.pop_back();
            }
            if (!open.empty())
                find(Severity::Error, "unclosed-bracket", s.offset + open.front(),
                     "'[' never closed in the " + s.where + " script of " + owner + ": the whole list fails, none of it runs");
            else if (runDepth(t) > privacy::CtrlEU::MAX_SCRIPT_DEPTH)
                find(Severity::Error, "too-deep", s.offset,
                     "blocks nested " + std::to_string(deepest) + " deep in the " + s.where + " script of " + owner +
                         ": past the interpreter's limit the list fails");
        }
        for (auto& [stmt, at] : statementsOf(t)) {
            size_t ob = stmt.find('[');
            if (ob != std::string::npos && stmt.find("if") != std::string::npos && stmt.find('(') == std::string::npos)
                find(Severity::Error, "no-condition", s.offset + at,
                     "a conditional without a condition in the " + s.where + " script of " + owner + ": it fails");
        }
        // switch targets
        for (size_t at = t.find("goto="); at != std::string::npos; at = t.find("goto=", at + 5)) {
            // The "_" is let through so that the target inside "cmd_goto=" is checked too.
            if (at > 0 && !isScanSeparator(t[at - 1]) && t[at - 1] != '_') continue;
            size_t b;
            std::string target = scanWordAfter(t, at + 5, b);
            if (target.empty() || target == "game" || target == "privacy" || d.popup(target)) continue;
            find(Severity::Error, "missing-popup", s.offset + b,
                 "goto=" + target + " in the " + s.where + " script of " + owner + ": there is no popup " + target);
        }
        // what scripts read from elements, and the numbers conditions compare with
        for (size_t i = 0; i < t.size(); ++i) {
            if (t[i] != '(') continue;
            size_t close = t.find(')', i);
            if (close == std::string::npos) break;
            std::string cond = t.substr(i + 1, close - i - 1);
            size_t b = 0;
            // Splits the condition at separators and operator characters: "(int_age>=18)" gives
            // int_age and 18, and 18 goes into cuts.
            while (b < cond.size()) {
                while (b < cond.size() && (isScanSeparator(cond[b]) || isOpChar(cond[b]))) ++b;
                size_t e = b;
                while (e < cond.size() && !isScanSeparator(cond[e]) && !isOpChar(cond[e])) ++e;
                std::string w = cond.substr(b, e - b);
                if (!w.empty() && ((w[0] >= '0' && w[0] <= '9') || w[0] == '.')) {
                    double v = rt::textToNumber(w);
                    // NaN has to stay out: it compares false with everything, which breaks the
                    // ordering std::set depends on.
                    if (!std::isnan(v)) d.cuts.insert(v);
                }
                b = e;
            }
            i = close;
        }
        // only what is read: written paths do not steer the flow
        size_t b = 0;
        while (b < t.size()) {
            while (b < t.size() && (isScanSeparator(t[b]) || isOpChar(t[b]))) ++b;
            size_t e = b;
            while (e < t.size() && !isScanSeparator(t[e]) && !isOpChar(t[e])) ++e;
            std::string w = t.substr(b, e - b);
            size_t dot = w.find('.');
            // A single "=" right after the word makes it a target. With an element named box,
            // "box.alpha=0" is passed over, while "box.value==1" records value under box.
            bool target = e < t.size() && t[e] == '=' && (e + 1 >= t.size() || t[e + 1] != '=');
            if (!target && dot != std::string::npos && elementNames.count(w.substr(0, dot)))
                d.readPaths[w.substr(0, dot)].insert(w.substr(dot + 1));
            b = e;
        }
    }
    // --- the consent-settings button opens a popup of a fixed name
    if (!d.popup(privacy::CtrlEU::CONSENT_POPUP)) {
        // The button counts as shown for any number but zero; text that is no number does not show
        // it.
        auto shows = [](const std::string& v) {
            double n = rt::textToNumber(v);
            return !std::isnan(n) && n != 0;
        };
        for (auto& p : d.head)
            if (p.key == "btnMainConsent.scaleX" && shows(p.value))
                find(Severity::Error, "missing-consent-popup", p.keyOffset,
                     std::string("the head shows the consent-settings button, but there is no popup ") +
                         privacy::CtrlEU::CONSENT_POPUP + " for it to open: pressing it does nothing");
        for (auto& sc : d.scripts)
            for (size_t at = sc.text.find("btnMainConsent="); at != std::string::npos;
                 at = sc.text.find("btnMainConsent=", at + 1)) {
                size_t b;
                if (!shows(scanWordAfter(sc.text, at + 15, b))) continue;
                find(Severity::Error, "missing-consent-popup", sc.offset + at,
                     "the " + sc.where + " script of " + (sc.element.empty() ? std::string("the head") : sc.element) +
                         " shows the consent-settings button, but there is no popup " + privacy::CtrlEU::CONSENT_POPUP +
                         " for it to open: pressing it does nothing");
                // One finding per script is enough, however often it shows the button.
                break;
            }
    }
    return d;
}

}  // namespace check
