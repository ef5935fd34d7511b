/*
 * Turns the findings and the outcomes of a walk through a description into a report, as plain text
 * or as an HTML page. makeReport() comes first: it merges and sorts the findings and folds
 * outcomes that differ only in the age entered into one row. textReport() and htmlReport() then
 * take that Report together with the Description and WalkResult, which supply the positions,
 * popups, states, moves and pictures. The age stands as "#" in a row until the outcomes have been
 * grouped, and only then becomes a range.
 */
#include "Report.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace check {

namespace {

// Values every row shows, in this order; others follow when a flow records them.
const char* const MAIN_VALUES[] = {"int_age",      "int_agree", "int_coppa",          "int_coppa_eu",
                                   "int_iba",      "str_content_rating", "int_parental_check", "int_callback"};

std::string severityName(Severity s) {
    return s == Severity::Error ? "error" : s == Severity::Warning ? "warning" : "note";
}

std::string ranges(const std::set<int>& reps, const std::vector<int>& all, int top = 99) {
    // every representative stands for the ages up to the next one
    std::vector<std::pair<int, int>> spans;
    // The list all has to be in ascending order. With all = {0, 13, 18}, reps {0, 13} give 0-12
    // and 13-17, which touch and merge into "0-17"; reps {0, 18} give "0-12,18-99". An age in reps
    // that is not in all adds nothing.
    for (size_t i = 0; i < all.size(); ++i)
        if (reps.count(all[i])) {
            // The last representative reaches to 99. top lowers that where the entry offers fewer
            // ages, so a last representative of 18 with a top of 19 gives "18-19".
            int hi = std::min(top, i + 1 < all.size() ? all[i + 1] - 1 : 99);
            if (!spans.empty() && spans.back().second + 1 == all[i]) spans.back().second = hi;
            else spans.push_back({all[i], hi});
        }
    std::string out;
    for (auto& [a, b] : spans) {
        if (!out.empty()) out += ",";
        out += a == b ? std::to_string(a) : std::to_string(a) + "-" + std::to_string(b);
    }
    return out;
}

// Names and values come from the description: control bytes and byte-order marks are written as
// escapes, so a report never carries them raw into a terminal, a log or a page.
std::string printable(const std::string& s, bool keepNewlines) {
    std::string o;
    o.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // As a signed char, bytes from 0x80 on would be negative and pass the c < 0x20 test;
        // unsigned, the bytes of UTF-8 letters go through unchanged.
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBB &&
            static_cast<unsigned char>(s[i + 2]) == 0xBF) {
            o += "\\uFEFF";
            i += 2;
        } else if ((c < 0x20 && !(keepNewlines && c == '\n')) || c == 0x7F) {
            static const char* hex = "0123456789ABCDEF";
            // Two hex digits, the high half first: byte 0x1B becomes \x1B. Tabs fall under this
            // rule as well, since only the line break can be exempted.
            o += "\\x";
            o += hex[c >> 4];
            o += hex[c & 15];
        } else {
            o += char(c);
        }
    }
    return o;
}

std::string esc(const std::string& raw) {
    std::string o;
    std::string s = printable(raw, true);
    for (char c : s) {
        if (c == '<') o += "&lt;";
        else if (c == '>') o += "&gt;";
        else if (c == '&') o += "&amp;";
        else if (c == '"') o += "&quot;";
        else o += c;
    }
    return o;
}

std::string base64(const std::string& in) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        // Three bytes make 24 bits, read off from the top as four groups of six: "Man" becomes
        // "TWFu". The casts keep bytes from 0x80 on from turning negative and filling the upper
        // bits.
        unsigned n = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += t[n >> 18 & 63], out += t[n >> 12 & 63], out += t[n >> 6 & 63], out += t[n & 63];
    }
    // One or two bytes left over are filled up with zero bits, and the missing characters are
    // written as "=": "M" gives "TQ==" and "Ma" gives "TWE=".
    if (i + 1 == in.size()) {
        unsigned n = (unsigned char)in[i] << 16;
        out += t[n >> 18 & 63], out += t[n >> 12 & 63], out += "==";
    } else if (i + 2 == in.size()) {
        unsigned n = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        out += t[n >> 18 & 63], out += t[n >> 12 & 63], out += t[n >> 6 & 63], out += '=';
    }
    return out;
}

// The picture travels inside the page, which then needs no file beside it. A file that cannot be
// opened gives the prefix with no data after it.
std::string pictureData(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return "data:image/png;base64," + base64(ss.str());
}

std::string position(const Description& d, const Finding& f) {
    if (!f.hasPosition) return "";
    auto [l, c] = d.lineCol(f.offset);
    return std::to_string(l) + ":" + std::to_string(c);
}

}  // namespace

Report makeReport(const std::string& name, const Description& d, const std::vector<Finding>& built,
                  const WalkResult& w) {
    Report r;
    r.name = name;
    std::vector<Finding> all = d.findings;
    all.insert(all.end(), built.begin(), built.end());
    // A warning sets this too; notes alone leave the walk's findings at their own severity.
    bool described = false;
    for (auto& f : all) described |= f.severity != Severity::Note;
    for (auto f : w.findings) {
        // A fault of the text stops the flow where it stands (the framework then closes the popups
        // and ends the consent step): the dead ends, unreached popups and returns without a callback
        // that follow from it are not faults of their own.
        if (described && (f.kind == "dead-end" || f.kind == "unreached" || f.kind == "no-callback" ||
                          f.kind == "recovery" || f.kind == "child-untagged")) {
            f.severity = Severity::Note;
            f.message += " (follows from the findings above)";
        }
        all.push_back(f);
    }
    // Notes go last, the others by offset. Notes compare equal among themselves, and stable_sort
    // keeps them, and findings at one offset, in the order in which the three lists were joined:
    // description, built, walk.
    std::stable_sort(all.begin(), all.end(), [](const Finding& a, const Finding& b) {
        if (a.severity == Severity::Note) return false;
        if (b.severity == Severity::Note) return true;
        return a.offset < b.offset;
    });
    r.findings = all;
    // Notes are listed but not counted, so a report holding nothing else ends with "no findings".
    for (auto& f : all) r.counted += f.severity != Severity::Note;

    // --- the outcome table
    std::vector<int> reps = ageRepresentatives(d.cuts);
    struct Group {
        Row row;
        std::set<int> ages;
        bool ageIsEntry = false;
        int top = 99;  // the highest age the entry can take
    };
    // Keeps the rows in the order in which their outcomes first came up; the map alone would sort
    // them by key.
    std::vector<std::string> order;
    std::map<std::string, Group> groups;
    std::set<std::string> extra;
    // Collected over all outcomes before any row is built, so that each row has the same values in
    // the same order; htmlReport() takes its column headings from the first row alone.
    // int_from_menu gets no column.
    for (auto& o : w.outcomes)
        for (auto& [n, v] : o.values)
            if (std::find(std::begin(MAIN_VALUES), std::end(MAIN_VALUES), n) == std::end(MAIN_VALUES) && n != "int_from_menu")
                extra.insert(n);
    for (auto& o : w.outcomes) {
        // -1 means that no age was entered on this path. With several entries the last one decides
        // both lastAge and top.
        int lastAge = -1, top = 99;
        std::string inputs;
        for (auto& a : o.path) {
            if (!inputs.empty()) inputs += ", ";
            if (a.kind == Action::Age) {
                // The age itself is kept out of the text, so paths that differ only in it can
                // share a key.
                inputs += a.element + " = #";
                lastAge = a.arg;
                // the twenty-button keypad has one key per age up to 19
                top = a.element.rfind("agebtns20", 0) == 0 ? 19 : 99;
            } else {
                inputs += a.label();
            }
        }
        auto ageIt = o.values.find("int_age");
        // The recorded int_age is shown as "#" only if it equals the age entered last. If another
        // number was recorded, that number stays in the row and keeps it apart from the rows with
        // "#".
        bool ageIsEntry = lastAge >= 0 && ageIt != o.values.end() && !ageIt->second.isNone() &&
                          ageIt->second.toNumber() == lastAge;
        std::string route;
        for (auto& p : o.route) route += (route.empty() ? "" : " → ") + p;
        if (!o.recovery.empty()) route += " (the app's recovery: " + o.recovery + "; no answer)";
        Row row;
        row.route = route;
        row.fromMenu = o.fromMenu;
        row.callback = o.callback;
        row.due = o.changed;
        auto addValue = [&](const std::string& n) {
            auto it = o.values.find(n);
            // A dash marks a value this outcome did not record, "none" one that is recorded but
            // holds nothing.
            std::string v = it == o.values.end() ? "—" : it->second.isNone() ? "none" : it->second.toText();
            if (n == "int_age" && ageIsEntry) v = "#";
            row.values.push_back({n, v});
        };
        for (const char* n : MAIN_VALUES) addValue(n);
        for (auto& n : extra) addValue(n);
        row.getters = std::string("isIBA=") + (o.isIBA ? "true" : "false") + " isCoppa=" + (o.isCoppa ? "true" : "false") +
                      " isCoppaEU=" + (o.isCoppaEU ? "true" : "false") + " getContentRating=" +
                      (o.rating.empty() ? "\"\"" : o.rating);
        // What the row shows goes into the key, with "#" in place of the age. Entering 0 or 13
        // with otherwise equal results gives one key and so one row; a different getter result or
        // callback gives another.
        std::string key = route + "|" + inputs + "|" + row.getters + (o.callback ? "|cb" : "|-") + (o.changed ? "|due" : "");
        for (auto& [n, v] : row.values) key += "|" + n + "=" + v;
        // the same route with other ages of entry, and the same answers: one row
        if (!groups.count(key)) order.push_back(key);
        // operator[] creates the group, so the test for a new key has to come before it.
        auto& g = groups[key];
        g.row = row;
        g.row.inputs = inputs;
        g.ageIsEntry = ageIsEntry;
        g.top = top;
        if (lastAge >= 0) g.ages.insert(lastAge);
    }
    for (auto& k : order) {
        Group g = groups[k];
        std::string span = ranges(g.ages, reps, g.top);
        // Ages {0, 13} out of the list {0, 13, 18} turn "a = #" into "a = 0-17". The loop ends
        // because a span holds only digits, "-" and ",", so no new "#" comes in.
        for (size_t p; (p = g.row.inputs.find('#')) != std::string::npos;) g.row.inputs.replace(p, 1, span);
        for (auto& [n, v] : g.row.values)
            if (v == "#") v = span;
        r.rows.push_back(g.row);
    }
    return r;
}

std::string textReport(const Report& r, const Description& d, const WalkResult& w, double ms) {
    std::ostringstream s;
    // A flood of findings (a generated description) is cut short, with a count of the rest.
    constexpr size_t MAX_SHOWN = 200;
    size_t shown = 0;
    for (auto& f : r.findings) {
        // The count includes the finding at hand, so the cut falls on the 201st: 200 are printed,
        // then one line with the number left.
        if (++shown > MAX_SHOWN) {
            s << r.name << ": note: " << r.findings.size() - MAX_SHOWN << " more findings not shown [cut]\n";
            break;
        }
        std::string pos = position(d, f);
        s << r.name << ":" << (pos.empty() ? "" : pos + ":") << " " << severityName(f.severity) << ": " << f.message
          << " [" << f.kind << "]\n";
    }
    s << "outcomes (" << r.rows.size() << (r.rows.size() == 1 ? " row" : " rows") << "):\n";
    int i = 0;
    for (auto& row : r.rows) {
        s << "  [" << ++i << "] " << row.route << (row.fromMenu ? " (from the settings menu)" : "") << "\n";
        s << "      inputs: " << (row.inputs.empty() ? "none" : row.inputs) << "\n";
        s << "      values:";
        for (auto& [n, v] : row.values) s << " " << n << "=" << v;
        s << "\n      " << row.getters
          << (row.callback ? " · callback sent" : row.due ? " · no callback" : " · no callback (no answer changed)") << "\n";
    }
    size_t popups = d.popups.size(), reached = 0;
    for (auto& p : d.popups) reached += w.reached.count(p.name);
    s << "walk: " << w.states.size() << " states, " << w.edges.size() << " moves, " << w.replays << " replays, "
      << "longest path " << w.deepest << " actions, " << reached << "/" << popups << " popups reached"
      << (w.bounded ? ", cut short by a bound" : "") << ", " << std::lround(ms) << " ms\n";
    s << (r.counted == 0 ? "no findings\n" : std::to_string(r.counted) + " finding" + (r.counted == 1 ? "" : "s") + "\n");
    // Applied to the finished text, so names, values and messages pass through it together. Line
    // breaks are kept, as they separate the lines of the report.
    return printable(s.str(), true);
}

std::string htmlReport(const Report& r, const Description& d, const WalkResult& w) {
    // --- the graph between popups, in columns by the first reach
    std::map<std::string, int> layer;
    std::vector<std::string> nodes;
    auto nodeOf = [&](const State& s) { return s.game ? std::string("game") : s.popup; };
    std::map<std::pair<std::string, std::string>, std::set<std::string>> links;
    for (auto& e : w.edges) {
        std::string a = nodeOf(w.states[e.from]), b = nodeOf(w.states[e.to]);
        // Has to come before the test below: opening the policy can leave the popup as it is, and
        // the move would then be dropped before its link is made.
        if (e.policy) links[{a, "privacy policy"}].insert(e.action.label());
        if (a == b) continue;
        // An age entry is labelled by its element alone; otherwise each age tried would add a
        // label of its own.
        links[{a, b}].insert(e.action.kind == Action::Age ? e.action.element : e.action.label());
    }
    if (!w.states.empty()) {
        // A breadth-first search from the first state, so layer holds the fewest links needed to
        // get to a node. It also marks what was visited, which ends the search when popups lead
        // back to each other. Nodes it does not reach are not drawn.
        std::deque<std::string> q{nodeOf(w.states[0])};
        layer[q.front()] = 0;
        nodes.push_back(q.front());
        while (!q.empty()) {
            std::string a = q.front();
            q.pop_front();
            for (auto& [ab, labs] : links)
                if (ab.first == a && !layer.count(ab.second)) {
                    layer[ab.second] = layer[a] + 1;
                    nodes.push_back(ab.second);
                    q.push_back(ab.second);
                }
        }
    }
    std::map<int, int> perLayer;
    std::map<std::string, std::pair<double, double>> at;
    const double W = 260, H = 200, TW = 176, TH = 106;
    int maxLayer = 0, rows = 1;
    for (auto& n : nodes) {
        int l = layer[n];
        // The counter gives the row and then moves on: the second node of layer 1 gets x = 40 +
        // 260 = 300 and y = 50 + 200 = 250. Afterwards it holds the number of nodes placed in that
        // layer, which rows takes up.
        at[n] = {40 + l * W, 50 + perLayer[l]++ * H};
        maxLayer = std::max(maxLayer, l);
        rows = std::max(rows, perLayer[l]);
    }
    double svgW = 80 + (maxLayer + 1) * W, svgH = 140 + rows * H;
    // where the edges leave and enter a box, spread along its sides
    std::map<std::string, std::vector<std::string>> outs, ins;
    for (auto& [ab, labs] : links)
        if (at.count(ab.first) && at.count(ab.second)) outs[ab.first].push_back(ab.second), ins[ab.second].push_back(ab.first);
    auto slot = [&](const std::vector<std::string>& v, const std::string& n) {
        size_t i = std::find(v.begin(), v.end(), n) - v.begin();
        // Divides the side into equal gaps: a single link sits at 53, the middle of 106, two links
        // at about 35 and 71.
        return TH * double(i + 1) / double(v.size() + 1);
    };

    std::ostringstream g;
    g << "<svg xmlns='http://www.w3.org/2000/svg' width='" << svgW << "' height='" << svgH << "' viewBox='0 0 " << svgW
      << " " << svgH << "' font-family='sans-serif'>\n"
      << "<defs><marker id='arr' viewBox='0 0 10 10' refX='9' refY='5' markerWidth='7' markerHeight='7' orient='auto'>"
         "<path d='M0,0 L10,5 L0,10 z' fill='#5B3A29'/></marker></defs>\n";
    // Held back until the boxes are written: SVG paints in document order, so labels written
    // earlier could be covered by them.
    std::ostringstream labels;
    int below = 0;
    for (auto& [ab, labs] : links) {
        auto& [a, b] = ab;
        if (!at.count(a) || !at.count(b) || a == b) continue;
        auto [x1, y1] = at[a];
        auto [x2, y2] = at[b];
        double sx, sy, ex, ey, cx, cy;
        if (x2 > x1) {
            sx = x1 + TW + 6, sy = y1 + slot(outs[a], b), ex = x2 - 6, ey = y2 + slot(ins[b], a);
            cx = (sx + ex) / 2, cy = (sy + ey) / 2;
        } else if (x2 == x1) {
            // one column: straight between the facing sides
            bool down = y2 > y1;
            // The frame drawn below reaches from 6 above the picture to 28 below it, so the
            // offsets -8 and +30 keep the arrow 2 clear of it.
            sx = x1 + TW / 2 + 30, sy = down ? y1 + TH + 30 : y1 - 8, ex = sx, ey = down ? y2 - 8 : y2 + TH + 30;
            cx = sx, cy = (sy + ey) / 2;
        } else {
            // backwards: under the boxes
            sx = x1 + TW / 2 + 20, sy = y1 + TH + 30, ex = x2 + TW / 2 - 20, ey = y2 + TH + 30;
            // The drop below the boxes takes turns at 70, 95 and 120, which spreads backward links
            // that would otherwise run close together.
            cx = (sx + ex) / 2, cy = std::max(sy, ey) + 70 + 25 * (below++ % 3);
        }
        // A quadratic curve: half way along, it stands at a quarter of each end plus half the
        // control point, and the label goes just above that place.
        g << "<path d='M" << sx << "," << sy << " Q" << cx << "," << cy << " " << ex << "," << ey
          << "' fill='none' stroke='#5B3A29' stroke-width='2' marker-end='url(#arr)'/>\n";
        std::string lab;
        for (auto& l : labs) lab += (lab.empty() ? "" : ", ") + l;
        if (lab.size() > 44) lab = lab.substr(0, 42) + "…";
        // the label sits on the curve's middle, on a halo so that crossing lines do not hide it
        double mx = 0.25 * sx + 0.5 * cx + 0.25 * ex, my = 0.25 * sy + 0.5 * cy + 0.25 * ey - 4;
        labels << "<text x='" << mx << "' y='" << my << "' font-size='12' text-anchor='middle' fill='#2F5F8F'"
               << " stroke='#FDF6EC' stroke-width='4' paint-order='stroke'>" << esc(lab) << "</text>\n";
    }
    std::set<std::string> stuck;
    for (auto& s : w.states)
        if (s.stuck) stuck.insert(s.popup);
    for (auto& n : nodes) {
        auto [x, y] = at[n];
        std::string fill = n == "game" ? "#CDEFD2" : n == "privacy policy" ? "#E4E8F4" : stuck.count(n) ? "#F9C9CF" : "#FFF4D6";
        g << "<rect x='" << x - 6 << "' y='" << y - 6 << "' width='" << TW + 12 << "' height='" << TH + 34
          << "' rx='10' fill='" << fill << "' stroke='#5B3A29' stroke-width='2'/>\n";
        double cx = x + TW / 2, cy = y + TH / 2;
        // A picture wins over the drawings below; a popup without one is marked as not built.
        if (auto it = w.shots.find(n); it != w.shots.end()) {
            g << "<image x='" << x << "' y='" << y << "' width='" << TW << "' height='" << TH << "' href='"
              << pictureData(it->second) << "'/>\n";
        } else if (n == "game") {
            // a cupcake: the shop itself
            g << "<path d='M" << cx - 26 << "," << cy << " L" << cx - 18 << "," << cy + 34 << " L" << cx + 18 << ","
              << cy + 34 << " L" << cx + 26 << "," << cy << " Z' fill='#F6C36B' stroke='#5B3A29' stroke-width='3'/>"
              << "<path d='M" << cx - 30 << "," << cy + 2 << " Q" << cx - 34 << "," << cy - 22 << " " << cx - 12 << ","
              << cy - 22 << " Q" << cx << "," << cy - 44 << " " << cx + 12 << "," << cy - 22 << " Q" << cx + 34 << ","
              << cy - 22 << " " << cx + 30 << "," << cy + 2 << " Z' fill='#F48FB1' stroke='#5B3A29' stroke-width='3'/>"
              << "<circle cx='" << cx << "' cy='" << cy - 38 << "' r='7' fill='#E53950' stroke='#5B3A29' stroke-width='3'/>\n";
        } else if (n == "privacy policy") {
            g << "<rect x='" << cx - 24 << "' y='" << cy - 32 << "' width='48' height='62' rx='6' fill='#FFFFFF'"
              << " stroke='#5B3A29' stroke-width='3'/>";
            for (int i = 0; i < 4; ++i)
                g << "<line x1='" << cx - 14 << "' y1='" << cy - 18 + i * 12 << "' x2='" << cx + 14 << "' y2='"
                  << cy - 18 + i * 12 << "' stroke='#2F7FD0' stroke-width='3' stroke-linecap='round'/>";
            g << "\n";
        } else {
            g << "<text x='" << cx << "' y='" << cy + 8 << "' font-size='20' text-anchor='middle' fill='#C62828'>"
              << "not built</text>\n";
        }
        g << "<text x='" << cx << "' y='" << y + TH + 21 << "' font-size='14' font-weight='bold' text-anchor='middle'"
          << " fill='#5B3A29'>" << esc(n) << "</text>\n";
    }
    g << labels.str();
    g << "</svg>\n";

    std::ostringstream h;
    h << "<!DOCTYPE html>\n<html><head><meta charset='utf-8'><title>consent-check: " << esc(r.name) << "</title>\n"
      << "<style>body{font-family:sans-serif;background:#FDF6EC;color:#3A2A20;margin:24px}"
         "h1{font-size:22px}h2{font-size:18px;margin-top:28px}"
         ".ok{color:#2E7D32;font-weight:bold}.bad{color:#C62828;font-weight:bold}"
         "table{border-collapse:collapse;font-size:13px}td,th{border:1px solid #C9B59A;padding:4px 7px;text-align:left;vertical-align:top}"
         "th{background:#F3E3C7}.pics{display:flex;flex-wrap:wrap;gap:14px}.pics figure{margin:0;background:#fff;padding:6px;"
         "border:1px solid #C9B59A;border-radius:8px}.pics img{width:384px;height:230px;display:block}"
         "figcaption{font-weight:bold;text-align:center;padding-top:4px}li{margin:3px 0}</style></head><body>\n";
    h << "<h1>Consent flow: " << esc(r.name) << "</h1>\n";
    size_t reached = 0;
    for (auto& p : d.popups) reached += w.reached.count(p.name);
    h << "<p>" << w.states.size() << " states, " << w.edges.size() << " moves, " << reached << " of "
      << d.popups.size() << " popups reached. ";
    if (r.counted == 0) h << "<span class='ok'>No findings.</span></p>\n";
    else h << "<span class='bad'>" << r.counted << " finding" << (r.counted == 1 ? "" : "s") << ".</span></p>\n";
    if (!r.findings.empty()) {
        h << "<h2>Findings</h2><ul>\n";
        // No cut here: the page lists every finding, also those past the 200 that textReport()
        // shows.
        for (auto& f : r.findings)
            h << "<li><b>" << severityName(f.severity) << "</b> " << esc(position(d, f)) << " " << esc(f.message) << "</li>\n";
        h << "</ul>\n";
    }
    h << "<h2>Flow</h2>\n" << g.str();
    h << "<h2>Outcomes</h2>\n<table><tr><th>#</th><th>route</th><th>inputs</th>";
    // makeReport() gives each row the same values in the same order, so the first row can name the
    // columns for all.
    if (!r.rows.empty())
        for (auto& [n, v] : r.rows[0].values) h << "<th>" << esc(n) << "</th>";
    h << "<th>getters</th><th>callback</th></tr>\n";
    int i = 0;
    for (auto& row : r.rows) {
        h << "<tr><td>" << ++i << "</td><td>" << esc(row.route) << (row.fromMenu ? " <i>(menu)</i>" : "") << "</td><td>"
          << esc(row.inputs) << "</td>";
        for (auto& [n, v] : row.values) h << "<td>" << esc(v) << "</td>";
        // "none" is marked in red only where an answer changed, so that a callback was due.
        h << "<td>" << esc(row.getters) << "</td><td>" << (row.callback ? "sent" : row.due ? "<span class='bad'>none</span>" : "not due")
          << "</td></tr>\n";
    }
    h << "</table>\n<h2>Popups</h2>\n<div class='pics'>\n";
    for (auto& p : d.popups) {
        auto it = w.shots.find(p.name);
        if (it == w.shots.end()) continue;
        h << "<figure><img alt='" << esc(p.name) << "' src='" << pictureData(it->second) << "'><figcaption>" << esc(p.name)
          << "</figcaption></figure>\n";
    }
    h << "</div>\n</body></html>\n";
    return h.str();
}

}  // namespace check
