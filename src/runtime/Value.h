#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace rt {

enum class ValueType { None, Bool, Number, Int, Text };

// none | bool | number | int | text, with the conversions of the consent values.
// A none converts to false, "null", 0 and 0 where a plain value is needed.
class Value {
public:
    Value() = default;
    Value(bool b) : _v(b) {}
    Value(double d) : _v(d) {}
    Value(int32_t i) : _v(i) {}
    Value(std::string s) : _v(std::move(s)) {}
    Value(std::string_view s) : _v(std::string(s)) {}
    Value(const char* s) : _v(std::string(s)) {}
    static Value none() { return Value(); }

    ValueType type() const { return static_cast<ValueType>(_v.index()); }
    bool isNone() const { return type() == ValueType::None; }
    bool isBool() const { return type() == ValueType::Bool; }
    bool isNumber() const { return type() == ValueType::Number; }
    bool isInt() const { return type() == ValueType::Int; }
    bool isText() const { return type() == ValueType::Text; }
    bool isNumeric() const { return isNumber() || isInt(); }

    bool toBool() const;
    std::string toText() const;
    double toNumber() const;
    int32_t toInt() const;
    // Converted to the given type; none stays none.
    Value as(ValueType t) const;

    // Same type and same contents (NaN equals NaN, so stored values compare stably).
    bool operator==(const Value& o) const;
    bool operator!=(const Value& o) const { return !(*this == o); }

private:
    std::variant<std::monostate, bool, double, int32_t, std::string> _v;
};

// Shortest decimal form as a script runtime prints numbers: "1", "0.75", "1e+21", "NaN", "Infinity".
std::string numberToText(double d);
// Decimal, or hexadecimal after "0x"; surrounding white space ignored; "" gives 0; otherwise NaN.
double textToNumber(std::string_view s);
// Truncated toward zero, NaN and infinities give 0, wrapped to 32 bits.
int32_t numberToInt(double d);

const char* valueTypeName(ValueType t);

}  // namespace rt
