#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "runtime/Value.h"
#include "platform/HttpClient.h"
#include "platform/KeyValueStore.h"

namespace privacy {

// The consent values' own store, "kelEU": one typed map and one text.
class ConsentStore {
public:
    virtual ~ConsentStore() = default;
    // None when the key is missing or holds something else.
    virtual std::optional<rt::ValueMap> readMap(const std::string& key) const = 0;
    virtual std::optional<std::string> readText(const std::string& key) const = 0;
    virtual void writeMap(const std::string& key, const rt::ValueMap& map) = 0;
    virtual void writeText(const std::string& key, const std::string& text) = 0;
};

// Text GETs to the consent service; answers arrive on the loop, never inside get().
class ConsentHttp {
public:
    using Done = std::function<void(const rt::HttpResponse&)>;
    virtual ~ConsentHttp() = default;
    virtual uint64_t get(const std::string& url, Done done) = 0;
    // The answer of a closed request is never delivered.
    virtual void close(uint64_t id) = 0;
};

class MemoryConsentStore : public ConsentStore {
public:
    std::optional<rt::ValueMap> readMap(const std::string& key) const override;
    std::optional<std::string> readText(const std::string& key) const override;
    void writeMap(const std::string& key, const rt::ValueMap& map) override { maps[key] = map; }
    void writeText(const std::string& key, const std::string& text) override { texts[key] = text; }
    std::map<std::string, rt::ValueMap> maps;
    std::map<std::string, std::string> texts;
};

// Adapters over the platform services. The store commits on every write: a recorded consent
// answer must survive the app being killed right after the popup closes.
std::shared_ptr<ConsentStore> consentStoreOn(rt::KeyValueStore& store);
// Body limits of the consent service's answers, by kind; a longer answer fails the request.
struct ConsentBodyLimits {
    size_t description = 2u << 20;   // consent.php with the application: the popup description
    size_t callback = 64u << 10;     // consent.php with the values: "OK"
    size_t policyPage = 256u << 10;  // privacy.mobile.html: the view costs some 200 bytes a character
    size_t euNotice = 64u << 10;     // cookie.privacy.php
    size_t other = 1u << 20;
    size_t forUrl(const std::string& url) const;
};
std::shared_ptr<ConsentHttp> consentHttpOn(rt::Http& client, ConsentBodyLimits limits = {});

// What the framework needs from the app; set by the composition root before first use.
struct PrivacyEnv {
    std::string consentBaseUrl;                 // https address ending in "/" (loopback may be http)
    std::shared_ptr<ConsentStore> store;        // the store "kelEU"; memory when unset
    std::shared_ptr<ConsentHttp> http;          // none: every request fails
    std::string platformVersion = "LNX";        // its first three characters are the OS code
    std::optional<std::string> applicationId;   // none when the runtime gives none
    std::string runtimeKind = "SDL";
};

PrivacyEnv& privacyEnv();
void setPrivacyEnv(PrivacyEnv env);

// GET through the configured client; without one the failure still arrives on the loop.
uint64_t consentGet(const std::string& url, ConsentHttp::Done done);
void consentClose(uint64_t id);

}  // namespace privacy
