#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "crosspromo/GameInfo.h"
#include "platform/Files.h"
#include "runtime/Display.h"

namespace crosspromo {

class MoreGamesApp;

// What the list model asks of the panel that shows it.
class MoreGamesView {
public:
    virtual ~MoreGamesView() = default;
    // `list` is the model's own order, which only grows at its end during a run.
    virtual void redraw(const std::vector<std::string>& list) = 0;
    virtual void show(rt::DisplayObject& container) = 0;
    virtual bool visible() const = 0;
    virtual void setVisible(bool on) = 0;
};

// A view that only keeps its state (no panel on screen).
class ModelOnlyView : public MoreGamesView {
public:
    void redraw(const std::vector<std::string>& list) override { ++redraws, shown = list.size(); }
    void show(rt::DisplayObject&) override { _visible = true; }
    bool visible() const override { return _visible; }
    void setVisible(bool on) override { _visible = on; }
    int redraws = 0;
    size_t shown = 0;

private:
    bool _visible = false;
};

// The more-games list: merges the server's lists, keeps list, entries and icons on disk so that
// the panel opens from the cache at the next start, and downloads icons in a paced queue.
class MoreGamesApp {
public:
    static constexpr const char* DIRECTORY = "kelvantormoreApps";
    static constexpr int ICON_LOADER_DELAY = 30;
    // The side of a row's icon frame, in design units: icons are kept at that size only.
    static constexpr double ICON_SIZE = 96;
    // Decoded icons kept at once; the rest are read from the cache again when a row shows them.
    static constexpr size_t ICONS_KEPT = 48;
    using Click = std::function<void(const GameInfo&)>;
    using ViewFactory = std::function<std::shared_ptr<MoreGamesView>(MoreGamesApp&, Click)>;

    MoreGamesApp(std::string key, Click click, const ViewFactory& makeView = {});
    ~MoreGamesApp();
    MoreGamesApp(const MoreGamesApp&) = delete;
    MoreGamesApp& operator=(const MoreGamesApp&) = delete;

    void newGamesListFromServer(const nlohmann::json& list);
    std::shared_ptr<GameInfo> getGameInfo(int index) const;
    void show(rt::DisplayObject& container);
    // Whether the panel was open; announces "moreAppsDismissed" first when it was.
    bool hide();

    // The download queue's tick.
    void ef();
    // A row shows the entry: a cached icon is decoded now if the panel is up, else when it opens.
    void iconWanted(const std::shared_ptr<GameInfo>& g);
    // Refused for what it is: not asked for again this launch, so no row waits for it.
    bool iconRefused(const GameInfo& g) const;
    size_t iconsKept() const { return _kept.size(); }

    const std::vector<std::string>& viewList() const { return _viewList; }
    std::shared_ptr<GameInfo> entry(const std::string& key) const;
    const std::vector<std::shared_ptr<GameInfo>>& queue() const { return _iconLoaderNeedArr; }
    size_t loadsInFlight() const { return _iconLoaderLoadingNowDic.size(); }
    bool externalWrite() const { return _externalWrite; }
    bool cacheOff() const { return _noCache; }
    rt::Folder folder() const { return _externalWrite ? rt::Folder::Documents : rt::Folder::App; }
    MoreGamesView& view() { return *_view; }
    std::string listFileName() const;
    static std::string entryFolder(int64_t campaign, int64_t game);

private:
    bool supportExternalWrite();
    void loadListFromDisk();
    void loadIconFromDisk(const std::shared_ptr<GameInfo>& g);
    void toIconLoaderNeedArr(const std::shared_ptr<GameInfo>& g);
    void startLoadIcon(const std::shared_ptr<GameInfo>& g);
    void iconLoadedFromServer(uint64_t load, const std::shared_ptr<GameInfo>& g, const rt::PictureResult& r);
    void writeInfo(const GameInfo& g);
    void writeList(const std::vector<std::string>& keys);
    void cacheWritten(const rt::FileResult& r);
    void redraw();
    void keep(const std::shared_ptr<GameInfo>& g);
    bool decoding(const std::shared_ptr<GameInfo>& g) const;

    std::string _kelvantorID;
    bool _externalWrite = false;
    bool _noCache = false;  // a symbolic link was met in the cache folders: none of it is written
    std::shared_ptr<MoreGamesView> _view;
    std::unordered_map<std::string, std::shared_ptr<GameInfo>> _dicList;
    std::vector<std::string> _viewList;
    std::vector<std::shared_ptr<GameInfo>> _iconLoaderNeedArr;
    std::unordered_set<const GameInfo*> _queued;  // what _iconLoaderNeedArr holds, for a quick test
    std::map<uint64_t, std::shared_ptr<GameInfo>> _iconLoaderLoadingNowDic;
    std::vector<std::shared_ptr<GameInfo>> _wanted;  // asked for while the panel was closed
    std::vector<std::shared_ptr<GameInfo>> _kept;    // entries holding a decoded icon, oldest first
    std::unordered_set<std::string> _refusedIcons;   // addresses whose picture was refused this run
    uint64_t _tickHook = 0;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace crosspromo
