#pragma once
// HTTP that answers only when the test says so, as the loop would deliver answers later: consent,
// policy and picture requests alike.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/HttpClient.h"
#include "platform/Url.h"

class FakeHttp : public rt::Http {
public:
    using Done = rt::HttpCallback;
    struct Req {
        uint64_t id;
        std::string url;
        Done done;
        bool closed = false;
        std::string form;  // the encoded fields of a POST; empty for a GET
    };
    // With pagesApart, description requests and callbacks (consent.php) go to `reqs` while the
    // policy page and the EU answer, which the framework asks for as soon as it exists, wait in
    // `pageReqs`; without it every request goes to `reqs` in the order it was made.
    explicit FakeHttp(bool pagesApart = true) : _pagesApart(pagesApart) {}

    // The answer to a closed request is dropped, as the real client drops it; with strictAnswers
    // answering one fails the test.
    bool strictAnswers = false;

    uint64_t get(const std::string& url, Done done) override {
        bool apart = _pagesApart && url.find("consent.php") == std::string::npos;
        (apart ? pageReqs : reqs).push_back({++_next, url, std::move(done), false, {}});
        return _next;
    }
    uint64_t postForm(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                      Done done) override {
        reqs.push_back({++_next, url, std::move(done), false, rt::formEncode(fields)});
        return _next;
    }
    void close(uint64_t id) override {
        for (auto* list : {&reqs, &pageReqs})
            for (auto& r : *list)
                if (r.id == id) r.closed = true;
    }
    void answer(size_t i, const std::string& body, bool ok = true, int status = 200) {
        auto& r = reqs.at(i);
        if (r.closed) {
            if (strictAnswers) ADD_FAILURE() << "answered a closed request: " << r.url;
            return;
        }
        r.closed = true;
        rt::HttpResponse resp;
        resp.ok = ok;
        resp.status = status;
        resp.body = body;
        if (!ok) resp.error = "connection refused";
        r.done(resp);
    }
    size_t count(const std::string& fragment) const {
        size_t n = 0;
        for (auto& r : reqs) n += r.url.find(fragment) != std::string::npos;
        return n;
    }
    std::vector<Req> reqs;
    std::vector<Req> pageReqs;

private:
    bool _pagesApart;
    uint64_t _next = 0;
};
