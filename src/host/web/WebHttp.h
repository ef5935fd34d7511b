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
class WebHttp : public StreamingHttp, public LoopSource {
public:
    explicit WebHttp(HttpOptions options = {}, std::string pageOrigin = "");
    ~WebHttp() override;
    WebHttp(const WebHttp&) = delete;
    WebHttp& operator=(const WebHttp&) = delete;

    void close(HttpRequestId id) override;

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
    size_t defaultBodyLimit() const override { return _options.maxBodyBytes; }
    HttpRequestId start(const std::string& url, const std::string* postBody, size_t maxBodyBytes,
                        HttpCallback done) override;
    void complete(HttpRequestId id, int status, int flags, std::string body, std::string error);

    HttpOptions _options;
    std::string _origin;
    std::map<HttpRequestId, Open> _open;
    std::map<HttpRequestId, std::pair<HttpCallback, HttpResponse>> _ready;
};

}  // namespace rt::web
