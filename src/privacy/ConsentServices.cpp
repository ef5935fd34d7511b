/*
 * Connects the consent framework to the app: it keeps the one shared environment, offers a consent
 * store in memory or over the platform's key-value store, and sends GET requests with a body limit
 * chosen from the URL. privacyEnv() fills in a memory store whenever none is set, so callers use
 * the store without a check.
 */
#include "privacy/ConsentServices.h"

#include "runtime/Loop.h"
#include "runtime/Reset.h"

namespace privacy {

std::optional<rt::ValueMap> MemoryConsentStore::readMap(const std::string& key) const {
    auto it = maps.find(key);
    if (it == maps.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> MemoryConsentStore::readText(const std::string& key) const {
    auto it = texts.find(key);
    if (it == texts.end()) return std::nullopt;
    return it->second;
}

namespace {

class KeyValueConsentStore : public ConsentStore {
public:
    explicit KeyValueConsentStore(rt::KeyValueStore& s) : _s(s) {}
    std::optional<rt::ValueMap> readMap(const std::string& key) const override {
        auto e = _s.get(key);
        if (!e) return std::nullopt;
        // An entry of the other kind, or a value that is no text in readText(), reads as missing.
        if (auto* m = std::get_if<rt::ValueMap>(&*e)) return *m;
        return std::nullopt;
    }
    std::optional<std::string> readText(const std::string& key) const override {
        auto e = _s.get(key);
        if (!e) return std::nullopt;
        if (auto* v = std::get_if<rt::Value>(&*e); v && v->isText()) return v->toText();
        return std::nullopt;
    }
    void writeMap(const std::string& key, const rt::ValueMap& map) override {
        _s.set(key, map);
        _s.flush();
    }
    void writeText(const std::string& key, const std::string& text) override {
        _s.set(key, rt::Value(text));
        _s.flush();
    }

private:
    // Held by reference, so the platform store must outlive this object.
    rt::KeyValueStore& _s;
};

}  // namespace

std::shared_ptr<ConsentStore> consentStoreOn(rt::KeyValueStore& store) {
    return std::make_shared<KeyValueConsentStore>(store);
}

namespace {
void registerReset() {
    // Drops the app's client, store and callbacks; the next privacyEnv() call supplies an empty
    // memory store.
    rt::onReset("privacy environment", [] { privacyEnv() = PrivacyEnv{}; });
}
}  // namespace

PrivacyEnv& privacyEnv() {
    static PrivacyEnv env;
    if (!env.store) env.store = std::make_shared<MemoryConsentStore>();
    return env;
}

void setPrivacyEnv(PrivacyEnv env) {
    registerReset();
    if (!env.store) env.store = std::make_shared<MemoryConsentStore>();
    privacyEnv() = std::move(env);
}

size_t ConsentBodyLimits::forUrl(const std::string& url) const {
    // The query is cut off first, so a slash inside a parameter cannot change which page name is
    // read.
    std::string path = url.substr(0, url.find_first_of("?#"));
    std::string query = url.size() > path.size() ? url.substr(path.size()) : std::string();
    // Without a slash rfind() gives npos, and npos + 1 wraps to 0, so the whole path is the name.
    std::string last = path.substr(path.rfind('/') + 1);
    if (last == "consent.php")
        return query.find("application_id=") != std::string::npos ? description : callback;
    if (last == "privacy.mobile.html") return policyPage;
    if (last == "cookie.privacy.php") return euNotice;
    return other;
}

rt::HttpRequestId consentGet(const std::string& url, rt::HttpCallback done) {
    auto& env = privacyEnv();
    if (auto& http = env.http) return http->getWithLimit(url, env.bodyLimits.forUrl(url), std::move(done));
    // Posted rather than called here, so done does not run before the caller has its id.
    rt::postToLoop([done = std::move(done)] {
        rt::HttpResponse r;
        r.error = "no HTTP client";
        done(r);
    });
    // Id 0 stands for no request; consentClose() ignores it.
    return 0;
}

void consentClose(rt::HttpRequestId id) {
    if (auto& http = privacyEnv().http; http && id) http->close(id);
}

}  // namespace privacy
