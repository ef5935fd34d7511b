/*
 * Keeps the one set of services that the promotion client works with and fills in for those that
 * are absent. Requests and stores are looked up in that single slot at the moment of each call, so
 * a new environment counts from the next call on. Setting an environment also registers the reset
 * that empties the slot again.
 */
#include "crosspromo/PromoEnv.h"

#include "runtime/Reset.h"

#include "runtime/Log.h"
#include "runtime/Loop.h"

namespace crosspromo {

namespace {

class LoaderPictures : public PromoPictures {
public:
    explicit LoaderPictures(std::shared_ptr<rt::PictureLoader> loader) : _loader(std::move(loader)) {}
    Id load(const std::string& url, rt::PictureFit fit, rt::PictureCallback done) override {
        return _loader->load(url, std::move(done), rt::PictureLoader::MAX_DOWNLOAD_BYTES, fit);
    }
    Id decode(std::vector<uint8_t> bytes, rt::PictureFit fit, rt::PictureCallback done) override {
        return _loader->decode(std::move(bytes), std::move(done), fit);
    }
    void close(Id id) override { _loader->close(id); }

private:
    std::shared_ptr<rt::PictureLoader> _loader;
};

PromoEnv& envSlot() {
    static PromoEnv env;
    return env;
}

bool& linkNoticed() {
    static bool noticed = false;
    return noticed;
}

// Posting the failure means the caller has its return value before done runs, the same order as
// with a request over the network. No request exists, so the id is 0.
rt::HttpRequestId failLater(rt::HttpCallback done) {
    rt::postToLoop([done = std::move(done)] {
        rt::HttpResponse r;
        r.error = "no HTTP client";
        if (done) done(r);
    });
    return 0;
}

}  // namespace

// A null loader gives null rather than a wrapper around nothing, so an environment without a
// loader still reads as one without pictures.
std::shared_ptr<PromoPictures> promoPicturesOn(std::shared_ptr<rt::PictureLoader> loader) {
    if (!loader) return nullptr;
    return std::make_shared<LoaderPictures>(std::move(loader));
}

PromoEnv& promoEnv() { return envSlot(); }
void setPromoEnv(PromoEnv env) {
    envSlot() = std::move(env);
    linkNoticed() = false;
    rt::onReset("promotion environment", [] {
        envSlot() = PromoEnv{};
        linkNoticed() = false;
    });
}

// Other failed writes return false and are left to the caller. With two link refusals in a run,
// both return true but only the first is logged.
bool promoLinkRefused(const rt::FileResult& r) {
    if (!r.link) return false;
    if (!linkNoticed()) rt::log("[KelVantor] " + r.error + ": going on without the cache");
    linkNoticed() = true;
    return true;
}

rt::KeyValueStore& promoStore(const std::string& name) {
    if (auto& s = envSlot().stores) return s->open(name);
    // No folder that can be created: the stores stay in memory.
    static rt::Stores memory("/proc/self/no-stores");
    return memory.open(name);
}

rt::HttpRequestId promoGet(const std::string& url, rt::HttpCallback done) {
    if (auto& h = envSlot().http) return h->getWithLimit(url, envSlot().answerBodyLimit, std::move(done));
    return failLater(std::move(done));
}

rt::HttpRequestId promoPost(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                            rt::HttpCallback done) {
    if (auto& h = envSlot().http) return h->postFormWithLimit(url, fields, envSlot().answerBodyLimit, std::move(done));
    return failLater(std::move(done));
}

}  // namespace crosspromo
