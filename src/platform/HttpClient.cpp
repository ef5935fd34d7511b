/*
 * Starts GET and form POST requests on one libcurl multi handle and hands their answers to
 * callbacks from poll(). A request that launches waits in _open while collect() gathers its body.
 * When curl reports it finished, poll() either launches it again at a redirect's target under the
 * same id or moves its callback and response to _ready. Requests refused or failed at the start go
 * straight to _ready, so both kinds of outcome reach the caller the same way. The Http and
 * StreamingHttp methods here reduce the four request forms to a callback wrapper or one start()
 * call.
 */
#include "platform/HttpClient.h"

#include <curl/curl.h>
#include <mutex>

#include "platform/Url.h"
#include "runtime/Log.h"

namespace rt {

struct HttpClient::Open {
    // Owned, but with no destructor to free it: whoever drops an Open must first take this handle
    // out of the multi handle and then clean it up. Null while no transfer is attached.
    CURL* easy = nullptr;
    std::string url;
    bool post = false;
    // Redirects followed so far; kept across hops because the same Open is launched again.
    int redirects = 0;
    std::string body;
    size_t maxBody = 0;
    bool tooLarge = false;
    HttpCallback done;
};

namespace {

// Stops the transfer (a write error) at the first byte past the limit: nothing more is kept.
size_t collect(char* data, size_t size, size_t n, void* user) {
    auto* o = static_cast<HttpClient::Open*>(user);
    size_t bytes = size * n;
    // The subtraction cannot wrap, because the body never grows past maxBody. With a limit of 100
    // and 90 bytes held, a chunk of 10 is kept and a chunk of 11 ends the transfer.
    if (bytes > o->maxBody - o->body.size()) {
        o->tooLarge = true;
        o->body.clear();
        // Any count other than the one offered makes curl end the transfer with an error; poll()
        // tells this case from a real write error by tooLarge.
        return 0;
    }
    o->body.append(data, bytes);
    return bytes;
}

// The address without its query, which may carry the user's values.
std::string forLog(const std::string& url) { return url.substr(0, url.find_first_of("?#")); }

bool isLoopback(const std::string& url) {
    CURLU* u = curl_url();
    char* host = nullptr;
    bool yes = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
               curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK && host && isLoopbackHost(host);
    curl_free(host);
    curl_url_cleanup(u);
    return yes;
}

// scheme, host and port, the port filled in when the address leaves it out; empty when no address
std::string originOf(const std::string& url) {
    CURLU* u = curl_url();
    std::string origin;
    char *scheme = nullptr, *host = nullptr, *port = nullptr;
    // Asking for the default port makes an https address without a port equal to one that spells
    // out 443. A part that cannot be read leaves origin empty, which redirectTarget() treats as no
    // match.
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_HOST, &host, 0) == CURLUE_OK &&
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) == CURLUE_OK && scheme && host && port)
        origin = std::string(scheme) + "://" + host + ":" + port;
    // The strings from curl_url_get belong to the caller; curl_free accepts null, so the parts
    // never reached need no check.
    curl_free(scheme);
    curl_free(host);
    curl_free(port);
    curl_url_cleanup(u);
    return origin;
}

constexpr int MAX_REDIRECTS = 5;

}  // namespace

// With registerWithLoop false nothing here arranges for poll() to run, so the owner must call it
// for requests to progress and answers to arrive.
HttpClient::HttpClient(HttpOptions options, bool registerWithLoop) : _options(options), _registered(registerWithLoop) {
    static std::once_flag once;
    // curl's global set-up belongs to the whole process, so it runs once however many clients are
    // made.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    _multi = curl_multi_init();
    if (_registered) addLoopSource(this);
}

// Leaves the loop first, then detaches and frees each easy handle before the multi handle that
// drives them. Callbacks still waiting in _open or _ready are dropped without being called.
HttpClient::~HttpClient() {
    if (_registered) removeLoopSource(this);
    for (auto& [_, o] : _open) {
        curl_multi_remove_handle(static_cast<CURLM*>(_multi), o->easy);
        curl_easy_cleanup(o->easy);
    }
    curl_multi_cleanup(static_cast<CURLM*>(_multi));
}

std::string HttpClient::refusal(const std::string& url) {
    CURLU* u = curl_url();
    std::string why;
    // No scheme is guessed, so an address that lacks one fails here.
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
        why = "not a valid address";
    } else {
        char* scheme = nullptr;
        char* host = nullptr;
        curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
        curl_url_get(u, CURLUPART_HOST, &host, 0);
        std::string s = scheme ? scheme : "";
        std::string h = host ? host : "";
        if (s == "https") {
        } else if (s == "http") {
            if (!isLoopbackHost(h)) why = "plain http is allowed only for loopback hosts";
        } else {
            why = "only http and https addresses can be fetched";
        }
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(u);
    return why;
}

HttpResponse bodyTooLarge(const std::string& url, size_t maxBodyBytes, int status) {
    HttpResponse r;
    // The status is kept although the body is not, so a caller can still see what the server
    // answered.
    r.status = status;
    r.tooLarge = true;
    r.error = "answer larger than " + std::to_string(maxBodyBytes) + " bytes";
    log("[services] http: the answer of " + forLog(url) + " is larger than " + std::to_string(maxBodyBytes) +
        " bytes; request failed");
    return r;
}

HttpRequestId Http::getWithLimit(const std::string& url, size_t maxBodyBytes, HttpCallback done) {
    // The address and limit are captured by value because the answer comes after this call has
    // returned. A body of exactly maxBodyBytes passes.
    return get(url, [url, maxBodyBytes, done = std::move(done)](const HttpResponse& r) {
        if (!done) return;
        if (r.body.size() > maxBodyBytes) return done(bodyTooLarge(url, maxBodyBytes, r.status));
        done(r);
    });
}

HttpRequestId Http::postFormWithLimit(const std::string& url,
                                      const std::vector<std::pair<std::string, std::string>>& fields,
                                      size_t maxBodyBytes, HttpCallback done) {
    return postForm(url, fields, [url, maxBodyBytes, done = std::move(done)](const HttpResponse& r) {
        if (!done) return;
        if (r.body.size() > maxBodyBytes) return done(bodyTooLarge(url, maxBodyBytes, r.status));
        done(r);
    });
}

HttpRequestId StreamingHttp::get(const std::string& url, HttpCallback done) {
    return start(url, nullptr, defaultBodyLimit(), std::move(done));
}

HttpRequestId StreamingHttp::postForm(const std::string& url,
                                      const std::vector<std::pair<std::string, std::string>>& fields,
                                      HttpCallback done) {
    std::string body = formEncode(fields);
    // The encoded form lives only until this call returns, so an implementation of start() must
    // copy it and not keep the pointer.
    return start(url, &body, defaultBodyLimit(), std::move(done));
}

HttpRequestId StreamingHttp::getWithLimit(const std::string& url, size_t maxBodyBytes, HttpCallback done) {
    return start(url, nullptr, maxBodyBytes, std::move(done));
}

HttpRequestId StreamingHttp::postFormWithLimit(const std::string& url,
                                               const std::vector<std::pair<std::string, std::string>>& fields,
                                               size_t maxBodyBytes, HttpCallback done) {
    std::string body = formEncode(fields);
    return start(url, &body, maxBodyBytes, std::move(done));
}

HttpRequestId HttpClient::start(const std::string& url, const std::string* postBody, size_t maxBodyBytes,
                                HttpCallback done) {
    // The id is taken before any check, so a refused request has one too and can be closed before
    // its failure is delivered.
    HttpRequestId id = _nextId++;
    std::string why = refusal(url);
    if (!why.empty()) {
        fail(id, "refused: " + why, std::move(done));
        return id;
    }
    // On the heap because curl keeps the Open's address for collect(); moving the pointer into
    // _open leaves that address unchanged.
    auto o = std::make_unique<Open>();
    o->done = std::move(done);
    o->url = url;
    o->maxBody = maxBodyBytes;
    // The pointer, not the length, decides the method: an empty form is still a POST.
    o->post = postBody != nullptr;
    if (!launch(id, *o, postBody)) {
        fail(id, "cannot start the request", std::move(o->done));
        return id;
    }
    _open.emplace(id, std::move(o));
    return id;
}

// Used for a first request and for each redirect hop; o.url and o.maxBody must be set before. On
// failure o.easy is null and nothing stays in the multi handle.
bool HttpClient::launch(HttpRequestId id, Open& o, const std::string* postBody) {
    const std::string& url = o.url;
    // At the default limit of 8388608 bytes, the announced length may reach 8388608 + 131072 +
    // 1024 = 8520704.
    size_t maxBodyBytes = o.maxBody;
    CURL* e = curl_easy_init();
    o.easy = e;
    if (!e) return false;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    if (isLoopback(url)) curl_easy_setopt(e, CURLOPT_NOPROXY, "*");  // this machine is never behind a proxy
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are followed by poll(), only within the origin and never with the body again.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, _options.connectTimeoutMs);
    // Set on each new handle, so the time starts afresh at every hop: with the default 30000 ms
    // and five redirects, a request may last up to six times that.
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, _options.totalTimeoutMs);
    curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &o);
    // An announced length past the limit is refused before a byte is read. The length is that of
    // the encoded body, which gzip may make a little longer than the text: room for that here,
    // while our own count of the decoded bytes below is exact.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE,
                     static_cast<curl_off_t>(maxBodyBytes + maxBodyBytes / 64 + 1024));
    // poll() gets the id back from the finished handle and uses it to find the entry in _open.
    curl_easy_setopt(e, CURLOPT_PRIVATE, reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
    if (postBody) {
        // The size must come before the copy: curl then copies exactly that many bytes, instead of
        // stopping at the first NUL.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE, static_cast<long>(postBody->size()));
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, postBody->c_str());
    }
    if (curl_multi_add_handle(static_cast<CURLM*>(_multi), e) != CURLM_OK) {
        curl_easy_cleanup(e);
        o.easy = nullptr;
        return false;
    }
    return true;
}

// Where a finished transfer's answer sends it next: empty to deliver the answer as it is, else
// the address to ask instead, or (with why set) a failure.
std::string HttpClient::redirectTarget(Open& o, long status, std::string& why) {
    if (status < 300 || status > 399) return "";
    char* location = nullptr;
    // As curl does not follow redirects itself here, it reports the target it would have gone to,
    // already made absolute. A 3xx answer without one, such as 304, is delivered as it is.
    curl_easy_getinfo(o.easy, CURLINFO_REDIRECT_URL, &location);
    if (!location) return "";
    // Copied because the string belongs to the easy handle, which poll() frees before launching
    // the next hop.
    std::string next = location;
    // The empty check matters: two addresses that both fail to parse would otherwise compare
    // equal.
    if (originOf(next).empty() || originOf(next) != originOf(o.url)) {
        why = "redirected to another origin";
        log("[services] http: " + forLog(o.url) + " redirects to " + logSafe(forLog(next), 120) +
            ", another origin; not followed");
        return "";
    }
    // 307 and 308 ask for the same method and body again. A POST answered with 301, 302 or 303
    // passes on and becomes a GET.
    if (o.post && (status == 307 || status == 308)) {
        why = "redirected with the form to be sent again";
        log("[services] http: " + forLog(o.url) + " asks for the form again at " + logSafe(forLog(next), 120) +
            "; not followed");
        return "";
    }
    // The count holds the hops already taken, so five are followed and a sixth fails.
    if (o.redirects >= MAX_REDIRECTS) {
        why = "too many redirects";
        return "";
    }
    return next;
}

// Between callbacks a request is in _open or in _ready, not both. Erasing an id found in neither
// does nothing.
void HttpClient::close(HttpRequestId id) {
    auto it = _open.find(id);
    if (it != _open.end()) {
        curl_multi_remove_handle(static_cast<CURLM*>(_multi), it->second->easy);
        curl_easy_cleanup(it->second->easy);
        _open.erase(it);
        return;
    }
    _ready.erase(id);
}

void HttpClient::fail(HttpRequestId id, std::string error, HttpCallback done) {
    HttpResponse res;
    res.error = std::move(error);
    // Queued rather than called, which keeps the promise that no callback runs inside get() or
    // postForm().
    _ready.emplace(id, std::make_pair(std::move(done), std::move(res)));
}

void HttpClient::poll() {
    CURLM* multi = static_cast<CURLM*>(_multi);
    if (!_open.empty()) {
        int running = 0;
        curl_multi_perform(multi, &running);
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            void* priv = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &priv);
            HttpRequestId id = static_cast<HttpRequestId>(reinterpret_cast<uintptr_t>(priv));
            auto it = _open.find(id);
            if (it == _open.end()) continue;
            HttpResponse res;
            // Result and status are copied out now, since msg may not be read once its handle is
            // removed from the multi handle below.
            CURLcode code = msg->data.result;
            long status = 0;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_RESPONSE_CODE, &status);
            std::string refused;
            if (code == CURLE_OK && !it->second->tooLarge) {
                std::string next = redirectTarget(*it->second, status, refused);
                if (!next.empty()) {
                    // asked again as a plain GET: the form went to the first address only
                    Open& o = *it->second;
                    curl_multi_remove_handle(multi, o.easy);
                    curl_easy_cleanup(o.easy);
                    o.url = next;
                    o.post = false;
                    o.body.clear();
                    ++o.redirects;
                    // On success the entry stays in _open under its old id, so the caller can
                    // still close it, and a later curl_multi_perform drives the new handle.
                    if (refusal(next).empty() && launch(id, o, nullptr)) continue;
                    // The old handle is already freed; a pointer left here would be freed a second
                    // time at the end of this pass.
                    o.easy = nullptr;
                    refused = "cannot follow the redirect";
                }
            }
            res.status = static_cast<int>(status);
            res.body = std::move(it->second->body);
            // Tested before the general error, because collect()'s stop also arrives as a curl
            // error. The second condition is the announced length being over the allowance, where
            // collect() saw no data.
            if (it->second->tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
                res = bodyTooLarge(it->second->url, it->second->maxBody, res.status);
            } else if (code != CURLE_OK) {
                res.timedOut = code == CURLE_OPERATION_TIMEDOUT;
                res.error = curl_easy_strerror(code);
            } else if (!refused.empty()) {
                res.body.clear();
                res.error = refused;
            } else if (status >= 400) {
                // The body is kept, so a caller can read the server's explanation of a 4xx or 5xx
                // answer.
                res.error = "HTTP status " + std::to_string(status);
            } else {
                res.ok = true;
            }
            _ready.emplace(id, std::make_pair(std::move(it->second->done), std::move(res)));
            if (it->second->easy) {
                curl_multi_remove_handle(multi, it->second->easy);
                curl_easy_cleanup(it->second->easy);
            }
            _open.erase(it);
        }
    }
    // One at a time: a callback may close another request whose answer is also ready, or start
    // new ones, which wait for the next turn.
    std::vector<HttpRequestId> due;
    // Ids are copied first because callbacks may change _ready. The map's order makes delivery
    // within a turn follow the order the requests were started, not the order they finished.
    for (auto& [id, _] : _ready) due.push_back(id);
    for (HttpRequestId id : due) {
        auto it = _ready.find(id);
        // Gone when an earlier callback in this loop closed it.
        if (it == _ready.end()) continue;
        auto entry = std::move(it->second);
        // Erased before the call, so a callback that closes its own id does no harm and the answer
        // cannot be delivered twice.
        _ready.erase(it);
        if (entry.first) entry.first(entry.second);
    }
}

}  // namespace rt
