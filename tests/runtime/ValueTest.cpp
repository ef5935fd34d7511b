/*
 * Pins down how a Value converts between types, with one table row per input and its expected
 * bool, text, number and int. The rules resemble those of ECMAScript, except that an empty Value
 * reads as 0 and "null". A second test checks that typing an empty Value leaves it empty.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "runtime/Value.h"

using rt::Value;

TEST(Value, ConversionTable) {
    struct Case {
        Value in;
        bool asBool;
        const char* asText;
        double asNumber;  // NaN compared as NaN
        // Fractions are cut toward zero, and large values wrap modulo 2^32 into the signed range:
        // 4294967297 is 2^32 + 1 and gives 1, while 2^31 gives INT32_MIN. NaN and infinity give 0.
        int32_t asInt;
    };
    const Case cases[] = {
        {Value(0.0), false, "0", 0, 0},
        {Value(NAN), false, "NaN", NAN, 0},
        {Value(1.0), true, "1", 1, 1},
        {Value(0.75), true, "0.75", 0.75, 0},
        {Value(-2.5), true, "-2.5", -2.5, -2},
        {Value(INFINITY), true, "Infinity", INFINITY, 0},
        {Value(4294967297.0), true, "4294967297", 4294967297.0, 1},
        {Value(2147483648.0), true, "2147483648", 2147483648.0, INT32_MIN},
        {Value(1e21), true, "1e+21", 1e21, -559939584},
        {Value(0.000001), true, "0.000001", 0.000001, 0},
        {Value(1e-7), true, "1e-7", 1e-7, 0},
        {Value(true), true, "true", 1, 1},
        {Value(false), false, "false", 0, 0},
        {Value(""), false, "", 0, 0},
        {Value("false"), true, "false", NAN, 0},
        {Value("12"), true, "12", 12, 12},
        {Value("  0x1F "), true, "  0x1F ", 31, 31},
        {Value(" 3.9\t"), true, " 3.9\t", 3.9, 3},
        {Value("-7.9"), true, "-7.9", -7.9, -7},
        {Value("abc"), true, "abc", NAN, 0},
        {Value("1e3"), true, "1e3", 1000, 1000},
        {Value("0x"), true, "0x", NAN, 0},
        {Value("12px"), true, "12px", NAN, 0},
        {Value(int32_t(-5)), true, "-5", -5, -5},
        {Value(), false, "null", 0, 0},
    };
    for (const auto& c : cases) {
        // Names the row's input in failure messages, as all rows share the same checks.
        SCOPED_TRACE(c.in.toText());
        EXPECT_EQ(c.in.toBool(), c.asBool);
        EXPECT_EQ(c.in.toText(), c.asText);
        // NaN is not equal to itself, so it needs its own test.
        if (std::isnan(c.asNumber)) EXPECT_TRUE(std::isnan(c.in.toNumber()));
        else EXPECT_DOUBLE_EQ(c.in.toNumber(), c.asNumber);
        EXPECT_EQ(c.in.toInt(), c.asInt);
    }
}

TEST(Value, NoneStaysNoneWhenTyped) {
    // toNumber() would give 0 and toText() "null"; as() keeps the difference between no value and
    // those.
    for (auto t : {rt::ValueType::Bool, rt::ValueType::Text, rt::ValueType::Number, rt::ValueType::Int})
        EXPECT_TRUE(Value().as(t).isNone());
    EXPECT_TRUE(Value("12").as(rt::ValueType::Int).isInt());
    EXPECT_EQ(Value("12").as(rt::ValueType::Int).toInt(), 12);
}
