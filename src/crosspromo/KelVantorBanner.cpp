// The promotion banner of the client: three thumbs over a background (version 1) or the carousel.
#include <algorithm>
#include <cmath>

#include "crosspromo/KelVantor.h"
#include "crosspromo/PromoEnv.h"
#include "crosspromo/construct/Background.h"
#include "crosspromo/construct/Frame1.h"
#include "crosspromo/utils/Path.h"
#include "localization/LocKELVANTOR.h"
#include "localization/TextCase.h"
#include "runtime/ClipLibrary.h"
#include "runtime/Log.h"
#include "runtime/Runtime.h"

namespace crosspromo {

using nlohmann::json;

namespace {

// All the banner's mutable state, held in one object so that bannerReset can drop it by assigning
// a fresh one. dataLoaded and icons belong to the list on screen, iconsNext to the list waiting
// for the next show. root is weak, so the banner does not keep its container alive.
struct Banner {
    double thumbSeparation = 0;
    std::weak_ptr<rt::DisplayObjectContainer> root;
    std::shared_ptr<rt::Sprite> back, thumbsContainer;
    std::shared_ptr<Background> bgH, bgV;
    std::vector<std::shared_ptr<Frame1>> icons, iconsNext;
    std::shared_ptr<rt::MovieClip> bannerMc;
    int iconInxNow = 0;
    double pause = 0, time = 0;
    std::vector<std::string> reported;
    BannerParams params;
    json dataLoaded;
    uint64_t showTimeout = 0, tickHook = 0;
    std::vector<rt::ListenerHandle> handles;
};

// The one Banner, built on first use. It is assigned over rather than replaced, so references
// taken from it keep pointing at the live state.
Banner& B() {
    static Banner b;
    return b;
}

// Ids may arrive as text or as numbers; both become the same text, so 42 and "42" compare equal in
// showNextBannerIcon. A missing field gives an empty string, and a value that is neither text nor
// integer gives its JSON dump.
std::string idText(const json& g, const char* field) {
    if (!g.is_object() || !g.contains(field)) return "";
    const json& v = g[field];
    if (v.is_string()) return v.get<std::string>();
    if (auto i = jsonInteger(v)) return std::to_string(*i);
    return v.dump();
}

// Gives an empty string for a missing field or one that is not text, where get would throw.
std::string textField(const json& g, const char* field) {
    return g.is_object() && g.contains(field) && g[field].is_string() ? g[field].get<std::string>() : std::string();
}

// The number of games to use is the smaller of the array size and "total". Five games with a total
// of 3 give 3; a missing or negative total gives 0, clamped before the cast to size_t so that it
// cannot wrap to a huge count.
size_t usedGames(const json& list) {
    if (!list.is_object() || !list.contains("games") || !list["games"].is_array()) return 0;
    int64_t total = list.contains("total") ? jsonInteger(list["total"]).value_or(0) : 0;
    return std::min<size_t>(list["games"].size(), size_t(std::max<int64_t>(total, 0)));
}

// Looks at the array alone and not at "total". It guards the carousel, which steps through the
// whole array and needs at least one game to wrap its index.
bool hasGames(const json& list) {
    return list.is_object() && list.contains("games") && list["games"].is_array() && !list["games"].empty();
}

// The fill has alpha 0: the rectangle spans the thumb area without being seen. Thumbs are placed
// relative to its corner.
std::shared_ptr<rt::Sprite> thumbArea(const BannerParams& p) {
    auto area = std::make_shared<rt::Sprite>();
    area->x = p.cont_x;
    area->y = p.cont_y;
    area->graphics.beginFill(0xFF0000, 0);
    area->graphics.drawRect(0, 0, p.cont_width, p.cont_height);
    area->graphics.endFill();
    return area;
}

// A null parent or one that is no container gives null, so lookups can be passed straight to
// restart and stopClip, which ignore null and anything that is not a MovieClip.
rt::DisplayPtr childOf(const rt::DisplayPtr& p, std::string_view name) {
    auto* c = dynamic_cast<rt::DisplayObjectContainer*>(p.get());
    return c ? c->getChildByName(name) : nullptr;
}

void restart(const rt::DisplayPtr& p) {
    if (auto m = std::dynamic_pointer_cast<rt::MovieClip>(p)) m->gotoAndPlay(1);
}

void stopClip(const rt::DisplayPtr& p) {
    if (auto m = std::dynamic_pointer_cast<rt::MovieClip>(p)) m->stop();
}

}  // namespace

// The references returned here point into the one Banner, so their contents change with the next
// show, hide or reset.
const BannerParams& KelVantor::bannerParams() { return B().params; }
const json& KelVantor::dataLoaded() { return B().dataLoaded; }
const std::vector<std::shared_ptr<Frame1>>& KelVantor::icons() { return B().icons; }
const std::vector<std::shared_ptr<Frame1>>& KelVantor::iconsNext() { return B().iconsNext; }
std::shared_ptr<rt::MovieClip> KelVantor::bannerMc() { return B().bannerMc; }
std::shared_ptr<rt::Sprite> KelVantor::bannerBack() { return B().back; }
int KelVantor::iconInxNow() { return B().iconInxNow; }
double KelVantor::thumbSeparation() { return B().thumbSeparation; }
double KelVantor::carouselPause() { return B().pause; }
const std::vector<std::string>& KelVantor::bannerAlreadySendedImpressions() { return B().reported; }

// Listeners, timeout and tick hook are released first, because the assignment at the end discards
// the handles and ids needed to release them.
void KelVantor::bannerReset() {
    auto& b = B();
    for (auto& h : b.handles) h.remove();
    rt::Runtime::instance().clearTimeout(b.showTimeout);
    rt::Runtime::instance().removeTickHook(b.tickHook);
    if (b.back) b.back->removeFromParent();
    for (auto& t : b.icons) t->removeFromParent();
    if (b.bannerMc) b.bannerMc->removeFromParent();
    b = Banner();
}

void KelVantor::bannerAuthAnswer(const json& answer) {
    auto& b = B();
    // Both backgrounds are made now, since the orientation becomes known only when show is called.
    b.bgH = Background::create("horizontal", answer);
    b.bgV = Background::create("vertical", answer);
    if (answer.contains("banners")) {
        // Lists that come with the authentication answer become the waiting list, so the first
        // show has something to display.
        setDataNextLoaded(answer["banners"]);
        loadBannerImages(answer["banners"]);
    }
}

void KelVantor::loadBannerImages(const json& list) {
    auto& b = B();
    // A waiting list that is replaced before it was shown takes its thumbs with it.
    b.iconsNext.clear();
    // Version 1 takes the size from the params of the latest show, which is 0 before the first
    // one; constructV1 sizes the thumbs again when it places them. Version 2 has a fixed size.
    double size = bannerVersion() == 1 ? std::trunc(b.params.thumb_size) : THUMB_V2;
    std::string device = udid().value_or("null");
    // Both versions draw the pictures of the first three games only.
    for (size_t i = 0, n = std::min<size_t>(usedGames(list), THUMBS_DRAWN); i < n; ++i) {
        const json& g = list["games"][i];
        b.iconsNext.push_back(Frame1::create(idText(g, "game_id"), textField(g, "icon"), device,
                                             idText(g, "campaign_id"), textField(g, "market_url"), master_id(), size));
    }
}

// Stores the placement and starts the delay; the building happens in bannerShowStep. A second call
// within the delay clears the first timeout, so the list is consumed once and the last placement
// counts.
void KelVantor::show(const std::string& type, double x, double y, double width, double height,
                     const std::shared_ptr<rt::DisplayObjectContainer>& container, double container_x,
                     double container_y, double container_width, double container_height, double thumb_size) {
    auto& b = B();
    // Only the banner is rebuilt: an open more-games panel stays, or a store visit from it that
    // brings up the resume panel (and this banner) would close it and let the music back in.
    if (b.back) bannerHide();
    b.root = container;
    b.params = BannerParams{type, x, y, width, height, container_x, container_y, container_width, container_height,
                            thumb_size};
    rt::Runtime::instance().clearTimeout(b.showTimeout);
    b.showTimeout = rt::Runtime::instance().setTimeout([] { bannerShowStep(); }, BANNER_SHOW_DELAY_MS);
}

// Moves the waiting list and its thumbs to the screen, then asks for the next list. With no
// waiting games nothing is built this time, but the request still goes out.
void KelVantor::bannerShowStep() {
    auto& b = B();
    b.showTimeout = 0;
    if (hasGames(dataNextLoaded())) {
        b.dataLoaded = dataNextLoaded();
        // After the swap iconsNext holds the thumbs of the former list, which are dropped. The
        // waiting data is emptied too, so one list is not shown twice.
        std::swap(b.icons, b.iconsNext);
        b.iconsNext.clear();
        setDataNextLoaded(json());
        try {
            if (bannerVersion() == 1) constructV1();
            else constructV2();
        } catch (const std::exception& e) {
            // A failed build ends here, so getCampaign below still runs and a later show has a
            // list to try.
            rt::log(e.what());
        }
    }
    getCampaign();
}

// Takes the banner sprite and the thumb area off the screen. The backgrounds and the carousel clip
// are held by Banner as well and so remain for the next build.
void KelVantor::clean() {
    auto& b = B();
    if (b.thumbsContainer) b.thumbsContainer->removeFromParent();
    if (b.back) b.back->removeFromParent();
    b.thumbsContainer.reset();
    b.back.reset();
}

void KelVantor::bannerHide() {
    auto& b = B();
    // With dataLoaded empty, showNextBannerIcon returns at once, so a late icon or a tick cannot
    // fill a hidden banner. The waiting list is left alone for the next show.
    b.dataLoaded = json();
    for (auto& t : b.icons) t->removeFromParent();
    b.icons.clear();
    if (b.bannerMc) {
        stopClip(childOf(b.bannerMc, "bee"));
        stopClip(childOf(b.bannerMc, "fx"));
    }
    clean();
}

// Builds the static banner: reports the impression, settles the thumb size, then stacks background
// and thumbs. Fitting and placing work on "along", the side the three thumbs run on, and "across",
// so one set of formulas serves both orientations.
void KelVantor::constructV1() {
    auto& b = B();
    auto& p = b.params;
    if (b.back) clean();
    // The version-1 impression: every pair of the list on screen.
    std::string pairs;
    // Builds one comma-separated text for the whole list: games 12 and 15 of campaign 7 give
    // "7_12,7_15". It covers all used games, even those past the three thumbs.
    for (size_t i = 0, n = usedGames(b.dataLoaded); i < n; ++i) {
        const json& g = b.dataLoaded["games"][i];
        pairs += (i ? "," : "") + idText(g, "campaign_id") + "_" + idText(g, "game_id");
    }
    std::string device = udid() ? Path::value(*udid()) : "null";
    promoGet(Path::url() + "sendData/impression" + "&id_campaigns=" + Path::value(pairs) +
                 "&master_id=" + std::to_string(master_id()) + "&device_id=" + device,
             [](const rt::HttpResponse& r) { log(r.ok ? r.body : r.error); });

    bool horizontal = p.type == "horizontal";
    if (!horizontal && p.type != "vertical")
        throw std::runtime_error("KelVantor.construct: You need enter a valid type, it can be 'horizontal' or 'vertical'.");
    double along = horizontal ? p.cont_width : p.cont_height, across = horizontal ? p.cont_height : p.cont_width;
    // A size of 0 or one that does not fit three times is replaced by a third of the length less
    // 5: a length of 605 gives 200. p refers to the stored params, so loadBannerImages sees the
    // adjusted size for the next list.
    if (p.thumb_size == 0 || 3 * p.thumb_size > along) p.thumb_size = (along - 5) / 3;
    if (p.thumb_size > across) p.thumb_size = across;
    // The leftover is shared by four gaps, before, between and after the thumbs. A length of 742
    // with thumbs of 242 leaves 16, so the gap is 4 and the thumbs start at 4, 250 and 496.
    b.thumbSeparation = (along - 3 * p.thumb_size) / 4;
    for (auto& t : b.icons) t->setSize(p.thumb_size);

    b.back = std::make_shared<rt::Sprite>();
    b.back->name = "banner";
    b.back->x = p.x;
    b.back->y = p.y;
    auto bg = horizontal ? b.bgH : b.bgV;
    if (bg) b.back->addChild(bg);
    b.thumbsContainer = thumbArea(p);
    b.back->addChild(b.thumbsContainer);
    // Added from last to first, so the first game's thumb lies on top. A list shorter than three
    // leaves the later places empty and does not move the others.
    for (int i = 2; i >= 0; --i) {
        if (size_t(i) >= b.icons.size()) continue;
        auto& t = b.icons[size_t(i)];
        double along0 = i * (p.thumb_size + b.thumbSeparation) + b.thumbSeparation;
        t->x = horizontal ? along0 : (p.cont_width - p.thumb_size) / 2;
        t->y = horizontal ? (p.cont_height - p.thumb_size) / 2 : along0;
        t->setSize(p.thumb_size);
        b.thumbsContainer->addChild(t);
    }
    // If the container has gone in the meantime, the banner is built but attached to nothing.
    if (auto r = b.root.lock()) r->addChild(b.back);
    // Stretches the backgrounds from 780 by 300, or 300 by 780, to the banner's box. A horizontal
    // banner of 390 by 150 gives a scale of 0.5 on both axes.
    for (auto& g : {b.bgH, b.bgV})
        if (g) {
            bool h = g == b.bgH;
            g->scaleX = p.width / (h ? 780 : 300);
            g->scaleY = p.height / (h ? 300 : 780);
        }
}

// Builds the carousel banner. The sprite and thumb area are new at each build, while the clip with
// its listeners and tick hook is made once and moved into the new sprite, so a repeated show does
// not register them twice.
void KelVantor::constructV2() {
    auto& b = B();
    auto& p = b.params;
    if (b.back) clean();
    b.back = std::make_shared<rt::Sprite>();
    b.back->name = "banner";
    b.back->x = p.x;
    b.back->y = p.y;
    b.thumbsContainer = thumbArea(p);
    b.back->addChild(b.thumbsContainer);
    if (auto r = b.root.lock()) r->addChild(b.back);
    if (!b.bannerMc) {
        auto& lib = rt::ClipLibrary::instance();
        // The throw is caught in bannerShowStep, which goes on to request the next list.
        if (!lib.hasSymbol("McKelvantorBanner")) throw std::runtime_error("KelVantor.construct: no carousel clip");
        b.bannerMc = lib.create("McKelvantorBanner");
        b.bannerMc->name = "bannerMc";
        if (auto r = childOf(b.bannerMc, "btnRight"))
            b.handles.push_back(r->addEventListener(rt::MouseEvent::MOUSE_DOWN, [](rt::Event&) {
                showNextBannerIcon(1);
                // The pause holds the turn clock without resetting it: a press 2 s into a turn
                // waits 5 s, and then the remaining 3 s run.
                B().pause = CAROUSEL_PAUSE_S;
            }));
        if (auto l = childOf(b.bannerMc, "btnLeft"))
            b.handles.push_back(l->addEventListener(rt::MouseEvent::MOUSE_DOWN, [](rt::Event&) {
                showNextBannerIcon(-1);
                B().pause = CAROUSEL_PAUSE_S;
            }));
        b.tickHook = rt::Runtime::instance().addTickHook("promotion banner carousel", [] { bannerMcEnterFrame(); });
    }
    auto& mc = *b.bannerMc;
    if (p.type == "vertical") {
        // Scaled by the width of the thumb area: 290 gives a scale of 1, and in a banner 780 high
        // the alignments -1, 0 and 1 then put y at 0, 270 and 540. Another alignment value leaves
        // y as it was.
        double s = p.cont_width / 290;
        mc.scaleX = mc.scaleY = s;
        mc.x = p.width / 2;
        if (bannerAlign() == -1) mc.y = 0;
        else if (bannerAlign() == 0) mc.y = p.height / 2 - 120 * s;
        else if (bannerAlign() == 1) mc.y = p.height - 240 * s;
    } else {
        // Scaled by the height of the thumb area: 240 gives 1.15, and in a banner 780 wide the
        // alignments -1, 0 and 1 put x at 166.75, 390 and 613.25.
        double s = p.cont_height * 1.15 / 240;
        mc.scaleX = mc.scaleY = s;
        mc.y = 0;
        if (bannerAlign() == -1) mc.x = 145 * s;
        else if (bannerAlign() == 0) mc.x = p.width / 2;
        else if (bannerAlign() == 1) mc.x = p.width - 145 * s;
    }
    b.back->addChild(b.bannerMc);
    // Fitted where it is shown, at every build: the first call registers the field, later ones refit it.
    if (auto mg = std::dynamic_pointer_cast<rt::TextField>(childOf(b.bannerMc, "txtMG")))
        if (localization::LocKELVANTOR::initialized())
            localization::LocKELVANTOR::INS().locText(mg, localization::LocKELVANTOR::IDS_TR_MORE_GAMES, 1, true,
                                                      localization::LocalizationKel::CASE_UP);
    // Each build starts a new round: impressions may be reported again, the clock is at zero and
    // the first game is drawn through step 0.
    b.reported.clear();
    b.pause = 0;
    b.time = 0;
    b.iconInxNow = 0;
    showNextBannerIcon(0, true);
}

void KelVantor::bannerMcEnterFrame() {
    auto& b = B();
    auto& mc = b.bannerMc;
    // Time stands still while the app is deactivated or the clip is off screen, so no game is
    // turned past, or reported as seen, unseen.
    if (appDeactivatedNow() || !mc || !mc->visible || !mc->parent() || !mc->onStage()) return;
    if (localization::LocKELVANTOR::initialized())
        localization::LocKELVANTOR::INS().refitWhenTheScreenChanges(*rt::Runtime::instance().stage());
    // Each call counts as one frame at the stage's nominal rate, so at 60 frames a second a turn
    // takes about 300 calls. The small addend prevents a division by zero.
    double dt = 1 / (rt::Runtime::instance().stage()->frameRate + 0.001);
    if (b.pause > 0) {
        b.pause -= dt;
        return;
    }
    b.time += dt;
    if (b.time >= CAROUSEL_TURN_S) {
        b.time = 0;
        showNextBannerIcon(1, true);
    }
}

// Moves the carousel by step, fills in name and icon, and reports the game's first appearance.
// Step 0 stays on the current game and replays the "bee" and "fx" clips. overlay decides whether
// the "osv" clip is raised and replayed over the icon.
void KelVantor::showNextBannerIcon(int step, bool overlay) {
    auto& b = B();
    if (!b.bannerMc || !hasGames(b.dataLoaded)) return;
    const json& games = b.dataLoaded["games"];
    int n = int(games.size());
    if (step == 0 && childOf(b.bannerMc, "bee")) {
        restart(childOf(b.bannerMc, "bee"));
        restart(childOf(b.bannerMc, "fx"));
    }
    b.iconInxNow += step;
    // Wraps at both ends: with three games, 1 after index 2 leads to 0 and -1 from index 0 leads
    // to 2.
    if (b.iconInxNow >= n) b.iconInxNow = 0;
    if (b.iconInxNow < 0) b.iconInxNow = n - 1;
    const json& g = games[size_t(b.iconInxNow)];
    std::string c = idText(g, "campaign_id"), id = idText(g, "game_id");
    std::shared_ptr<Frame1> picked;
    // The thumb is found by campaign and game id, not by index, because the list can hold more
    // games than thumbs. All thumbs are taken out first, so the former one does not stay under the
    // new; a game without a thumb shows its name alone.
    for (size_t i = 0; i < std::min<size_t>(3, b.icons.size()); ++i) {
        b.icons[i]->removeFromParent();
        if (b.icons[i]->campaign_id() == c && b.icons[i]->game_id() == id) picked = b.icons[i];
    }
    if (auto t = std::dynamic_pointer_cast<rt::TextField>(childOf(b.bannerMc, "txt"))) {
        std::string name = localization::toUpperCase(textField(g, "name"));
        if (localization::LocKELVANTOR::initialized())
            localization::LocKELVANTOR::INS().writeInArea(t, name, 1, 15);
        else
            t->setText(name);
    }
    std::string pair = c + "_" + id;
    // One impression per game and build: later turns and redraws after an icon load find the pair
    // already in the list.
    if (std::find(b.reported.begin(), b.reported.end(), pair) == b.reported.end()) {
        b.reported.push_back(pair);
        std::string device = udid() ? Path::value(*udid()) : "null";
        std::string url = Path::url() + "sendData/impression" + "&id_campaign=" + Path::value(c) + "&master_id=" +
                          std::to_string(master_id()) + "&device_id=" + device + "&game_id=" + Path::value(id);
        rt::log("\t\t[banner Impression GAME_ID]:" + pair);
        rt::log("\t\t[banner Impression url]:" + url);
        promoGet(url, [](const rt::HttpResponse& r) {
            if (!r.ok) log(r.error);
        });
    }
    auto ico = std::dynamic_pointer_cast<rt::DisplayObjectContainer>(childOf(b.bannerMc, "icoCont"));
    if (picked && ico) {
        picked->x = picked->y = 0;
        picked->setSize(THUMB_V2);
        // The thumb goes to the bottom so that the container's other children stay above it.
        ico->addChildAt(picked, 0);
    }
    if (ico && overlay)
        if (auto osv = ico->getChildByName("osv")) {
            ico->setChildIndex(osv, ico->numChildren() - 1);
            restart(osv);
        }
}

// Redraws the current game so that a freshly loaded icon appears, whichever thumb it belongs to.
// The overlay is left alone, and the impression is not repeated because the pair has been
// recorded.
void KelVantor::iconLoadedUpdBanner(const std::shared_ptr<Frame1>&) {
    auto& mc = B().bannerMc;
    if (mc && mc->visible && mc->parent()) showNextBannerIcon(0, false);
}

}  // namespace crosspromo
