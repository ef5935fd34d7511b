#include "privacy/ConsentServices.h"

#include "runtime/Loop.h"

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
    rt::KeyValueStore& _s;
};

class ClientConsentHttp : public ConsentHttp {
public:
    ClientConsentHttp(rt::Http& c, ConsentBodyLimits limits) : _c(c), _limits(limits) {}
    uint64_t get(const std::string& url, Done done) override {
        return _c.getWithLimit(url, _limits.forUrl(url), std::move(done));
    }
    void close(uint64_t id) override { _c.close(id); }

private:
    rt::Http& _c;
    ConsentBodyLimits _limits;
};

}  // namespace

std::shared_ptr<ConsentStore> consentStoreOn(rt::KeyValueStore& store) {
    return std::make_shared<KeyValueConsentStore>(store);
}

size_t ConsentBodyLimits::forUrl(const std::string& url) const {
    std::string path = url.substr(0, url.find_first_of("?#"));
    std::string query = url.size() > path.size() ? url.substr(path.size()) : std::string();
    std::string last = path.substr(path.rfind('/') + 1);
    if (last == "consent.php")
        return query.find("application_id=") != std::string::npos ? description : callback;
    if (last == "privacy.mobile.html") return policyPage;
    if (last == "cookie.privacy.php") return euNotice;
    return other;
}

std::shared_ptr<ConsentHttp> consentHttpOn(rt::Http& client, ConsentBodyLimits limits) {
    return std::make_shared<ClientConsentHttp>(client, limits);
}

PrivacyEnv& privacyEnv() {
    static PrivacyEnv env;
    if (!env.store) env.store = std::make_shared<MemoryConsentStore>();
    return env;
}

void setPrivacyEnv(PrivacyEnv env) {
    if (!env.store) env.store = std::make_shared<MemoryConsentStore>();
    privacyEnv() = std::move(env);
}

uint64_t consentGet(const std::string& url, ConsentHttp::Done done) {
    if (auto& http = privacyEnv().http) return http->get(url, std::move(done));
    rt::postToLoop([done = std::move(done)] {
        rt::HttpResponse r;
        r.error = "no HTTP client";
        done(r);
    });
    return 0;
}

void consentClose(uint64_t id) {
    if (auto& http = privacyEnv().http; http && id) http->close(id);
}

}  // namespace privacy
