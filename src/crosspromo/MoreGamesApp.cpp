/*
 * Holds the more-games list and its icons, and feeds both to the panel's view. The constructor
 * fills the list from the disk cache, and newGamesListFromServer later merges the server's answer
 * into it. Missing icons wait in a queue that ef counts down on each tick; startLoadIcon downloads
 * them, and iconLoadedFromServer stores them in memory and in the cache. Icons already cached are
 * decoded when iconWanted asks for them. Once a refused link sets _noCache, the cached files are
 * no longer read or written.
 */
#include "crosspromo/MoreGamesApp.h"

#include <algorithm>
#include <unordered_set>

#include "crosspromo/KelVantor.h"
#include "crosspromo/PromoEnv.h"
#include "crosspromo/utils/Path.h"
#include "runtime/Json.h"
#include "runtime/Log.h"
#include "runtime/Runtime.h"

namespace crosspromo {

// The write probe runs before the list is read, because it may set _noCache, which
// loadListFromDisk obeys. Without a view from the factory a model-only one is used, so _view is
// not null afterwards.
MoreGamesApp::MoreGamesApp(std::string key, Click click, const ViewFactory& makeView) : _kelvantorID(std::move(key)) {
    if (makeView) _view = makeView(*this, click);
    if (!_view) _view = std::make_shared<ModelOnlyView>();
    _externalWrite = supportExternalWrite();
    loadListFromDisk();
    _tickHook = rt::Runtime::instance().addTickHook("more-games icons", [this] { ef(); });
}

// Clearing _alive makes picture callbacks that still arrive return before they touch this object.
// The tick hook captures this and must go too, and loads in progress are closed.
MoreGamesApp::~MoreGamesApp() {
    *_alive = false;
    rt::Runtime::instance().removeTickHook(_tickHook);
    if (auto& pics = promoEnv().pictures)
        for (auto& [id, _] : _iconLoaderLoadingNowDic) pics->close(id);
}

std::string MoreGamesApp::listFileName() const { return std::string(DIRECTORY) + "/list_" + _kelvantorID + ".jsn"; }

// Built from integers, so campaign 7 and game 12 give the subfolder 7/12 and a key's text cannot
// lead elsewhere.
std::string MoreGamesApp::entryFolder(int64_t campaign, int64_t game) {
    return std::string(DIRECTORY) + "/" + std::to_string(campaign) + "/" + std::to_string(game);
}

bool MoreGamesApp::supportExternalWrite() {
    auto& files = promoEnv().files;
    if (!files) return false;
    auto probe = files->probeWritable(rt::Folder::Documents, std::string(DIRECTORY) + "/support.tss");
    if (promoLinkRefused(probe)) _noCache = true;
    return probe.ok;
}

std::shared_ptr<GameInfo> MoreGamesApp::entry(const std::string& key) const {
    auto it = _dicList.find(key);
    return it == _dicList.end() ? nullptr : it->second;
}

std::shared_ptr<GameInfo> MoreGamesApp::getGameInfo(int index) const {
    if (index < 0 || size_t(index) >= _viewList.size()) return nullptr;
    return entry(_viewList[size_t(index)]);
}

// Reads the comma-separated keys and then each game's info.jsn. A key that is malformed, repeated,
// or has no usable info file is skipped without stopping the rest.
void MoreGamesApp::loadListFromDisk() {
    auto& files = promoEnv().files;
    if (!files || _noCache) return;
    auto text = files->readText(folder(), listFileName());
    if (!text || text->empty()) return;
    size_t pos = 0;
    for (;;) {
        size_t comma = text->find(',', pos);
        std::string key = text->substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
        pos = comma + 1;
        // The list may come from a shared folder: its keys name folders only as decimal integers.
        size_t us = key.find('_');
        std::optional<int64_t> campaign, game;
        if (us != std::string::npos) {
            // "7_12" gives campaign 7 and game 12; whatever follows a second underscore is ignored
            // for the folder but stays in the dictionary key.
            campaign = decimalInteger(key.substr(0, us));
            std::string rest = key.substr(us + 1);
            game = decimalInteger(rest.substr(0, rest.find('_')));
        }
        if (campaign && game && !_dicList.count(key)) {
            auto info = files->readText(folder(), entryFolder(*campaign, *game) + "/info.jsn");
            if (info && !info->empty()) {
                // The file may come from a shared folder: nested past the limit, it is no entry.
                std::string why;
                auto j = rt::parseJson(*info, &why);
                if (!j && rt::jsonDepth(*info) > rt::JSON_MAX_DEPTH)
                    rt::log("[KelVantor] cached entry " + std::to_string(*campaign) + "_" + std::to_string(*game) + " refused: " + why);
                if (j && j->is_object()) {
                    auto g = obj2GameInfo(*j);
                    _dicList[key] = g;
                    _viewList.push_back(key);
                    // the icon itself is read when a row shows it
                    if (!g->icon_loaded) toIconLoaderNeedArr(g);
                }
            }
        }
        if (comma == std::string::npos) break;
    }
    KelVantor::moreGamesEnable = !_viewList.empty();
}

// Merges the server's list: new games are added, changed ones replaced, and the key file is
// rewritten if anything differs. _viewList keeps its order and new keys go to the end.
void MoreGamesApp::newGamesListFromServer(const nlohmann::json& list) {
    int64_t total = 0;
    const nlohmann::json* games = nullptr;
    if (list.is_object()) {
        if (auto t = list.find("total"); t != list.end()) total = jsonInteger(*t).value_or(0);
        if (auto g = list.find("games"); g != list.end() && g->is_array()) games = &*g;
    }
    // The smaller of the array size and "total" counts; a missing or negative total means no
    // games.
    size_t count = games ? std::min<size_t>(games->size(), size_t(std::max<int64_t>(total, 0))) : 0;
    bool changed = false;
    std::vector<std::string> keys;
    for (size_t i = 0; i < count; ++i) {
        auto g = obj2GameInfo((*games)[i]);
        g->icon_loaded = false;
        std::string key = g->key();
        keys.push_back(key);
        auto it = _dicList.find(key);
        if (it == _dicList.end()) {
            changed = true;
            _dicList[key] = g;
            // An icon that an earlier run, or another of the maker's apps, stored is reused (read
            // when a row shows it).
            auto& files = promoEnv().files;
            g->icon_loaded = files && files->exists(folder(), entryFolder(g->campaign_id, g->id_game) + "/ico.ibm");
            if (!g->icon_loaded) toIconLoaderNeedArr(g);
        } else if (isNewVersion(g->icon_last_update.value_or(""), it->second->icon_last_update.value_or("")) ||
                   g->featured != it->second->featured) {
            // A newer icon date or a changed featured flag replaces the whole entry. The new one
            // has icon_loaded false, so its picture is downloaded again instead of being taken
            // from the cache.
            changed = true;
            it->second = g;
            toIconLoaderNeedArr(g);
        }
    }
    // Sets, not searches of the lists: a list of thousands of games merges in linear time.
    std::unordered_set<std::string_view> sent(keys.begin(), keys.end());
    // A known game that was not sent marks a change, so the rewritten file no longer names it. It
    // stays in _dicList and _viewList for the rest of this run.
    for (auto& [key, _] : _dicList)
        if (!sent.count(key)) {
            changed = true;
            break;
        }
    if (changed) writeList(keys);
    // Room first: the set looks into the list's strings, which must not move.
    _viewList.reserve(_viewList.size() + keys.size());
    std::unordered_set<std::string_view> shown(_viewList.begin(), _viewList.end());
    // insert reports whether the key was new, which also drops duplicates within the server's
    // list.
    for (auto& k : keys)
        if (shown.insert(k).second) _viewList.push_back(k);
    redraw();
}

// Decodes a cached icon. If the file is missing, empty or does not decode, the entry loses its
// icon_loaded mark and joins the download queue.
void MoreGamesApp::loadIconFromDisk(const std::shared_ptr<GameInfo>& g) {
    auto& files = promoEnv().files;
    auto& pics = promoEnv().pictures;
    std::optional<std::vector<uint8_t>> bytes;
    if (files && !_noCache) bytes = files->readBytes(folder(), entryFolder(g->campaign_id, g->id_game) + "/ico.ibm");
    if (!bytes || bytes->empty() || !pics) {
        g->icon_loaded = false;
        toIconLoaderNeedArr(g);
        return;
    }
    std::weak_ptr<bool> alive = _alive;
    // The callback is created before decode returns the id, so the id travels in a shared cell
    // that is filled in afterwards.
    auto id = std::make_shared<uint64_t>(0);
    auto fit = drawnFit(ICON_SIZE, ICON_SIZE);
    *id = pics->decode(std::move(*bytes), fit, [this, alive, id, g](const rt::PictureResult& r) {
        if (auto a = alive.lock(); !a || !*a) return;
        _iconLoaderLoadingNowDic.erase(*id);
        if (r.ok && r.picture.valid()) {
            g->icon_bmp = std::make_shared<rt::Picture>(r.picture);
            keep(g);
            redraw();
        } else {
            g->icon_loaded = false;
            toIconLoaderNeedArr(g);
        }
    });
    _iconLoaderLoadingNowDic[*id] = g;
}

// Queues an entry once; _queued makes the duplicate test cheap. Start times are staggered: the
// first entry in the queue waits one ICON_LOADER_DELAY, the second one and a half, the third two,
// counted in ticks of ef.
void MoreGamesApp::toIconLoaderNeedArr(const std::shared_ptr<GameInfo>& g) {
    if (g->icon_loaded || iconRefused(*g)) return;
    if (!_queued.insert(g.get()).second) return;
    _iconLoaderNeedArr.push_back(g);
    g->icon_load_timer = int(1 + _iconLoaderNeedArr.size()) * ICON_LOADER_DELAY / 2;
}

void MoreGamesApp::ef() {
    if (_iconLoaderNeedArr.empty()) return;
    // A download may finish inside this walk only later on the loop, so the queue holds still.
    for (size_t i = _iconLoaderNeedArr.size(); i-- > 0;) {
        if (i >= _iconLoaderNeedArr.size()) continue;
        auto g = _iconLoaderNeedArr[i];
        if (g->icon_loaded) continue;
        if (--g->icon_load_timer <= 0) {
            // The wait grows with each try: one delay after the first, two after the second. The
            // entry stays queued while the download runs, and iconLoadedFromServer takes it out.
            ++g->icon_load_try;
            g->icon_load_timer = g->icon_load_try * ICON_LOADER_DELAY;
            startLoadIcon(g);
        }
    }
}

// Starts the download of one icon. An entry without an address, or with one that isPictureAddress
// rejects, starts nothing but remains in the queue.
void MoreGamesApp::startLoadIcon(const std::shared_ptr<GameInfo>& g) {
    auto& pics = promoEnv().pictures;
    if (!pics) return;
    // Loading again on the same entry abandons the transfer still in progress.
    for (auto it = _iconLoaderLoadingNowDic.begin(); it != _iconLoaderLoadingNowDic.end();) {
        if (it->second == g) {
            pics->close(it->first);
            it = _iconLoaderLoadingNowDic.erase(it);
        } else {
            ++it;
        }
    }
    // The address comes from the server: https only (plain http to loopback).
    if (!g->icon_url || !Path::isPictureAddress(*g->icon_url)) return;
    std::weak_ptr<bool> alive = _alive;
    auto id = std::make_shared<uint64_t>(0);
    *id = pics->load(*g->icon_url, drawnFit(ICON_SIZE, ICON_SIZE), [this, alive, id, g](const rt::PictureResult& r) {
        if (auto a = alive.lock(); a && *a) iconLoadedFromServer(*id, g, r);
    });
    _iconLoaderLoadingNowDic[*id] = g;
}

void MoreGamesApp::iconLoadedFromServer(uint64_t load, const std::shared_ptr<GameInfo>& g,
                                        const rt::PictureResult& r) {
    _iconLoaderLoadingNowDic.erase(load);
    bool got = r.ok && r.picture.valid();
    // A failed download stays queued and is tried again; a refused picture would only be refused
    // again, so its address is not asked for until the next launch.
    if (!got && !r.refused) return;
    // Both containers are cleared together; a pointer left in _queued would block the entry from
    // being queued again.
    std::erase(_iconLoaderNeedArr, g);
    _queued.erase(g.get());
    if (!got) {
        if (g->icon_url) _refusedIcons.insert(*g->icon_url);
        redraw();
        return;
    }
    if (g->icon_loaded) return;
    // Set before writeInfo, so the entry is saved in its loaded state. If the picture itself is
    // not written, the next attempt to read it from disk finds nothing and queues a download.
    g->icon_loaded = true;
    writeInfo(*g);
    g->icon_bmp = std::make_shared<rt::Picture>(r.picture);
    keep(g);
    redraw();
    // the icon as it is drawn: small enough to encode on the loop
    if (auto& files = promoEnv().files; files && !_noCache)
        if (auto png = rt::encodePng(r.picture))
            cacheWritten(files->writeBytes(folder(), entryFolder(g->campaign_id, g->id_game) + "/ico.ibm", *png));
}

void MoreGamesApp::cacheWritten(const rt::FileResult& r) {
    if (promoLinkRefused(r)) _noCache = true;
}

bool MoreGamesApp::iconRefused(const GameInfo& g) const {
    return g.icon_url && _refusedIcons.count(*g.icon_url);
}

bool MoreGamesApp::decoding(const std::shared_ptr<GameInfo>& g) const {
    for (auto& [_, e] : _iconLoaderLoadingNowDic)
        if (e == g) return true;
    return false;
}

// Acts on entries whose icon is cached but not in memory. While the panel is hidden the wish is
// noted in _wanted and show carries it out; an entry already being loaded is not started twice.
void MoreGamesApp::iconWanted(const std::shared_ptr<GameInfo>& g) {
    if (!g || !g->icon_loaded || g->icon_bmp) return;
    if (!_view->visible()) {
        if (std::find(_wanted.begin(), _wanted.end(), g) == _wanted.end()) _wanted.push_back(g);
        return;
    }
    if (!decoding(g)) loadIconFromDisk(g);
}

// Moves the entry to the newest end and frees the oldest pictures beyond ICONS_KEPT. A freed entry
// keeps icon_loaded, so iconWanted can decode it again from disk.
void MoreGamesApp::keep(const std::shared_ptr<GameInfo>& g) {
    std::erase(_kept, g);
    _kept.push_back(g);
    // Rows draw copies of their icons, so dropping the oldest blanks nothing on screen.
    while (_kept.size() > ICONS_KEPT) {
        _kept.front()->icon_bmp.reset();
        _kept.erase(_kept.begin());
    }
}

void MoreGamesApp::writeInfo(const GameInfo& g) {
    if (auto& files = promoEnv().files; files && !_noCache)
        cacheWritten(files->writeText(folder(), entryFolder(g.campaign_id, g.id_game) + "/info.jsn", g.toInfoJson().dump()));
}

void MoreGamesApp::writeList(const std::vector<std::string>& keys) {
    std::string text;
    for (size_t i = 0; i < keys.size(); ++i) text += (i ? "," : "") + keys[i];
    if (auto& files = promoEnv().files; files && !_noCache) cacheWritten(files->writeText(folder(), listFileName(), text));
}

void MoreGamesApp::redraw() { _view->redraw(_viewList); }

void MoreGamesApp::show(rt::DisplayObject& container) {
    _view->show(container);
    // a list read from the cache alone has not been drawn yet: its rows ask for their icons now
    redraw();
    // The list is moved out first, because iconWanted can append to _wanted while the loop runs.
    auto wanted = std::move(_wanted);
    _wanted.clear();
    for (auto& g : wanted) iconWanted(g);
}

// The dismissed event goes out only if the panel was open, and before it is made invisible. The
// result tells whether there was a panel to close.
bool MoreGamesApp::hide() {
    bool was = _view->visible();
    if (was) {
        rt::Event e(KelVantor::MOREAPPS_DISMISSED);
        KelVantor::DISPACHER().dispatchEvent(e);
    }
    _view->setVisible(false);
    return was;
}

}  // namespace crosspromo
