/*
 * Checks HttpClient against a small httplib server in the same process, and checks separately the
 * body limit that the Http interface applies by itself. A test starts requests whose callbacks
 * store the answers in local variables once testloop turns the runtime's loop, so assertions
 * placed before the first turn show that nothing is delivered inside the call. The server's
 * handlers run on other threads, which is why its counters are atomic and its plain strings are
 * read after the answer has arrived.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

#include "LoopDriver.h"
#include "support/Emulation.h"
#include "platform/HttpClient.h"
#include "runtime/Log.h"

using namespace rt;
using testsupport::scaledMs;

namespace {

// An in-process server on 127.0.0.1 with a free port.
class LoopbackServer {
public:
    LoopbackServer() {
        svr.Get("/hello", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("hello " + req.get_param_value("name"), "text/plain");
        });
        svr.Post("/form", [this](const httplib::Request& req, httplib::Response& res) {
            lastContentType = req.get_header_value("Content-Type");
            lastBody = req.body;
            res.set_content("got " + req.get_param_value("device_id"), "text/plain");
        });
        svr.Get("/fail", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
            res.set_content("broken", "text/plain");
        });
        svr.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            std::this_thread::sleep_for(std::chrono::milliseconds(scaledMs(400)));
            ++slowServed;
            res.set_content("late", "text/plain");
        });
        // 64 MB announced up front, and the same streamed without a length
        svr.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
            // The length, 64 * 1048576 = 67108864 bytes, goes out in the headers. Pieces are
            // capped at 65536 bytes and at what is left, so the last one cannot overrun it.
            res.set_content_provider(size_t(64) << 20, "text/plain", [](size_t offset, size_t length, httplib::DataSink& sink) {
                std::string chunk(std::min<size_t>(length, 65536), 'x');
                (void)offset;
                return sink.write(chunk.data(), chunk.size());
            });
        });
        svr.Get("/stream", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [this](size_t offset, httplib::DataSink& sink) {
                // The offset is the number of bytes sent so far; storing it before each piece
                // records how far the client let the stream run.
                streamed = offset;
                // A chunked answer has no length, so the provider must end it with sink.done();
                // the comma expression then returns true, since false would mean failure.
                if (offset >= (size_t(64) << 20)) return sink.done(), true;
                std::string chunk(65536, 'y');
                return sink.write(chunk.data(), chunk.size());
            });
        });
        // Binding comes before the thread starts, so that url() knows the port the system chose.
        port = svr.bind_to_any_port("127.0.0.1");
        // listen_after_bind() blocks until stop(), hence the thread. The wait that follows keeps a
        // test from using or stopping the server before it runs.
        thread = std::thread([this] { svr.listen_after_bind(); });
        while (!svr.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackServer() {
        // stop() makes the listening call return. Joining first would wait for ever, and
        // destroying a thread that is still joinable ends the program.
        svr.stop();
        thread.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }

    httplib::Server svr;
    int port = 0;
    std::thread thread;
    std::string lastContentType, lastBody;
    std::atomic<int> slowServed{0};
    std::atomic<size_t> streamed{0};
};

}  // namespace

TEST(Http, AnswersArriveOnTheLoopNotInsideTheCall) {
    LoopbackServer server;
    HttpClient http;
    std::optional<HttpResponse> got, posted;
    http.get(server.url("/hello?name=") + "Pip", [&](const HttpResponse& r) { got = r; });
    http.postForm(server.url("/form"), {{"device_id", "a b&c"}, {"id_game", "7"}}, [&](const HttpResponse& r) { posted = r; });
    EXPECT_FALSE(got);
    EXPECT_TRUE(http.inFlight());
    ASSERT_TRUE(testloop::runUntil([&] { return got && posted; }));
    EXPECT_TRUE(got->ok);
    EXPECT_EQ(got->status, 200);
    EXPECT_EQ(got->body, "hello Pip");
    EXPECT_TRUE(posted->ok);
    EXPECT_EQ(posted->body, "got a b&c");
    // Fields go out in the order of the vector. The space becomes %20, not a plus sign, and &
    // becomes %26, so it cannot be taken for the separator before id_game.
    EXPECT_EQ(server.lastBody, "device_id=a%20b%26c&id_game=7");
    EXPECT_EQ(server.lastContentType, "application/x-www-form-urlencoded");
    EXPECT_FALSE(http.inFlight());
}

TEST(Http, Failures) {
    LoopbackServer server;
    // a port that was free a moment ago and has nobody listening now
    int closedPort;
    {
        httplib::Server probe;
        closedPort = probe.bind_to_any_port("127.0.0.1");
    }
    // Under an emulator the answers themselves are slower: the limit and the slow route stretch alike.
    HttpClient http(HttpOptions{scaledMs(1000), scaledMs(150)});
    std::optional<HttpResponse> status500, refused, timedOut;
    http.get(server.url("/fail"), [&](const HttpResponse& r) { status500 = r; });
    http.get("http://127.0.0.1:" + std::to_string(closedPort) + "/x", [&](const HttpResponse& r) { refused = r; });
    // Before scaling, the route sleeps 400 ms against a limit of 150 ms, so the client gives up
    // before the handler answers.
    http.get(server.url("/slow"), [&](const HttpResponse& r) { timedOut = r; });
    ASSERT_TRUE(testloop::runUntil([&] { return status500 && refused && timedOut; }));
    EXPECT_FALSE(status500->ok);
    EXPECT_EQ(status500->status, 500);
    EXPECT_EQ(status500->error, "HTTP status 500");
    EXPECT_FALSE(refused->ok);
    // Status 0 means that no HTTP answer came, which tells this failure from the 500 above.
    EXPECT_EQ(refused->status, 0);
    EXPECT_FALSE(refused->error.empty());
    EXPECT_FALSE(timedOut->ok);
    EXPECT_TRUE(timedOut->timedOut);
}

TEST(Http, ClosedRequestNeverDelivers) {
    LoopbackServer server;
    HttpClient http;
    int calls = 0;
    auto id = http.get(server.url("/slow"), [&](const HttpResponse&) { ++calls; });
    testloop::runFor(50);
    http.close(id);
    EXPECT_FALSE(http.inFlight());
    // and one closed from another request's callback
    HttpRequestId second = 0;
    // The lambda holds second by reference. It is still 0 here and gets its id on the next line,
    // which works because no callback runs inside get().
    http.get(server.url("/hello"), [&](const HttpResponse&) { http.close(second); });
    second = http.get(server.url("/slow"), [&](const HttpResponse&) { ++calls; });
    // Longer than the unscaled 400 ms of /slow, so a late answer would have had time to raise
    // calls.
    testloop::runFor(700);
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(http.inFlight());
}

TEST(Http, RefusedAddressesCompleteWithAnError) {
    HttpClient http;
    // The reason is looked for as a part of the error text. The host 127.0.0.1.example.com shows
    // that the name is judged as a whole: a test of its first characters would take it for
    // loopback.
    struct Case {
        const char* url;
        const char* why;
    } cases[] = {
        {"http://example.com/index.php?r=auth", "plain http is allowed only for loopback hosts"},
        {"http://127.0.0.1.example.com/", "plain http is allowed only for loopback hosts"},
        {"http://10.0.0.1/", "plain http is allowed only for loopback hosts"},
        {"ftp://127.0.0.1/file", "only http and https"},
        {"file:///etc/passwd", "only http and https"},
        {"not an address", "not a valid address"},
    };
    std::vector<std::string> errors;
    for (auto& c : cases) http.get(c.url, [&](const HttpResponse& r) { errors.push_back(r.error); });
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(http.inFlight());
    // One turn is enough because nothing goes to the network. The answers come in the order of the
    // requests, and the comparison by index below relies on that.
    testloop::turn();
    ASSERT_EQ(errors.size(), std::size(cases));
    for (size_t i = 0; i < errors.size(); ++i) EXPECT_NE(errors[i].find(cases[i].why), std::string::npos) << errors[i];
    for (const char* ok : {"http://localhost:1/", "http://[::1]:1/", "http://127.1.2.3/", "https://promo.example.com/"})
        EXPECT_EQ(HttpClient::refusal(ok), "") << ok;
}

// An answer past the request's own limit fails, and the client stops reading it: announced
// lengths are refused before the body, streamed ones at the first chunk past the limit.
TEST(Http, AnswersPastTheirBodyLimitFailWithALogLine) {
    LoopbackServer server;
    HttpClient http;
    LogCapture logs;
    std::optional<HttpResponse> announced, streamed, small, byDefault;
    http.getWithLimit(server.url("/huge"), 100000, [&](const HttpResponse& r) { announced = r; });
    http.getWithLimit(server.url("/stream"), 100000, [&](const HttpResponse& r) { streamed = r; });
    // "hello Pip" is 9 bytes long, so this answer meets its limit exactly and must pass.
    http.getWithLimit(server.url("/hello?name=Pip"), 9, [&](const HttpResponse& r) { small = r; });
    ASSERT_TRUE(testloop::runUntil([&] { return announced && streamed && small; }, 10000));
    // A rejected answer carries no partial body, so a caller cannot take the first part for the
    // whole.
    for (auto* r : {&announced, &streamed}) {
        EXPECT_FALSE((*r)->ok);
        EXPECT_TRUE((*r)->tooLarge);
        EXPECT_TRUE((*r)->body.empty());
    }
    EXPECT_LT(server.streamed.load(), size_t(64) << 20);  // the client hung up long before the end
    EXPECT_TRUE(small->ok) << small->error;  // exactly at the limit
    EXPECT_EQ(small->body, "hello Pip");
    EXPECT_EQ(logs.count("[services] http: the answer of " + server.url("/huge") + " is larger than 100000 bytes"), 1u);

    // the client's default limit holds for requests that name none
    HttpOptions o;
    o.maxBodyBytes = 1000;
    HttpClient limited(o);
    limited.get(server.url("/huge"), [&](const HttpResponse& r) { byDefault = r; });
    ASSERT_TRUE(testloop::runUntil([&] { return byDefault.has_value(); }, 10000));
    EXPECT_TRUE(byDefault->tooLarge);
}

namespace {
// A plain Http without a limit of its own: the interface's fallback checks the whole answer.
class CannedHttp : public Http {
public:
    // Answers inside the call, unlike HttpClient, so the test reads its results without turning
    // the loop. The two methods with a limit are not overridden, which leaves the check to the
    // interface.
    HttpRequestId get(const std::string&, HttpCallback done) override {
        HttpResponse r;
        r.ok = true;
        r.status = 200;
        r.body = body;
        done(r);
        return 1;
    }
    HttpRequestId postForm(const std::string& url, const std::vector<std::pair<std::string, std::string>>&,
                           HttpCallback done) override {
        return get(url, std::move(done));
    }
    // By the time a caller has an id its callback has already run, so there is nothing to close.
    void close(HttpRequestId) override {}
    std::string body;
};
}  // namespace

TEST(Http, TheInterfaceFallbackAppliesTheLimitToo) {
    CannedHttp http;
    http.body = std::string(11, 'z');
    LogCapture logs;
    std::optional<HttpResponse> over, at, posted;
    // The body has 11 bytes: over the limit of 10, exactly at 11, and over the form's limit of 4.
    http.getWithLimit("https://example.com/a?secret=1", 10, [&](const HttpResponse& r) { over = r; });
    http.getWithLimit("https://example.com/a", 11, [&](const HttpResponse& r) { at = r; });
    http.postFormWithLimit("https://example.com/p", {{"a", "b"}}, 4, [&](const HttpResponse& r) { posted = r; });
    EXPECT_TRUE(over->tooLarge);
    EXPECT_FALSE(over->ok);
    EXPECT_TRUE(at->ok);
    EXPECT_TRUE(posted->tooLarge);
    EXPECT_FALSE(logs.contains("secret"));  // the query stays out of the log
}

// A redirect is followed only to the same scheme, host and port, and always as a GET without the
// form: a 307 that would send the form again, or anywhere else, fails the request instead.
TEST(Http, RedirectsStayWithinTheOriginAndNeverSendTheBodyAgain) {
    LoopbackServer server, other;
    std::atomic<int> otherHits{0}, formPosts{0};
    other.svr.Get("/hello", [&](const httplib::Request&, httplib::Response& res) {
        ++otherHits;
        res.set_content("elsewhere", "text/plain");
    });
    other.svr.Post("/form", [&](const httplib::Request&, httplib::Response& res) {
        ++otherHits;
        res.set_content("elsewhere", "text/plain");
    });
    server.svr.Post("/counted", [&](const httplib::Request&, httplib::Response& res) {
        ++formPosts;
        res.set_content("posted", "text/plain");
    });
    auto redirect = [&](const std::string& from, const std::string& to, int status, bool post) {
        // Both values are captured by copy, because the handler runs after this helper has
        // returned.
        auto h = [to, status](const httplib::Request&, httplib::Response& res) { res.set_redirect(to, status); };
        if (post) server.svr.Post(from, h);
        else server.svr.Get(from, h);
    };
    redirect("/same", "/hello?name=again", 302, false);
    redirect("/chain", "/same", 301, false);
    redirect("/away", other.url("/hello"), 307, false);
    redirect("/away-host", "http://localhost:" + std::to_string(server.port) + "/hello", 302, false);
    // A 307 keeps the method and the body, so following it would post the form a second time even
    // within the origin.
    redirect("/post-307", "/counted", 307, true);
    redirect("/post-away", other.url("/form"), 307, true);
    // A 303 asks for a GET, so it can be followed without the form.
    redirect("/post-303", "/hello?name=seen", 303, true);
    redirect("/loop", "/loop", 302, false);

    struct Case {
        std::string path;
        bool post;
        bool ok;
        std::string body, error;
    } cases[] = {
        {"/same", false, true, "hello again", ""},
        {"/chain", false, true, "hello again", ""},
        {"/away", false, false, "", "redirected to another origin"},
        {"/away-host", false, false, "", "redirected to another origin"},
        {"/post-307", true, false, "", "redirected with the form to be sent again"},
        {"/post-away", true, false, "", "redirected to another origin"},
        {"/post-303", true, true, "hello seen", ""},
        {"/loop", false, false, "", "too many redirects"},
    };
    LogCapture log;
    HttpClient http;
    // Sized in advance, so each callback fills its own place whatever order the answers come in.
    std::vector<std::optional<HttpResponse>> got(std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        auto done = [&got, i](const HttpResponse& r) { got[i] = r; };
        if (cases[i].post) http.postForm(server.url(cases[i].path), {{"device_id", "secret"}}, done);
        else http.get(server.url(cases[i].path), done);
    }
    ASSERT_TRUE(testloop::runUntil([&] {
        for (auto& g : got)
            if (!g) return false;
        return true;
    }));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(got[i]->ok, cases[i].ok) << cases[i].path;
        EXPECT_EQ(got[i]->body, cases[i].body) << cases[i].path;
        EXPECT_EQ(got[i]->error, cases[i].error) << cases[i].path;
    }
    // These catch a client that reports the right error but has sent the request all the same.
    EXPECT_EQ(otherHits.load(), 0);
    EXPECT_EQ(formPosts.load(), 0);
    EXPECT_TRUE(log.contains("[services] http: " + server.url("/away") + " redirects to " + other.url("/hello") +
                             ", another origin; not followed"));
}
