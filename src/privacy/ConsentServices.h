#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "runtime/Value.h"
#include "platform/Files.h"
#include "platform/HttpClient.h"
#include "platform/KeyValueStore.h"
#include "platform/LinkOpener.h"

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

class MemoryConsentStore : public ConsentStore {
public:
    std::optional<rt::ValueMap> readMap(const std::string& key) const override;
    std::optional<std::string> readText(const std::string& key) const override;
    void writeMap(const std::string& key, const rt::ValueMap& map) override { maps[key] = map; }
    void writeText(const std::string& key, const std::string& text) override { texts[key] = text; }
    std::map<std::string, rt::ValueMap> maps;
    std::map<std::string, std::string> texts;
};

// The consent store over a platform store. It commits on every write: a recorded consent answer
// must survive the app being killed right after the popup closes.
std::shared_ptr<ConsentStore> consentStoreOn(rt::KeyValueStore& store);

// The phone's advertising identifier as the bootstrap reads it.
struct AdvertisingId {
    std::optional<std::string> id;  // none when the phone gives none
    bool trackingEnabled = false;   // true when the user asked to limit ad tracking
};
using AdvertisingIdDone = std::function<void(const AdvertisingId&)>;

// Body limits of the consent service's answers, by kind; a longer answer fails the request.
struct ConsentBodyLimits {
    size_t description = 2u << 20;   // consent.php with the application: the popup description
    size_t callback = 64u << 10;     // consent.php with the values: "OK"
    size_t policyPage = 256u << 10;  // privacy.mobile.html: the view costs some 200 bytes a character
    size_t euNotice = 64u << 10;     // cookie.privacy.php
    size_t other = 1u << 20;
    size_t forUrl(const std::string& url) const;
};

// What the framework needs from the app; set by the composition root before first use.
struct PrivacyEnv {
    std::string consentBaseUrl;                 // https address ending in "/" (loopback may be http)
    std::shared_ptr<ConsentStore> store;        // the store "kelEU"; memory when unset
    std::shared_ptr<rt::Http> http;             // text GETs to the consent service; none: every request fails
    std::string platformVersion = "LNX";        // its first three characters are the OS code
    std::optional<std::string> applicationId;   // none when the runtime gives none
    std::string runtimeKind = "SDL";
    std::shared_ptr<rt::Files> files;           // the policy's cached page and agreement; none: nothing kept
    std::shared_ptr<rt::LinkOpener> links;      // links of the policy page; none: they do nothing
    // Reads the advertising identifier once; done runs inside the call or later on the loop.
    // None: there is no identifier.
    std::function<void(AdvertisingIdDone done)> readAdvertisingId;
    ConsentBodyLimits bodyLimits;               // each request's limit, by its kind
};

PrivacyEnv& privacyEnv();
void setPrivacyEnv(PrivacyEnv env);

// GET through the configured client, with the body limit of the request's kind; without a
// client the failure still arrives on the loop.
rt::HttpRequestId consentGet(const std::string& url, rt::HttpCallback done);
// The answer of a closed request is never delivered.
void consentClose(rt::HttpRequestId id);

}  // namespace privacy
