/*
 * Builds the notice strip, fits its texts and lays a press area over the link words. Both ways of
 * building end in bindChildren, which checks the parts and attaches the press handlers. show
 * places the bar on the stage, takes over the service's texts and calls setBarHeight, which fits
 * the notice, rebuilds it as HTML with a link and measures where that link landed. Presses on the
 * area, the link or the button reach the owner through onShowPolicy and onOkay, so the bar itself
 * decides nothing about consent.
 */
#include "privacy/PrivacyBottomBar.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "localization/TextFit.h"
#include "runtime/ClipLibrary.h"
#include "runtime/Log.h"
#include "privacy/ConsentServices.h"

namespace privacy {

namespace {

// Escapes one character at a time, so the only markup in the result is the <br> put in for breaks:
// "a<b" followed by a break becomes "a&lt;b<br>".
std::string htmlOf(std::u32string_view text) {
    std::string out;
    for (char32_t c : text) {
        if (c == U'\r' || c == U'\n') out += "<br>";
        else out += escapeHtmlText(rt::u32ToUtf8(std::u32string(1, c)));
    }
    return out;
}

}  // namespace

// Each input character is looked at once, so the & of an entity just written is not escaped again.
// Quotes stay as they are, which suits text between tags but not attribute values.
std::string escapeHtmlText(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

std::shared_ptr<PrivacyBottomBar> PrivacyBottomBar::create() {
    std::shared_ptr<PrivacyBottomBar> b(new PrivacyBottomBar());
    auto& lib = rt::ClipLibrary::instance();
    if (lib.hasSymbol(SYMBOL)) {
        b->attachTimeline(lib.symbol(SYMBOL));
        return b;
    }
    // Without the artwork: a plain strip, a field, an area and a button with its label.
    auto bg = std::make_shared<rt::Shape>();
    bg->name = "bg";
    bg->graphics.beginFill(0x5B3A29);
    // Drawn from -1000 to 1000 because show puts the bar's x at the middle of the stage.
    bg->graphics.drawRect(-1000, 0, 2000, 200);
    b->addChild(bg);
    auto t = std::make_shared<rt::TextField>();
    t->name = "txt";
    t->multiline = true;
    t->x = -610;
    t->setBoxSize(920, 200);
    t->defaultTextFormat = rt::TextFormat("_sans", 48, 0xFFF3E6);
    b->addChild(t);
    auto link = std::make_shared<rt::MovieClip>();
    link->name = "link";
    link->graphics.beginFill(LINK_COLOR);
    link->graphics.drawRect(0, 0, 100, 50);
    b->addChild(link);
    auto ok = std::make_shared<rt::MovieClip>();
    ok->name = "btnOk";
    ok->graphics.beginFill(0x7FD1AE);
    ok->graphics.drawRect(-80, -36, 160, 72);
    ok->x = 480, ok->y = 100;
    auto holder = std::make_shared<rt::MovieClip>();
    holder->name = "txt";
    holder->x = -72, holder->y = -30;
    auto label = std::make_shared<rt::TextField>();
    label->name = "txt";
    label->setBoxSize(144, 56);
    label->mouseEnabled = false;
    label->defaultTextFormat = rt::TextFormat("_sans", 28, 0x5B3A29, true);
    label->defaultTextFormat.align = "center";
    holder->addChild(label);
    ok->addChild(holder);
    b->addChild(ok);
    // No timeline is attached on this path, so the children are bound by hand; the artwork path
    // relies on onTimelineAttached.
    b->bindChildren();
    return b;
}

void PrivacyBottomBar::onTimelineAttached() { bindChildren(); }

void PrivacyBottomBar::bindChildren() {
    _bg = getChildByName("bg");
    _txt = child<rt::TextField>("txt");
    _link = child<rt::MovieClip>("link");
    _btnOk = child<rt::MovieClip>("btnOk");
    // show and setBarHeight use these parts without null checks, so a symbol lacking one must fail
    // here.
    if (!_bg || !_txt || !_link || !_btnOk || !okLabel())
        throw rt::LibraryError(std::string("library: symbol ") + SYMBOL + " needs bg, txt, link and btnOk.txt.txt");
    // The area is invisible but still takes presses; setBarHeight moves it over the link words.
    _link->alpha = 0;
    _link->buttonMode = true;
    _btnOk->buttonMode = true;
    _btnOk->mouseChildren = false;
    // The bar lives as long as its owner; the handlers die with it.
    _link->addEventListener(rt::MouseEvent::MOUSE_DOWN, [this](rt::Event&) { pressLink(); });
    _txt->addEventListener(rt::TextEvent::LINK, [this](rt::Event& e) {
        // The event's text comes without the "event:" prefix, so "hndShowPrivacy" is matched by
        // putting the prefix back.
        auto* te = dynamic_cast<rt::TextEvent*>(&e);
        if (te && "event:" + te->text == LINK_EVENT) pressLink();
    });
    _btnOk->addEventListener(rt::MouseEvent::MOUSE_DOWN, [this](rt::Event&) { pressOk(); });
}

std::shared_ptr<rt::TextField> PrivacyBottomBar::okLabel() const {
    if (!_btnOk) return nullptr;
    auto holder = _btnOk->child<rt::DisplayObjectContainer>("txt");
    return holder ? holder->child<rt::TextField>("txt") : nullptr;
}

void PrivacyBottomBar::show(rt::DisplayObject& container, double height, const std::string& notice,
                            const std::string& linkWords, const std::string& linkAddress,
                            const std::string& buttonLabel) {
    _learnMoreLink = linkAddress;
    rt::Stage* stage = container.kind() == rt::DisplayKind::Stage ? static_cast<rt::Stage*>(&container)
                                                                  : container.stage();
    // Without a stage nothing is shown, and of the arguments only the link address has been kept.
    if (!stage) return;
    _stageHeight = stage->stageHeight;
    stage->addChild(shared_from_this());
    x = stage->stageWidth / 2;
    // The layout is designed for a height of 768. On a stage 1536 high the scale is 2, so a bar
    // 150 high starts at 1536 - 150 * 2 = 1236. The y set next still uses the previous height;
    // setBarHeight corrects it.
    scaleX = scaleY = stage->stageHeight / 768.0;
    y = _stageHeight - _height * scaleY;
    // An empty text keeps the one already held: the default at first, later the last one received.
    if (!notice.empty()) _message = notice;
    if (!linkWords.empty()) _learnMore = linkWords;
    setBarHeight(height);
    writeInArea(*okLabel(), buttonLabel.empty() ? "Okay" : buttonLabel, 1, 28);
}

void PrivacyBottomBar::setBarHeight(double h) {
    _height = h;
    _bg->setHeight(h);
    _btnOk->y = h / 2;
    _btnOk->scaleX = _btnOk->scaleY = 1.5;
    if (_btnOk->height() > h) {
        _btnOk->setHeight(h + 10);
        // setHeight changed only the vertical scale, so the horizontal one follows to keep the
        // button's proportions.
        _btnOk->scaleX = _btnOk->scaleY;
    }

    _txt->setHeight(h);
    // Counted in UTF-32 so that sizes and positions below are characters, not bytes.
    const std::u32string words = rt::utf8ToU32(_learnMore);
    writeInArea(*_txt, _message + " " + _learnMore, 3, 48);
    const double fittedSize = _txt->getTextFormat(0).size.value_or(48);

    // Swap the fitted link words for a link, keeping the breaks the fitting chose: a break turned
    // back into a space would push the words past the edge of the field.
    const std::u32string fitted = _txt->chars();
    // Index of the separator before the link words. For "Read this Learn More" the sizes are 20
    // and 10, so cut is 9: head is "Read this", position 9 holds the space or break, and tail is
    // "Learn More".
    const size_t cut = fitted.size() >= words.size() + 1 ? fitted.size() - words.size() - 1 : 0;
    const std::u32string head = fitted.substr(0, cut);
    const bool broken = cut < fitted.size() && fitted[cut] == U'\r';
    const std::u32string tail = cut < fitted.size() ? fitted.substr(cut + 1) : words;
    // Both parts go through htmlOf, so a notice from the service cannot add tags of its own.
    _txt->setHtmlText(htmlOf(head) + (broken ? "<br>" : " ") + "<a href=\"" + LINK_EVENT + "\">" + htmlOf(tail) +
                      "</a>");
    // The space or the <br> takes one character in the field, so the link starts right after it: 9
    // + 1 = 10 in the example above.
    _linkStart = static_cast<int>(head.size()) + 1;
    rt::TextFormat all;
    all.size = fittedSize;
    // The fitted size is applied again after the text was replaced, and before the boundaries are
    // read, since the press area depends on it.
    _txt->setTextFormat(all);
    rt::TextFormat linkFormat;
    linkFormat.size = fittedSize;
    linkFormat.color = LINK_COLOR;
    linkFormat.bold = true;
    _txt->setTextFormat(linkFormat, _linkStart, static_cast<int>(_txt->length()));

    if (auto box = _txt->getCharBoundaries(_linkStart)) {
        _link->x = _txt->x + box->x;
        // Moving the top down by 5 and taking 5 off the height below leaves the bottom edge in
        // place: a box from 10 to 50 gives an area from 15 to 50.
        _link->y = _txt->y + box->y + 5;
        // The area covers the link words on their first line.
        double right = box->right();
        int line = _txt->getLineIndexOfChar(_linkStart);
        for (int i = _linkStart + 1; i < static_cast<int>(_txt->length()); ++i) {
            if (_txt->getLineIndexOfChar(i) != line) break;
            if (auto b = _txt->getCharBoundaries(i)) right = std::max(right, b->right());
        }
        _link->setWidth(std::max(1.0, right - box->x));
        _link->setHeight(std::max(1.0, box->height - 5));
    }

    // Off the stage there is no position to work out; show adds the bar to the stage before it
    // calls this method.
    if (!onStage()) return;
    y = _stageHeight - h * scaleY;
    // Space left under the button in stage pixels. At scale 1 on a stage 768 high, a bar of 100
    // starts at 668; a button 110 high centred at 50 ends at 773, so over is -5 and the button
    // moves up to 45. Dividing by scaleY turns stage pixels into bar units.
    double over = _stageHeight - (y + scaleY * (_btnOk->y + _btnOk->height() / 2));
    if (over < 0 && scaleY > 0) _btnOk->y += over / scaleY;
}

void PrivacyBottomBar::writeInArea(rt::TextField& field, const std::string& text, int maxLines, int startSize,
                                   bool centre) {
    // The language table's fitting, centred on half the field's height and without its
    // per-language size offset.
    localization::FitOptions options;
    options.maxLines = maxLines;
    options.startSize = startSize;
    options.recentre = centre;
    options.middle = field.height() / 2;
    options.widthMargin = WIDTH_MARGIN;
    // lineCount reuses this factor, so it measures with the result of the latest fitting,
    // whichever field that was for.
    _dSclX = localization::writeInArea(field, text, options).widthFactor;
}

int PrivacyBottomBar::lineCount(rt::TextField& field, const rt::TextFormat& format) {
    return localization::countLines(field, format, _dSclX, WIDTH_MARGIN);
}

void PrivacyBottomBar::pressLink() {
    if (onShowPolicy) {
        // The handler runs from a copy, so it may replace or clear onShowPolicy while it is
        // running.
        auto f = onShowPolicy;
        f();
    }
    if (_learnMoreLink.empty()) return;
    const std::string url = _learnMoreLink;
    // The callback captures only the address, not the bar, so the answer may come after the bar
    // has gone. It is a ping: the result is logged and nothing else happens.
    consentGet(url, [url](const rt::HttpResponse& r) {
        if (r.ok) rt::log("[LEAR_MORE_CLICK]:" + url);
        else
            rt::log("[errorLEAR_MORE_CLICK]:GET " + url + " failed: " +
                    (r.error.empty() ? "status " + std::to_string(r.status) : r.error));
    });
}

void PrivacyBottomBar::pressOk() {
    if (onOkay) {
        auto f = onOkay;
        f();
    }
}

}  // namespace privacy
