#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "runtime/Loop.h"

namespace rt {

struct HttpResponse {
    bool ok = false;        // transfer done and status below 400
    int status = 0;         // 0 when no answer came
    bool timedOut = false;
    bool tooLarge = false;  // the answer ran past the request's body limit and was abandoned
    std::string body;       // the answer's bytes (text for text answers)
    std::string error;      // empty when ok
};

using HttpCallback = std::function<void(const HttpResponse&)>;
using HttpRequestId = uint64_t;

struct HttpOptions {
    long connectTimeoutMs = 10000;
    long totalTimeoutMs = 30000;
    // Body limit of requests that name none of their own.
    size_t maxBodyBytes = 8u << 20;
};

// HTTP as the subsystems see it: text GETs and one form POST, answers delivered later on the loop,
// never inside the call. The composition root hands each subsystem the client it should use.
class Http {
public:
    virtual ~Http() = default;
    virtual HttpRequestId get(const std::string& url, HttpCallback done) = 0;
    // One application/x-www-form-urlencoded POST; the fields are encoded by the client.
    virtual HttpRequestId postForm(const std::string& url,
                                   const std::vector<std::pair<std::string, std::string>>& fields,
                                   HttpCallback done) = 0;
    // Forgets the request: its answer, however late, is never delivered. Unknown ids are ignored.
    virtual void close(HttpRequestId id) = 0;

    // The same requests with a limit on the answer's body, chosen by the caller for the kind of
    // request: an answer longer than maxBodyBytes fails (tooLarge, with a log line) and its bytes
    // are dropped. This fallback checks the whole answer; HttpClient stops reading at the limit.
    virtual HttpRequestId getWithLimit(const std::string& url, size_t maxBodyBytes, HttpCallback done);
    virtual HttpRequestId postFormWithLimit(const std::string& url,
                                            const std::vector<std::pair<std::string, std::string>>& fields,
                                            size_t maxBodyBytes, HttpCallback done);
};

// The failure a request gets when its answer passes the limit; logs the line that says so.
HttpResponse bodyTooLarge(const std::string& url, size_t maxBodyBytes, int status = 0);

// A client that holds the body limit itself as the answer streams in: its four requests are one
// start(), with the body to post (none for a GET) and the limit (the client's own by default).
class StreamingHttp : public Http {
public:
    HttpRequestId get(const std::string& url, HttpCallback done) final;
    HttpRequestId postForm(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                           HttpCallback done) final;
    HttpRequestId getWithLimit(const std::string& url, size_t maxBodyBytes, HttpCallback done) final;
    HttpRequestId postFormWithLimit(const std::string& url,
                                    const std::vector<std::pair<std::string, std::string>>& fields,
                                    size_t maxBodyBytes, HttpCallback done) final;

protected:
    virtual size_t defaultBodyLimit() const = 0;
    virtual HttpRequestId start(const std::string& url, const std::string* postBody, size_t maxBodyBytes,
                                HttpCallback done) = 0;
};

// Asynchronous HTTP on libcurl's multi interface, driven from poll() on the loop without blocking.
// Every completion is delivered from poll(), never inside get()/postForm(). https is verified;
// plain http is refused unless the host is a loopback address.
class HttpClient : public StreamingHttp, public LoopSource {
public:
    explicit HttpClient(HttpOptions options = {}, bool registerWithLoop = true);
    ~HttpClient() override;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    void close(HttpRequestId id) override;

    void poll() override;
    bool inFlight() const override { return !_open.empty() || !_ready.empty(); }
    size_t openCount() const { return _open.size() + _ready.size(); }

    // Why an address may not be fetched, or empty when it may.
    static std::string refusal(const std::string& url);

    struct Open;  // one request in flight (public for the transfer's write callback)

private:
    size_t defaultBodyLimit() const override { return _options.maxBodyBytes; }
    HttpRequestId start(const std::string& url, const std::string* postBody, size_t maxBodyBytes,
                        HttpCallback done) override;
    void fail(HttpRequestId id, std::string error, HttpCallback done);
    bool launch(HttpRequestId id, Open& o, const std::string* postBody);
    std::string redirectTarget(Open& o, long status, std::string& why);

    HttpOptions _options;
    bool _registered;
    void* _multi;
    HttpRequestId _nextId = 1;
    std::map<HttpRequestId, std::unique_ptr<Open>> _open;
    // completed (or refused) and not yet delivered; close() drops an entry from here too
    std::map<HttpRequestId, std::pair<HttpCallback, HttpResponse>> _ready;
};

}  // namespace rt
