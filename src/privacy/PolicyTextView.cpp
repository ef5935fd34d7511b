#include "privacy/PolicyTextView.h"

#include <vector>

#include <algorithm>

#include "runtime/ClipLibrary.h"
#include "runtime/Log.h"
#include "runtime/Runtime.h"
#include "privacy/ConsentServices.h"
#include "privacy/Limits.h"

namespace privacy {

int frameOf(const rt::DisplayObjectContainer* container) {
    auto* clip = dynamic_cast<const rt::MovieClip*>(container);
    return clip ? clip->currentFrame() : 1;
}

std::optional<std::string> readPolicyFile(std::string_view name) {
    auto& files = privacyEnv().files;
    if (!files) return std::string();
    return files->readText(rt::Folder::App, name);
}

bool writePolicyFile(std::string_view name, std::string_view text) {
    auto& files = privacyEnv().files;
    if (!files) return false;
    return files->writeText(rt::Folder::App, name, text).ok;
}

namespace {

size_t countChars(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

constexpr size_t MAX_CACHED_BYTES = 65535;

}  // namespace

std::shared_ptr<PolicyTextView> PolicyTextView::create() {
    std::shared_ptr<PolicyTextView> v(new PolicyTextView());
    v->name = "policy_mc";
    auto& lib = rt::ClipLibrary::instance();
    if (lib.hasSymbol(SYMBOL)) {
        v->attachTimeline(lib.symbol(SYMBOL));
    } else {
        // Without the artwork the view still works, plainly: a field and two empty clips.
        auto t = std::make_shared<rt::TextField>();
        t->name = "txt";
        t->multiline = t->wordWrap = true;
        t->x = -580, t->y = TEXT_TOP;
        t->setBoxSize(1080, 680);
        t->defaultTextFormat = rt::TextFormat("_sans", 30, 0x5B3A29);
        v->addChild(t);
        auto thumb = std::make_shared<rt::MovieClip>();
        thumb->name = "btnScroll";
        thumb->x = 575, thumb->y = THUMB_TOP;
        v->addChild(thumb);
        auto close = std::make_shared<rt::MovieClip>();
        close->name = "btnClose";
        close->graphics.beginFill(0xFF8FB1);
        close->graphics.drawCircle(0, 0, 45);
        close->x = 575, close->y = -337;
        v->addChild(close);
        v->bindChildren();
    }
    return v;
}

void PolicyTextView::onTimelineAttached() { bindChildren(); }

void PolicyTextView::bindChildren() {
    _txt = child<rt::TextField>("txt");
    _btnScroll = getChildByName("btnScroll");
    _btnClose = getChildByName("btnClose");
    if (!_txt) throw rt::LibraryError(std::string("library: symbol ") + SYMBOL + " needs a text field txt");
    if (!_btnScroll || !_btnClose)
        throw rt::LibraryError(std::string("library: symbol ") + SYMBOL + " needs btnScroll and btnClose");
    _txtYs = _txt->y;
    _designFormat = _txt->defaultTextFormat;
    // Our own listener runs before the field's: page links go through the platform's rules only.
    _linkHandle = _txt->addEventListener(
        rt::MouseEvent::CLICK, [this](rt::Event& e) { onTextClick(e); }, false, 1);
}

PolicyTextView::~PolicyTextView() {
    _retryHandle.remove();
    _tickHandle.remove();
    _pressHandle.remove();
    _upHandle.remove();
}

std::string PolicyTextView::pageUrl() const { return privacyEnv().consentBaseUrl + TEXT_PATH; }

void PolicyTextView::start() {
    std::weak_ptr<PolicyTextView> weak = std::static_pointer_cast<PolicyTextView>(shared_from_this());
    _retryHandle.remove();
    _retryHandle = rt::Runtime::instance().stage()->addEventListener(rt::Event::ENTER_FRAME, [weak](rt::Event&) {
        if (auto v = weak.lock()) v->retryTick();
    });
    showText(readPolicyFile(POLICY_FILE), false);
    request();
}

void PolicyTextView::request() {
    std::weak_ptr<PolicyTextView> weak = std::static_pointer_cast<PolicyTextView>(shared_from_this());
    std::string url = pageUrl();
    consentGet(url, [weak, url](const rt::HttpResponse& r) {
        auto v = weak.lock();
        if (!v) return;
        if (!r.ok) {
            rt::log("[errorPrivacyLoad]:GET " + url + " failed: " +
                    (r.error.empty() ? "status " + std::to_string(r.status) : r.error));
            return;
        }
        v->disposeLoading();
        v->showText(r.body, true);
    });
}

void PolicyTextView::retryTick() {
    if (_parSet) {
        auto par = _par.lock();
        if (!par || frameOf(par.get()) != _parFrm) {
            disposeLoading();
            return;
        }
    }
    if (!showsMessage() || _callCount >= CALL_TRY_MAX) return;
    if (--_callDelay > 0) return;
    _callDelay = CALL_TRY_EVERY_SEC;
    ++_callCount;
    request();
    if (_callCount >= CALL_TRY_MAX) disposeLoading();
}

void PolicyTextView::disposeLoading() { _retryHandle.remove(); }

void PolicyTextView::watchContainer(const std::shared_ptr<rt::DisplayObjectContainer>& container) {
    _par = container;
    _parSet = container != nullptr;
    _parFrm = frameOf(container.get());
}

bool PolicyTextView::showsMessage() const {
    // Asked every tick: compare the field's characters as they are, without making a text of them.
    static const std::u32string message = [] {
        std::string ascii = TXT_PLEASE_CONNECT;
        return std::u32string(ascii.begin(), ascii.end());
    }();
    return _txt->chars() == message;
}

namespace {

// The bounded passes as they are: each pass removes the first match of each rule in turn. Every
// edit is a removal (a double break keeps its first half), so the text is a list of its characters
// that edits unlink, and each rule searches on from where no match lies before: an edit can only
// make matches that span the join, starting a pattern's length before it at most.
void boundedPasses(std::string& text, int passes) {
    struct Rule {
        std::string_view what;
        int32_t skip, remove;  // the part of a match removed
        int32_t from;          // no match starts before it
    };
    Rule rules[] = {{"  ", 0, 2, 0}, {"\t", 0, 1, 0}, {"<br /><br />", 6, 6, 0}, {"<br />", 0, 6, 0}};
    // Characters by their place in the original text, which orders the ones left as the text does.
    const auto n = int32_t(text.size());
    const int32_t end = n;  // past the last character
    std::vector<int32_t> next(size_t(n) + 1), prev(size_t(n) + 1);
    for (int32_t i = 0; i <= n; ++i) next[size_t(i)] = i + 1, prev[size_t(i)] = i - 1;
    next[size_t(n)] = end;
    int32_t head = n > 0 ? 0 : end;
    auto matches = [&](int32_t i, std::string_view what) {
        for (char c : what) {
            if (i == end || text[size_t(i)] != c) return false;
            i = next[size_t(i)];
        }
        return true;
    };
    for (int pass = 0; pass < passes; ++pass) {
        bool changed = false;
        for (auto& r : rules) {
            int32_t at = r.from;
            while (at != end && !matches(at, r.what)) at = next[size_t(at)];
            r.from = at;
            if (at == end) continue;
            int32_t first = at;
            for (int32_t k = 0; k < r.skip; ++k) first = next[size_t(first)];
            int32_t last = first;
            for (int32_t k = 1; k < r.remove; ++k) last = next[size_t(last)];
            const int32_t before = first == head ? -1 : prev[size_t(first)], after = next[size_t(last)];
            if (before < 0) head = after;
            else next[size_t(before)] = after;
            prev[size_t(after)] = before;
            changed = true;
            for (auto& o : rules) {
                if (o.from >= first && o.from <= last) o.from = after;  // it went: on from the join
                int32_t c = before;
                for (size_t k = 1; c >= 0 && k < o.what.size(); ++k) {
                    if (c < o.from && matches(c, o.what)) o.from = c;
                    c = c == head ? -1 : prev[size_t(c)];
                }
            }
        }
        if (!changed) break;
    }
    std::string out;
    out.reserve(text.size());
    for (int32_t i = head; i != end; i = next[size_t(i)]) out.push_back(text[size_t(i)]);
    text = std::move(out);
}

}  // namespace

std::string PolicyTextView::cleanPage(std::string text) {
    // The removals reach one result in any order, and each one's count does not depend on the order:
    // a single scan finds it, and when the passes would have finished within their bound it is theirs.
    std::string out;
    out.reserve(text.size());
    size_t removals = 0;
    for (char c : text) {
        if (c == '\t') {
            ++removals;
            continue;
        }
        out.push_back(c);
        size_t m = out.size();
        if (c == ' ' && m >= 2 && out[m - 2] == ' ') {
            out.resize(m - 2);
            ++removals;
        } else if (c == '>' && m >= 6 && std::string_view(out).substr(m - 6) == "<br />") {
            out.resize(m - 6);
            ++removals;
        }
    }
    // Each pass makes at least one removal until none is left.
    if (removals <= size_t(CLEAN_PASSES)) text = std::move(out);
    else boundedPasses(text, CLEAN_PASSES);
    size_t begin = text.find("<body>");
    if (begin == std::string::npos) begin = 0;
    size_t end = text.find("</body>", begin);
    end = end == std::string::npos ? text.size() : end + 7;
    text.erase(end);
    text.erase(0, begin);
    return text;
}

void PolicyTextView::showText(std::optional<std::string_view> text, bool clean) {
    if (!text || countChars(*text) < MIN_TEXT_LEN) {
        // A policy already on screen (the cached one, say) beats the message.
        if (_hasPolicy) return;
        _txt->setHeight(100);
        _txt->defaultTextFormat.size = 35;
        _txt->setText(TXT_PLEASE_CONNECT);
        _txt->y = _txtYm;
        placeThumb();
        return;
    }
    _txt->y = TEXT_TOP;
    placeThumb();
    _txt->setHeight(15000);
    rt::TextFormat link;
    link.bold = true;
    link.color = LINK_RGB;
    _txt->styleSheet["a"] = link;
    _txt->htmlSizeRange = std::pair<double, double>(limits::MIN_TEXT_SIZE, limits::MAX_TEXT_SIZE);
    // The message may have left its size behind; a policy reads at the designed one.
    _txt->defaultTextFormat = _designFormat;
    if (clean) _txt->setHtmlText(cleanPage(std::string(*text)));
    else _txt->setHtmlText(*text);
    _hasPolicy = true;
    // Every character takes a byte at least, so a longer text is not even written out to be measured.
    if (_txt->length() <= MAX_CACHED_BYTES) {
        std::string html = _txt->htmlText();
        if (html.size() <= MAX_CACHED_BYTES) writePolicyFile(POLICY_FILE, html);
    }
    double h = _txt->textHeight() + 100;
    _txt->setHeight(h);
    _txtYm = 400 - h;
}

double PolicyTextView::thumbYFor(double fieldY) const {
    double span = _txtYm - _txtYs;
    if (span == 0) return THUMB_TOP;
    return THUMB_TOP + THUMB_TRAVEL * (fieldY - _txtYs) / span;
}

void PolicyTextView::placeThumb() { _btnScroll->y = thumbYFor(_txt->y); }

void PolicyTextView::show(rt::Stage* stage) {
    if (!stage) return;
    auto stagePtr = std::static_pointer_cast<rt::Stage>(stage->shared_from_this());
    if (_inited && _stage.lock() != stagePtr) disposeScrolling();
    if (!_inited) {
        std::weak_ptr<PolicyTextView> weak = std::static_pointer_cast<PolicyTextView>(shared_from_this());
        _tickHandle = addEventListener(rt::Event::ENTER_FRAME, [weak](rt::Event&) {
            if (auto v = weak.lock()) v->scrollTick();
        });
        _pressHandle = addEventListener(rt::MouseEvent::MOUSE_DOWN, [weak](rt::Event& e) {
            if (auto v = weak.lock()) v->onPress(e);
        });
        _upHandle = stage->addEventListener(rt::MouseEvent::MOUSE_UP, [weak](rt::Event&) {
            if (auto v = weak.lock()) v->_press = false;
        });
        _stage = stagePtr;
        _inited = true;
    }
    stage->addChild(shared_from_this());
    x = stage->stageWidth / 2;
    y = stage->stageHeight / 2;
    scaleX = scaleY = stage->stageHeight / 768.0;
}

void PolicyTextView::hide() {
    if (!shown()) return;
    disposeScrolling();
    removeFromParent();
}

void PolicyTextView::disposeScrolling() {
    _tickHandle.remove();
    _pressHandle.remove();
    _upHandle.remove();
    _press = false;
    _inited = false;
}

double PolicyTextView::localPointerY() const {
    auto st = _stage.lock();
    if (!st) return _lastMouseY;
    return globalToLocal({st->mouseX, st->mouseY}).y;
}

void PolicyTextView::onPress(rt::Event& e) {
    e.stopPropagation();
    _lastMouseY = localPointerY();
    for (auto* t = dynamic_cast<rt::DisplayObject*>(e.target); t && t != this; t = t->parentRaw()) {
        if (t == _btnClose.get()) {
            hide();
            return;
        }
    }
    _press = true;
}

void PolicyTextView::scrollTick() {
    if (!_press) return;
    double my = localPointerY();
    double lo = std::min(_txtYm, _txtYs);
    _txt->y = std::clamp(_txt->y + (my - _lastMouseY), lo, _txtYs);
    _lastMouseY = my;
    placeThumb();
}

void PolicyTextView::onTextClick(rt::Event& e) {
    auto* me = dynamic_cast<rt::MouseEvent*>(&e);
    if (!me || e.target != _txt.get()) return;
    rt::Point p = _txt->globalToLocal({me->stageX, me->stageY});
    int i = _txt->getCharIndexAtPoint(p.x, p.y);
    if (i < 0 || _txt->charFormats()[size_t(i)].url.empty()) return;
    // The field itself would raise page-defined events or use whatever opener is installed.
    e.stopImmediatePropagation();
    const std::string url = _txt->charFormats()[size_t(i)].url;
    if (url.rfind("event:", 0) == 0) return;
    if (auto& links = privacyEnv().links) links->open(url);
}

}  // namespace privacy
