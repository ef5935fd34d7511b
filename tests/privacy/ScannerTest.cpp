/*
 * Checks the two scanners that cut a description into pieces: parsePrm for quoted pairs and
 * parseObj for objects in braces. Both return a flat list with name and content in turn, so pair i
 * sits at 2i and 2i+1, and one table type serves both.
 */
#include <gtest/gtest.h>

#include "privacy/CtrlEU.h"

using privacy::CtrlEU;
using V = std::vector<std::string>;

struct ScanCase {
    const char* what;
    std::string text;
    V pairs;
};

TEST(QuotedPairScanner, LookBackRule) {
    // The key is sought backwards from the opening quote: over spaces to the colon, then on to a
    // space, tab, comma or the start of the text. In "x :'5'" a space comes right before the
    // colon, so nothing is left for the key.
    const std::vector<ScanCase> cases = {
        {"plain pairs", "a:'1', b:'2'", {"a", "1", "b", "2"}},
        {"spaces between colon and quote are ignored", "x:   '5'", {"x", "5"}},
        {"space before the colon leaves the key empty", "x :'5'", {"", "5"}},
        {"a value without a key takes the previous key", "a:'1', '2'", {"a", "1", "a", "2"}},
        {"a key glued to the previous value takes the previous key", "a:'1'b:'2'", {"a", "1", "a", "2"}},
        {"a line break does not separate", "a:'1',\nb:'2'", {"a", "1", "\nb", "2"}},
        {"the left-most colon of an unbroken run wins", "a:b:'1'", {"a", "1"}},
        {"tab and comma separate", "\tk:'v',m:'w'", {"k", "v", "m", "w"}},
        {"values keep braces, double quotes, commas and line breaks", "t:'{a}, \"b\"\nc'", {"t", "{a}, \"b\"\nc"}},
        {"an empty value", "e:''", {"e", ""}},
        {"no colon at all gives an empty key", "'x'", {"", "x"}},
        {"an odd quote drops the last value", "a:'1', b:'2", {"a", "1"}},
        {"the key reaches back to the start of the text", "key:'v'", {"key", "v"}},
    };
    for (auto& c : cases) EXPECT_EQ(CtrlEU::parsePrm(c.text), c.pairs) << c.what;
}

TEST(ObjectScanner, TopLevelObjectsOnly) {
    // Quotes do not protect braces here: in a:{t:'}'} the first closing brace ends the object, and
    // its body is t:' alone.
    const std::vector<ScanCase> cases = {
        {"two objects", "a:{x}, b:{y}", {"a", "x", "b", "y"}},
        {"nested objects stay in their bodies", "g:{ p:{ e:{k:'1'} } }", {"g", " p:{ e:{k:'1'} } "}},
        {"a brace inside quotes counts", "a:{t:'}'}", {"a", "t:'"}},
        {"a closing brace at depth 0 is skipped", "} a:{x}", {"a", "x"}},
        {"an object left open is dropped", "a:{x}, b:{y", {"a", "x"}},
        {"the name follows the look-back rule", "a :{x}", {"", "x"}},
    };
    for (auto& c : cases) EXPECT_EQ(CtrlEU::parseObj(c.text), c.pairs) << c.what;
}

TEST(QuotedPairScanner, BuiltInDefaultHasTwoHeadPairs) {
    auto p = CtrlEU::parsePrm(CtrlEU::BUILTIN_DEFAULT);
    ASSERT_EQ(p.size(), 4u);
    EXPECT_EQ(p[0], "btnMainConsent.scaleX");
    EXPECT_EQ(p[1], "0");
    EXPECT_EQ(p[2], "onStart");
    // The space after the opening quote belongs to the value and is not trimmed.
    EXPECT_EQ(p[3].substr(0, 15), " int_callback=0");
}
