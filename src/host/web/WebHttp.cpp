/*
 * Runs HTTP requests through functions the page supplies and hands the answers to callbacks on the
 * loop. start() files a request in _open, or directly in _ready when its address is refused. The
 * browser's answer enters at web_http_done, answered() finds the client by id, and complete()
 * moves the request to _ready, from which poll() delivers it. An id is in at most one of the two
 * maps.
 */
#include "host/web/WebHttp.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "platform/Url.h"
#include "runtime/Log.h"

#ifdef __EMSCRIPTEN__
extern "C" {
void web_http_start(unsigned id, const char* url, const char* body, double maxBytes, double connectMs, double totalMs);
void web_http_abort(unsigned id);
}
#endif

namespace rt::web {

namespace {

// Ids are unique across clients: the browser's answers are routed by id alone.
HttpRequestId nextId = 1;
// Holds the ids now in some client's _open. The pointers are not owning: close() and the
// destructor remove their entries, so a late answer finds no client instead of a destroyed one.
std::map<HttpRequestId, WebHttp*> owners;

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}

// scheme://host[:port] of an absolute address, lower-cased; empty when it has no authority.
std::string originOf(const std::string& url, std::string* hostOut = nullptr) {
    size_t sep = url.find("://");
    if (sep == std::string::npos) return "";
    size_t end = url.find_first_of("/?#", sep + 3);
    std::string authority = url.substr(sep + 3, end == std::string::npos ? std::string::npos : end - sep - 3);
    if (size_t at = authority.rfind('@'); at != std::string::npos) authority = authority.substr(at + 1);
    std::string host = authority;
    if (!host.empty() && host[0] == '[') {
        // A bracketed IPv6 address has colons of its own, so "[::1]:80" is cut after the bracket
        // to "[::1]". With no closing bracket, npos + 1 wraps to 0 and the host is empty, which
        // refusal() rejects.
        host = host.substr(0, host.find(']') + 1);
    } else if (size_t colon = host.find(':'); colon != std::string::npos) {
        host = host.substr(0, colon);
    }
    if (hostOut) *hostOut = lower(host);
    return lower(url.substr(0, sep)) + "://" + lower(authority);
}

}  // namespace

WebHttp::WebHttp(HttpOptions options, std::string pageOrigin) : _options(options), _origin(lower(pageOrigin)) {
    addLoopSource(this);
}

WebHttp::~WebHttp() {
    removeLoopSource(this);
    for (auto& [id, _] : _open) {
        owners.erase(id);
#ifdef __EMSCRIPTEN__
        web_http_abort(unsigned(id));
#endif
    }
}

std::string WebHttp::refusal(const std::string& url, const std::string& pageOrigin) {
    std::string host;
    std::string origin = originOf(url, &host);
    if (origin.empty() || host.empty() || url.find_first_of(" \t\r\n") != std::string::npos)
        return "not a valid address";
    std::string scheme = urlScheme(url);
    if (scheme == "https") return "";
    if (scheme != "http") return "only http and https addresses can be fetched";
    if (isLoopbackHost(host) || (!pageOrigin.empty() && origin == lower(pageOrigin))) return "";
    return "plain http is allowed only for loopback hosts";
}

HttpRequestId WebHttp::start(const std::string& url, const std::string* postBody, size_t maxBodyBytes,
                             HttpCallback done) {
    HttpRequestId id = nextId++;
    std::string why = refusal(url, _origin);
    // A refusal takes the same way as an answer, through _ready, so the callback never runs before
    // the caller has its id.
    if (!why.empty()) {
        HttpResponse res;
        res.error = "refused: " + why;
        _ready.emplace(id, std::make_pair(std::move(done), std::move(res)));
        return id;
    }
    // Filed in both maps before the browser is called, so that an answer finds its request however
    // early it comes.
    _open.emplace(id, Open{url, maxBodyBytes, std::move(done)});
    owners[id] = this;
#ifdef __EMSCRIPTEN__
    web_http_start(unsigned(id), url.c_str(), postBody ? postBody->c_str() : nullptr, double(maxBodyBytes),
                   double(_options.connectTimeoutMs), double(_options.totalTimeoutMs));
#else
    (void)postBody;
#endif
    return id;
}

void WebHttp::close(HttpRequestId id) {
    // An open request is aborted, and one already answered only loses its undelivered result.
    // Either way its callback is dropped uncalled; an unknown id does nothing.
    if (_open.erase(id)) {
        owners.erase(id);
#ifdef __EMSCRIPTEN__
        web_http_abort(unsigned(id));
#endif
        return;
    }
    _ready.erase(id);
}

void WebHttp::answered(HttpRequestId id, int status, int flags, std::string body, std::string error) {
    auto it = owners.find(id);
    if (it == owners.end()) return;  // closed meanwhile
    WebHttp* owner = it->second;
    owners.erase(it);
    owner->complete(id, status, flags, std::move(body), std::move(error));
}

void WebHttp::complete(HttpRequestId id, int status, int flags, std::string body, std::string error) {
    auto it = _open.find(id);
    if (it == _open.end()) return;
    HttpResponse res;
    res.status = status;
    // Bit 2 of flags marks a body past its limit and is tested first, so it wins over any error
    // text. Bit 1 marks a time-out and counts only on the failure branch. A 404 keeps its body but
    // gets an error; any other non-zero status below 400 is ok.
    if (flags & 2) {
        res = bodyTooLarge(it->second.url, it->second.maxBody, status);
    } else if (!error.empty() || status == 0) {
        res.timedOut = (flags & 1) != 0;
        res.error = error.empty() ? "no answer" : error;
    } else if (status >= 400) {
        res.body = std::move(body);
        res.error = "HTTP status " + std::to_string(status);
    } else {
        res.body = std::move(body);
        res.ok = true;
    }
    _ready.emplace(id, std::make_pair(std::move(it->second.done), std::move(res)));
    _open.erase(it);
}

void WebHttp::poll() {
    // One at a time: a callback may close another request whose answer is also ready.
    std::vector<HttpRequestId> due;
    // The ids are copied first because callbacks may change _ready. An answer that becomes ready
    // during this pass waits for the next poll().
    for (auto& [id, _] : _ready) due.push_back(id);
    for (HttpRequestId id : due) {
        auto it = _ready.find(id);
        if (it == _ready.end()) continue;
        auto entry = std::move(it->second);
        // Removed before the callback runs, so the callback may close its own id or start new
        // requests without touching the entry in use.
        _ready.erase(it);
        if (entry.first) entry.first(entry.second);
    }
}

}  // namespace rt::web

#ifdef __EMSCRIPTEN__
// Takes ownership of body and error, which must come from malloc: both are copied, then freed. The
// explicit length keeps zero bytes inside the body.
extern "C" __attribute__((used)) void web_http_done(unsigned id, int status, int flags, char* body, int len, char* error) {
    std::string b = body ? std::string(body, size_t(len)) : std::string();
    std::string e = error ? error : "";
    std::free(body);
    std::free(error);
    rt::web::WebHttp::answered(id, status, flags, std::move(b), std::move(e));
}
#endif
