/*
 * Converts script-style values between none, bool, number, int and text, and compares them. The
 * member conversions switch on type(), which is the variant's index, so ValueType and the
 * variant's alternatives must keep the same order or std::get throws. Number and text meet in the
 * free functions: numberToText() lays out the shortest digits, textToNumber() checks the literal
 * before parsing it, and numberToInt() wraps to 32 bits. as() picks a member conversion by target
 * type, and toInt() reaches text by way of toNumber(). Malformed text gives NaN, not an error.
 */
#include "runtime/Value.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <version>

namespace rt {

namespace {
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Narrows the view without copying, so the result lives only as long as the caller's characters.
// All-blank input ends up empty, which textToNumber() turns into 0.
std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Digits of a decimal literal: [+-] (digits [. digits] | . digits) [e [+-] digits]
bool isDecimalLiteral(std::string_view s) {
    size_t i = 0, n = s.size();
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    size_t intDigits = 0, fracDigits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++intDigits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++fracDigits;
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." and "+" do not.
    if (intDigits + fracDigits == 0) return false;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        size_t expDigits = 0;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    // Anything left over, as in "12px", makes the whole text fail.
    return i == n;
}
}  // namespace

std::string numberToText(double d) {
    if (std::isnan(d)) return "NaN";
    if (std::isinf(d)) return d > 0 ? "Infinity" : "-Infinity";
    // Also catches negative zero, which therefore prints without a sign.
    if (d == 0) return "0";
    // Shortest round-trip digits, then laid out the way script runtimes do.
    char buf[64];
#if __cpp_lib_to_chars >= 201611L
    auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
#else
    // A standard library without floating-point to_chars (the web's): the fewest digits that
    // read back as d are the same shortest digits.
    for (int precision = 0; precision <= 17; ++precision) {
        // 0.75 fails at precision 0, where it prints as 8e-01, and stops the loop at precision 1
        // with 7.5e-01.
        std::snprintf(buf, sizeof buf, "%.*e", precision, d);
        if (std::strtod(buf, nullptr) == d) break;
    }
    std::string sci(buf);
#endif
    bool neg = sci[0] == '-';
    if (neg) sci.erase(0, 1);
    size_t ePos = sci.find('e');
    std::string mant = sci.substr(0, ePos);
    int exp = std::atoi(sci.c_str() + ePos + 1);
    std::string digits;
    for (char c : mant)
        if (c != '.') digits += c;
    // There are k digits, with the point after the n-th. 1500 is 1.5e+03, so the digits are "15",
    // k = 2 and n = 4, and the first branch appends two zeros.
    int k = static_cast<int>(digits.size());
    int n = exp + 1;  // position of the decimal point relative to the digits
    std::string out;
    if (k <= n && n <= 21) {
        out = digits + std::string(n - k, '0');
    } else if (0 < n && n <= 21) {
        // 12.5 has the digits "125" and n = 2, so the point goes after the second digit.
        out = digits.substr(0, n) + "." + digits.substr(n);
    } else if (-6 < n && n <= 0) {
        // 0.000001 has n = -5 and gets five zeros after the point; 0.0000001 has n = -6 and falls
        // through to "1e-7".
        out = "0." + std::string(-n, '0') + digits;
    } else {
        std::string e = (n - 1 >= 0 ? "+" : "-") + std::to_string(std::abs(n - 1));
        out = digits.substr(0, 1);
        if (k > 1) out += "." + digits.substr(1);
        out += "e" + e;
    }
    return neg ? "-" + out : out;
}

double textToNumber(std::string_view raw) {
    std::string_view s = trim(raw);
    if (s.empty()) return 0;
    // The size test leaves a bare "0x" to the decimal check, which rejects it; a signed "-0x10"
    // becomes NaN the same way.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        double v = 0;
        for (size_t i = 2; i < s.size(); ++i) {
            char c = s[i];
            int digit;
            if (c >= '0' && c <= '9') digit = c - '0';
            else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            else return NAN;
            // Accumulates in a double, so a long literal loses low bits instead of wrapping.
            // "0x1F" gives 1 * 16 + 15 = 31.
            v = v * 16 + digit;
        }
        return v;
    }
    if (s == "Infinity" || s == "+Infinity") return INFINITY;
    if (s == "-Infinity") return -INFINITY;
    // strtod alone would also take "inf", "nan" or just the front of "12px", so the whole text is
    // checked first.
    if (!isDecimalLiteral(s)) return NAN;
    // strtod needs a terminating zero, which a view does not promise.
    std::string tmp(s);
    return std::strtod(tmp.c_str(), nullptr);
}

int32_t numberToInt(double d) {
    if (std::isnan(d) || std::isinf(d)) return 0;
    double t = std::trunc(d);
    double m = std::fmod(t, 4294967296.0);
    // fmod keeps the sign of its first argument; the shift brings m into the range the unsigned
    // cast needs. -1.5 truncates to -1, becomes 4294967295 and comes out as -1.
    if (m < 0) m += 4294967296.0;
    uint32_t u = static_cast<uint32_t>(m);
    return static_cast<int32_t>(u);
}

bool Value::toBool() const {
    switch (type()) {
        case ValueType::None: return false;
        case ValueType::Bool: return std::get<bool>(_v);
        case ValueType::Number: {
            double d = std::get<double>(_v);
            return !(d == 0 || std::isnan(d));
        }
        case ValueType::Int: return std::get<int32_t>(_v) != 0;
        // Any non-empty text is true, "false" and "0" included.
        case ValueType::Text: return !std::get<std::string>(_v).empty();
    }
    return false;
}

std::string Value::toText() const {
    switch (type()) {
        case ValueType::None: return "null";
        case ValueType::Bool: return std::get<bool>(_v) ? "true" : "false";
        case ValueType::Number: return numberToText(std::get<double>(_v));
        case ValueType::Int: return std::to_string(std::get<int32_t>(_v));
        case ValueType::Text: return std::get<std::string>(_v);
    }
    return "null";
}

double Value::toNumber() const {
    switch (type()) {
        case ValueType::None: return 0;
        case ValueType::Bool: return std::get<bool>(_v) ? 1 : 0;
        case ValueType::Number: return std::get<double>(_v);
        case ValueType::Int: return std::get<int32_t>(_v);
        case ValueType::Text: return textToNumber(std::get<std::string>(_v));
    }
    return 0;
}

int32_t Value::toInt() const {
    switch (type()) {
        case ValueType::None: return 0;
        case ValueType::Bool: return std::get<bool>(_v) ? 1 : 0;
        case ValueType::Int: return std::get<int32_t>(_v);
        default: return numberToInt(toNumber());
    }
}

Value Value::as(ValueType t) const {
    // Without this early return a none would turn into false, 0 or "null".
    if (isNone()) return Value();
    switch (t) {
        case ValueType::None: return Value();
        case ValueType::Bool: return Value(toBool());
        case ValueType::Number: return Value(toNumber());
        case ValueType::Int: return Value(toInt());
        case ValueType::Text: return Value(toText());
    }
    return Value();
}

bool Value::operator==(const Value& o) const {
    // Nothing is converted for the comparison: an int 1 and a number 1.0 differ.
    if (type() != o.type()) return false;
    if (isNumber()) {
        double a = std::get<double>(_v), b = std::get<double>(o._v);
        return a == b || (std::isnan(a) && std::isnan(b));
    }
    return _v == o._v;
}

const char* valueTypeName(ValueType t) {
    switch (t) {
        case ValueType::None: return "none";
        case ValueType::Bool: return "bool";
        case ValueType::Number: return "number";
        case ValueType::Int: return "int";
        case ValueType::Text: return "text";
    }
    return "?";
}

}  // namespace rt
