#pragma once
#include <map>
#include <memory>
#include <string>

#include "platform/HttpClient.h"
#include "runtime/Loop.h"

namespace rt::web {

// HTTP through the browser's fetch, under the contract of rt::Http: answers are delivered from
// poll() on the loop, never inside get()/postForm(); an answer past its body limit is abandoned as
// it streams in; the connect and total time-outs of HttpOptions hold. Plain http is refused unless
// the host is a loopback address or the page's own origin (which the browser reached over it).
class WebHttp : public Http, public LoopSource {
public:
    explicit WebHttp(HttpOptions options = {}, std::string pageOrigin = "");
    ~WebHttp() override;
    WebHttp(const WebHttp&) = delete;
    WebHttp& operator=(const WebHttp&) = delete;

    HttpRequestId get(const std::string& url, HttpCallback done) override;
    HttpRequestId postForm(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                           HttpCallback done) override;
    void close(HttpRequestId id) override;
    HttpRequestId getWithLimit(const std::string& url, size_t maxBodyBytes, HttpCallback done) override;
    HttpRequestId postFormWithLimit(const std::string& url,
                                    const std::vector<std::pair<std::string, std::string>>& fields,
                                    size_t maxBodyBytes, HttpCallback done) override;

    void poll() override;
    bool inFlight() const override { return !_open.empty() || !_ready.empty(); }

    // Why an address may not be fetched from a page of this origin, or empty when it may.
    static std::string refusal(const std::string& url, const std::string& pageOrigin);
    // The browser's answer to request id (called from the page's JavaScript).
    static void answered(HttpRequestId id, int status, int flags, std::string body, std::string error);

private:
    struct Open {
        std::string url;
        size_t maxBody = 0;
        HttpCallback done;
    };
    HttpRequestId start(const std::string& url, const std::string* postBody, size_t maxBodyBytes, HttpCallback done);
    void complete(HttpRequestId id, int status, int flags, std::string body, std::string error);

    HttpOptions _options;
    std::string _origin;
    std::map<HttpRequestId, Open> _open;
    std::map<HttpRequestId, std::pair<HttpCallback, HttpResponse>> _ready;
};

}  // namespace rt::web
