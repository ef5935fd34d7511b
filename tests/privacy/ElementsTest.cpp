/*
 * Builds popups from short description strings and checks the resulting elements: buttons,
 * pictures, vectors, texts with inline links, and the year picker. A typical test fetches an
 * element by name, casts it to its concrete class and compares layout, colour or text with
 * worked-out numbers, then changes it by script or by pointer events on the stage. Held presses
 * advance through runTicks, and the calendar year is fixed, so the results do not depend on the
 * real clock. The last tests cover the GM helpers, platform detection and class registration.
 */
#include <cmath>
#include <filesystem>

#include "PrivacyFixture.h"
#include "privacy/GM.h"
#include "privacy/KelPicBase.h"
#include "privacy/PlatformPrivacy.h"
#include "privacy/PrivacyRegistry.h"
#include "privacy/elements/KelButton.h"
#include "privacy/elements/KelPicture.h"
#include "privacy/elements/KelScroll.h"
#include "privacy/elements/KelText.h"
#include "privacy/elements/KelVector.h"

using namespace privacy;
using rt::Value;

namespace {
// Text fields keep line breaks as carriage returns.
std::string lines(const rt::TextField& t) {
    std::string s = t.text();
    for (auto& ch : s)
        if (ch == '\r') ch = '\n';
    return s;
}
}  // namespace

TEST_F(PrivacyTest, ButtonDefaults) {
    // Only x is given, so everything checked up to the script below is a default.
    auto c = controller("popup_group:{ popup_a:{ btn_a:{ x:'0' } } }");
    auto b = std::dynamic_pointer_cast<KelButton>(c->element("btn_a"));
    ASSERT_TRUE(b);
    auto bg = b->background();
    auto label = b->label();
    EXPECT_EQ(std::dynamic_pointer_cast<rt::ArtShape>(bg->bmp())->artId, "privacy/BmpBtnHoney");
    EXPECT_EQ(label->tf()->text(), "Accept");
    EXPECT_EQ(label->textSize(), 36);
    EXPECT_EQ(label->baseFormat().bold, true);
    EXPECT_EQ(label->textColor(), 0u);
    EXPECT_EQ(label->baseFormat().align, "center");
    double bw = bg->picWidth(), bh = bg->picHeight();
    EXPECT_DOUBLE_EQ(label->tf()->boxWidth(), 0.9 * bw);
    // The box is the text size plus 10, here 36 + 10, and it is centred on the background.
    EXPECT_DOUBLE_EQ(label->tf()->boxHeight(), 46);
    EXPECT_DOUBLE_EQ(label->x, (bw - 0.9 * bw) / 2);
    EXPECT_DOUBLE_EQ(label->y, (bh - 46) / 2);
    // a size from the description moves the label by the other formula
    c->parseCmdList("btn_a.textSize=40;");
    EXPECT_DOUBLE_EQ(label->tf()->boxHeight(), 50);
    // With height 50 this gives bh / 2 - 27, where plain centring would give bh / 2 - 25, so the
    // label ends up 2 units higher.
    EXPECT_DOUBLE_EQ(label->y, 3 + (bh - 50 - 10) / 2);
    // write-only and unknown properties fail
    EXPECT_THROW(c->getNestedObj(b.get(), "text"), PopupError);
    EXPECT_THROW(c->setNestedObj(b.get(), "bogus", Value("1")), PopupError);
    // a press on the background marks the picture, then the button
    rt::Point edge = bg->localToGlobal({6, bh / 2});  // beside the label
    stage()->pointerDown(edge.x, edge.y);
    EXPECT_TRUE(bg->clicked);
    EXPECT_TRUE(b->clicked);
}

TEST_F(PrivacyTest, PictureSizeBeforeDefPicAndTints) {
    // The width comes before defPic, so it has to be remembered and applied once the picture
    // exists.
    auto c = controller("popup_group:{ popup_a:{ pic_a:{ width:'50', defPic:'BmpFlagUp', color:'#FF8000' }, "
                        "pic_b:{ defPic:'NoSuchPicture', color:'nonsense' }, vec_a:{ height:'66', defPic:'VecBgBlue' }, "
                        "vec_b:{ defPic:'Nope' } } }");
    auto a = std::dynamic_pointer_cast<KelPicture>(c->element("pic_a"));
    EXPECT_DOUBLE_EQ(a->picWidth(), 50);
    EXPECT_DOUBLE_EQ(a->picHeight(), 100);
    // #FF8000 splits into 255, 128 and 0, and each part becomes a multiplier rounded to two
    // decimals: 1, 0.5 and 0.
    EXPECT_EQ(a->colorTransform.redMultiplier, 1);
    EXPECT_EQ(a->colorTransform.greenMultiplier, 0.5);
    EXPECT_EQ(a->colorTransform.blueMultiplier, 0);
    auto b = std::dynamic_pointer_cast<KelPicture>(c->element("pic_b"));
    EXPECT_FALSE(b->bmp());
    // Colour text that cannot be read gives a multiplier of 0 instead of leaving the picture
    // untinted.
    EXPECT_EQ(b->colorTransform.redMultiplier, 0);
    auto v = std::dynamic_pointer_cast<KelVector>(c->element("vec_a"));
    ASSERT_TRUE(v->mc());
    EXPECT_DOUBLE_EQ(v->artHeight(), 66);
    EXPECT_DOUBLE_EQ(v->artWidth(), 880);
    // An unknown vector name still creates the element; it fails only when its size is read.
    EXPECT_THROW(c->getNestedObj(c->element("vec_b").get(), "width"), PopupError);
    // getVec returns a new object per call, since a display object can have only one parent.
    // getPic returns the same shared entry, so changing it affects every user of that picture.
    EXPECT_NE(KelPicBase::INS().getVec("VecBgHoney"), KelPicBase::INS().getVec("VecBgHoney"));
    EXPECT_EQ(KelPicBase::INS().getPic("BmpFlagUp"), KelPicBase::INS().getPic("BmpFlagUp"));
    EXPECT_FALSE(KelPicBase::INS().getPic("Nothing"));
}

TEST_F(PrivacyTest, PictureTableMatchesTheArt) {
    auto& lib = rt::ClipLibrary::instance();
    for (auto& [name, pic] : KelPicBase::INS().dicPic) {
        // Sizes are kept both in the picture table and in the art library, so a change to the art
        // must be repeated in the table.
        auto [w, h] = lib.artSize(pic->artId);
        EXPECT_EQ(w, pic->width) << name;
        EXPECT_EQ(h, pic->height) << name;
    }
    EXPECT_EQ(KelPicBase::INS().dicPic.size(), 5u);
}

TEST_F(PrivacyTest, TextColourCases) {
    auto c = controller("popup_group:{ popup_a:{ txt_a:{ color:'#FF0000', text:'Hi' }, txt_b:{ color:'0x00FF00', text:'Hi' }, "
                        "txt_c:{ color:'255', text:'Hi' }, pic_d:{ defPic:'BmpBgDark', color:'#FF0000' } } }");
    auto col = [&](const char* n) { return std::dynamic_pointer_cast<KelText>(c->element(n))->tf()->charFormats()[0].color; };
    // Text fields do not understand the # form and fall back to 0, although the property still
    // returns the original string. Pictures do accept it, as pic_d shows.
    EXPECT_EQ(col("txt_a"), 0u);
    EXPECT_EQ(col("txt_b"), 0x00FF00u);
    EXPECT_EQ(col("txt_c"), 0x0000FFu);
    EXPECT_EQ(c->getNestedObj(c->element("txt_a").get(), "color"), Value("#FF0000"));
    auto pic = c->element("pic_d");
    EXPECT_EQ(pic->colorTransform.redMultiplier, 1);
    EXPECT_EQ(pic->colorTransform.greenMultiplier, 0);
    c->parseCmdList("txt_b.textColor=255;");
    EXPECT_EQ(c->getNestedObj(c->element("txt_b").get(), "textColor").toNumber(), 255);
    auto t = KelText::create();
    // With no colour set, the property is the word null, not an empty string.
    EXPECT_EQ(t->color(), "null");
    EXPECT_EQ(t->textSize(), 0);
}

TEST_F(PrivacyTest, InlineLinkStyleAndPressArea) {
    auto c = controller(
        "popup_group:{ popup_a:{ txt_a:{ textSize:'30', color:'0x5B3A29', x:'10', y:'20', width:'600', height:'60', "
        "text:'Read <a color=0x0000FF underline=1 onPress=[goto=privacy;]>our</a> rules' } } }");
    auto t = std::dynamic_pointer_cast<KelText>(c->element("txt_a"));
    auto tf = t->tf();
    EXPECT_EQ(tf->text(), "Read our rules");
    EXPECT_EQ(tf->numLines(), 1);
    // In "Read our rules" the link covers indexes 5 to 7. Index 9 starts "rules" and must be back
    // in the base style.
    auto& f = tf->charFormats();
    EXPECT_EQ(f[0].color, 0x5B3A29u);
    EXPECT_FALSE(f[0].underline);
    EXPECT_EQ(f[5].color, 0x0000FFu);
    EXPECT_TRUE(f[5].underline);
    EXPECT_EQ(f[7].color, 0x0000FFu);
    EXPECT_EQ(f[9].color, 0x5B3A29u);
    auto btn = t->linkButton();
    ASSERT_TRUE(btn);
    // The button is an invisible press area laid over the link; it still takes presses at alpha 0.
    // As the last child it lies above the text.
    EXPECT_EQ(btn->alpha, 0);
    EXPECT_EQ(t->getChildAt(t->numChildren() - 1), btn);
    auto first = *tf->getCharBoundaries(5);
    auto after = *tf->getCharBoundaries(8);
    EXPECT_DOUBLE_EQ(btn->x, tf->x + first.x);
    EXPECT_DOUBLE_EQ(btn->y, tf->y + first.y);
    // The width runs from the left edge of index 5 to the left edge of index 8, the space after
    // the link.
    EXPECT_NEAR(btn->width(), after.x - first.x, 1e-9);
    EXPECT_NEAR(btn->height(), first.height, 1e-9);
    EXPECT_EQ(std::dynamic_pointer_cast<rt::ArtShape>(btn->background()->bmp())->artId, "privacy/BmpBgDark");
    // the text itself takes no press; the link does
    stage()->pointerDown(t->localToGlobal({tf->x + 10, tf->y + 10}).x, t->localToGlobal({tf->x + 10, tf->y + 10}).y);
    EXPECT_FALSE(PrivacyPolicy::INS().views().view()->onStage());
    press(*btn);
    EXPECT_TRUE(PrivacyPolicy::INS().views().view()->onStage());
}

TEST_F(PrivacyTest, LinkAttributesAreFoundAnywhereInTheText) {
    auto t = KelText::create();
    t->setTextSize(20);
    // The colour stands outside the tag yet styles the link, because attributes are searched for
    // in the whole text. The size 44.5 is cut to 44.
    t->setText("color=0x00FF00 x <a underline=0 textSize=44.5>link</a>");
    auto& f = t->tf()->charFormats();
    size_t at = std::string("color=0x00FF00 x ").size();
    EXPECT_EQ(f[at].color, 0x00FF00u);
    EXPECT_EQ(f[at].size, 44);
    EXPECT_EQ(f[0].size, 20);
    EXPECT_FALSE(t->linkButton());  // no press script, no button
    // The unfinished second tag must not stop the first link from getting its button.
    t->setText("<a onPress=[int_a=1;]>x</a> and a broken <a tag");
    EXPECT_TRUE(t->linkButton());
    t->setText("plain again");
    // The old button is detached, not destroyed: linkButton still returns it, but without a
    // parent.
    EXPECT_FALSE(t->linkButton()->parent());
}

TEST_F(PrivacyTest, YearPickerSteps) {
    rt::Runtime::instance().setCalendarYear(2025);
    auto c = controller("popup_group:{ popup_a:{ scroll_y:{ x:'-120', y:'-150' } } }");
    auto s = std::dynamic_pointer_cast<KelScroll>(c->element("scroll_y"));
    ASSERT_TRUE(s && s->mc());
    auto txt = std::dynamic_pointer_cast<rt::TextField>(s->mc()->getChildByName("txt"));
    auto up = s->mc()->getChildByName("btnUp");
    auto down = s->mc()->getChildByName("btnDown");
    // The picker starts at 2025 - 18 = 2007, with dashes in the middle until a year is chosen.
    EXPECT_EQ(lines(*txt), "2007\n---\n2008\n");
    EXPECT_EQ(s->userAge(), 18);
    press(*up);
    // The first step only replaces the dashes with the year above them, 2007, so the age stays 18.
    // The second step puts 2006 in the middle and the age becomes 19.
    EXPECT_EQ(lines(*txt), "2006\n2007\n2008\n");
    EXPECT_EQ(s->userAge(), 18);
    EXPECT_TRUE(s->yearMoved);
    press(*up);
    EXPECT_EQ(lines(*txt), "2005\n2006\n2007\n");
    EXPECT_EQ(s->userAge(), 19);
    // ageAdult restarts the look but keeps yearMoved
    c->parseCmdList("scroll_y.ageAdult=0;");
    // The line below the dashes is blank because 2026 lies after the current year. For the same
    // reason the next step down stops at 2025.
    EXPECT_EQ(lines(*txt), "2025\n---\n\n");
    EXPECT_TRUE(s->yearMoved);
    press(*down);
    EXPECT_EQ(lines(*txt), "2024\n2025\n\n");
    EXPECT_THROW(c->setNestedObj(s.get(), "userAge", Value("3")), PopupError);
}

TEST_F(PrivacyTest, YearPickerHeldArrowSteps) {
    rt::Runtime::instance().setCalendarYear(2025);
    auto c = controller("popup_group:{ popup_a:{ scroll_y:{ ageAdult:'40' }, ctrl_w:{ onEf:' int_w=1;' } } }");
    auto s = std::dynamic_pointer_cast<KelScroll>(c->element("scroll_y"));
    auto down = s->mc()->getChildByName("btnDown");
    // The pointer stays down here, so the arrow goes on stepping with the ticks until pointerUp.
    press(*down, false);
    // The picker starts between 2025 - 40 = 1985 and 1986, and the press takes the lower line.
    // Holding for 17 ticks adds two more years.
    EXPECT_EQ(s->yearUser, 1986);
    rt::Runtime::instance().runTicks(17);
    EXPECT_EQ(s->yearUser, 1988);
    rt::Rect b = down->getBounds(nullptr);
    stage()->pointerUp(b.x + 1, b.y + 1);
    rt::Runtime::instance().runTicks(20);
    EXPECT_EQ(s->yearUser, 1988);
    // dragging upward steps to earlier years
    rt::Rect sb = s->getBounds(nullptr);
    double x = sb.x + sb.width / 2, y = sb.y + sb.height / 2;
    stage()->pointerDown(x, y);
    stage()->pointerMove(x, y - 30);
    rt::Runtime::instance().runTicks(1);
    EXPECT_EQ(s->yearUser, 1987);
    stage()->pointerUp(x, y - 30);
}

TEST(GMTest, ColourAndGeometry) {
    EXPECT_EQ(GM::colorHex(255), 1);
    EXPECT_EQ(GM::colorHex(128), 0.5);
    // 200 / 255 is about 0.784, and the result is rounded to two decimals.
    EXPECT_EQ(GM::colorHex(200), 0.78);
    EXPECT_EQ(GM::colorHex(0), 0);
    EXPECT_EQ(GM::HEXtoRGB(0x12AB34), (std::vector<int>{0x12, 0xAB, 0x34}));
    EXPECT_EQ(GM::RGBToHEX(0x12, 0xAB, 0x34), 0x12AB34u);
    EXPECT_EQ(GM::pdir(0, 0, 10, 0), 0);
    // The y axis points down while angles grow counterclockwise, so a point below is at 270 and
    // one above at 90.
    EXPECT_EQ(GM::pdir(0, 0, 0, 10), 270);
    EXPECT_EQ(GM::pdir(0, 0, 0, -10), 90);
    // pdis2 adds the absolute differences, 3 + 4, while pdis is the straight-line distance.
    EXPECT_EQ(GM::pdis2(0, 0, 3, -4), 7);
    EXPECT_EQ(GM::pdis(0, 0, 3, 4), 5);
    // The turn takes the short way across zero: the gap is 20 degrees and a fifth of it is added,
    // 350 + 4.
    EXPECT_EQ(GM::rotationF(350, 10), 354);
    // The gap across zero is 40, and half of it from 350 gives 370, which wraps to 10.
    EXPECT_EQ(GM::midHueColor(350, 30), 10);
    auto hsv = GM::RGBtoHSV(0xFF0000);
    EXPECT_EQ(hsv, (std::vector<double>{0, 1, 1}));
    EXPECT_EQ(GM::HSVtoRGB(120, 1, 1), (std::vector<int>{0, 255, 0}));
    // Hue 360 is not wrapped to 0 and gives black, so a caller has to pass hues below 360.
    EXPECT_EQ(GM::HSVtoRGB(360, 1, 1), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(GM::middleCol(0xFFFFFF, 0x00FF00), 0x00FF00u);
    rt::DisplayObject o;
    o.alpha = 0.5;
    // The return value tells whether the fade is finished: 0.5 + 0.25 is not yet 1, and the second
    // call reaches it.
    EXPECT_FALSE(GM::fadeIn(&o, 0.25));
    EXPECT_TRUE(GM::fadeIn(&o, 0.25));
    // A step larger than the remaining alpha finishes at once, and a finished fade-out also hides
    // the object.
    EXPECT_TRUE(GM::fadeOut(&o, 2));
    EXPECT_FALSE(o.visible);
}

TEST(PlatformPrivacyTest, OsCodeAndMobile) {
    rt::LogCapture logs;
    std::string id = "com.x";
    PlatformPrivacy win("WIN 10", &id, "SDL");
    EXPECT_FALSE(win.mobile());
    // The system code is the first word of the version string, and it also decides whether the
    // device counts as mobile.
    EXPECT_EQ(win.platformOS(), "WIN");
    PlatformPrivacy phone("AND 14", nullptr, "SDL");
    EXPECT_TRUE(phone.mobile());
    // A null id is allowed and is reported as "none".
    EXPECT_EQ(phone.applicationID(), "none");
    EXPECT_TRUE(logs.contains("[Platform]   SDL, DESKTOP, WIN, APP_ID:com.x"));
}

TEST_F(PrivacyTest, RegistryBindsElementClasses) {
    // After registration the library creates the C++ element class for a name, not a plain clip.
    registerPrivacyClasses(rt::ClipLibrary::instance());
    auto b = rt::ClipLibrary::instance().create("KelButton");
    EXPECT_TRUE(std::dynamic_pointer_cast<KelButton>(b));
    EXPECT_NO_THROW(rt::ClipLibrary::instance().checkClasses());
}
