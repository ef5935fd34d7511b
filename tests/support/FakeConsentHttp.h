#pragma once
// A consent service that answers only when the test says so, as the loop would deliver answers later.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "privacy/ConsentServices.h"

class FakeHttp : public privacy::ConsentHttp {
public:
    struct Req {
        uint64_t id;
        std::string url;
        Done done;
        bool closed = false;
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
        (apart ? pageReqs : reqs).push_back({++_next, url, std::move(done)});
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
