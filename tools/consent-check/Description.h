#pragma once
// Where everything of a popup description stands in its text, and what can be said about it
// without running it. The structure comes from the controller's own scanners; this file only
// finds the places they read from, so that findings can name a line and a column.
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace check {

enum class Severity { Error, Warning, Note };

struct Finding {
    Severity severity = Severity::Error;
    std::string kind;  // short tag: "unclosed-bracket", "dead-end", ...
    size_t offset = 0;
    bool hasPosition = true;
    std::string message;
};

struct Param {
    std::string key, value;
    size_t keyOffset = 0;    // first character of the key (the opening quote when it has none)
    size_t valueOffset = 0;  // first character of the value, just after its quote
};

// A command list somewhere in the description.
struct Script {
    std::string text;
    size_t offset = 0;     // of text[0] in the description
    std::string popup;     // empty for the head
    std::string element;   // empty for the head
    std::string where;     // "onStart", "onPress", "onEf", "link", "cmd"
};

struct Element {
    std::string name;
    size_t nameOffset = 0;
    std::vector<Param> params;
};

struct Popup {
    std::string name;
    size_t nameOffset = 0;
    std::vector<Element> elements;
    const Element* element(const std::string& n) const;
};

struct Description {
    std::string text;
    std::vector<Param> head;
    std::vector<Popup> popups;
    std::vector<Script> scripts;
    std::vector<Finding> findings;
    // Numbers the conditions compare with: they cut the ages and other numbers into classes.
    std::set<double> cuts;
    // "element.path" words that scripts read, by element name.
    std::map<std::string, std::set<std::string>> readPaths;

    const Popup* popup(const std::string& n) const;
    // 1-based line and column of an offset.
    std::pair<int, int> lineCol(size_t offset) const;
    // The first occurrence of `needle` in a script at or after `from` (a script-relative index),
    // as an offset into the description; the script's own offset when there is none.
    size_t offsetIn(const Script& s, const std::string& needle, size_t from = 0) const;
    const Script* script(const std::string& popup, const std::string& element, const std::string& where) const;
};

// Indexes the text and adds the findings a reader can make without running anything.
Description describe(const std::string& text);

// The statements of a command list as the interpreter splits them (no failure: an unclosed "["
// ends the list), each with its index in the list.
std::vector<std::pair<std::string, size_t>> statementsOf(const std::string& script);

// Consent values a statement list reads, in order, each with its index in the list; element paths
// (with a "." and an element name of `elements`) and literals are left out.
std::vector<std::pair<std::string, size_t>> valueReads(const std::string& script,
                                                       const std::set<std::string>& elements);
// Consent values a statement list writes as plain targets, with their index.
std::vector<std::pair<std::string, size_t>> valueWrites(const std::string& script,
                                                        const std::set<std::string>& elements);

}  // namespace check
