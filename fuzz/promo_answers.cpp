// Any text as the promotion server's answers and as the cached list on disk: the client must
// neither crash nor name a folder outside its cache.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "crosspromo/KelVantor.h"
#include "crosspromo/PromoEnv.h"
#include "runtime/Log.h"
#include "runtime/Runtime.h"

namespace {

// Stores the callbacks instead of answering them, so the fuzz body decides when each answer
// arrives. The returned id is the callback's position counted from 1, so the first request gets 1
// and no request gets 0.
class Answering : public rt::Http {
public:
    std::vector<rt::HttpCallback> pending;
    rt::HttpRequestId get(const std::string&, rt::HttpCallback done) override {
        pending.push_back(std::move(done));
        return pending.size();
    }
    rt::HttpRequestId postForm(const std::string&, const std::vector<std::pair<std::string, std::string>>&,
                               rt::HttpCallback done) override {
        pending.push_back(std::move(done));
        return pending.size();
    }
    // Closing leaves the callback in pending, so an answer can still reach the client after it has
    // closed the request.
    void close(rt::HttpRequestId) override {}
};

std::filesystem::path root() {
    static std::filesystem::path r = std::filesystem::temp_directory_path() / "fuzz-promo";
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    rt::LogCapture quiet;
    std::string text(reinterpret_cast<const char*>(data), size);
    crosspromo::KelVantor::reset();
    rt::Runtime::reset();
    std::error_code ec;
    // The error-code overload does not throw when the folder is absent, and clearing it keeps the
    // files of one input from influencing the next.
    std::filesystem::remove_all(root(), ec);
    auto files = std::make_shared<rt::Files>(rt::FolderRoots::under(root()));
    // One key both names the cached list file and starts the client below.
    const char* key = "0123456789abcdef0123456789abcdef";
    // The same bytes as a cached list file.
    files->writeText(rt::Folder::Documents, std::string("kelvantormoreApps/list_") + key + ".jsn",
                     text.substr(0, 60000));
    auto http = std::make_shared<Answering>();
    crosspromo::PromoEnv env;
    env.baseUrl = "https://promo.example/";
    env.http = http;
    env.files = files;
    crosspromo::setPromoEnv(env);
    crosspromo::KelVantor::initWithData(key);
    rt::HttpResponse r;
    r.ok = true;
    r.status = 200;
    r.body = text;
    // The first request is answered before the clock moves on; the others wait until the games
    // screen has been asked for.
    if (!http->pending.empty()) http->pending[0](r);
    rt::Runtime::instance().advanceMs(1600);
    auto screen = rt::Runtime::instance().stage();
    crosspromo::KelVantor::showMoreGamesApp(*screen);
    for (size_t i = 1; i < http->pending.size(); ++i) http->pending[i](r);
    rt::Runtime::instance().runTicks(40);
    crosspromo::KelVantor::reset();
    // The client is reset before its environment is emptied, the reverse of the set-up.
    crosspromo::setPromoEnv({});
    return 0;
}
