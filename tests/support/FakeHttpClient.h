#pragma once
// An rt::Http that answers only when the test says so, as the loop would deliver answers later.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/HttpClient.h"

class FakeHttpClient : public rt::Http {
public:
    struct Req {
        rt::HttpRequestId id;
        std::string method;  // "GET" or "POST"
        std::string url;
        std::vector<std::pair<std::string, std::string>> fields;
        rt::HttpCallback done;
        bool closed = false;
    };

    rt::HttpRequestId get(const std::string& url, rt::HttpCallback done) override {
        reqs.push_back({++_next, "GET", url, {}, std::move(done)});
        return _next;
    }
    rt::HttpRequestId postForm(const std::string& url, const std::vector<std::pair<std::string, std::string>>& fields,
                               rt::HttpCallback done) override {
        reqs.push_back({++_next, "POST", url, fields, std::move(done)});
        return _next;
    }
    void close(rt::HttpRequestId id) override {
        for (auto& r : reqs)
            if (r.id == id) r.closed = true;
    }

    // Delivers an answer to request i (a closed or already answered request gets none).
    void answer(size_t i, const std::string& body, bool ok = true, int status = 200) {
        auto& r = reqs.at(i);
        if (r.closed) return;
        r.closed = true;
        rt::HttpResponse resp;
        resp.ok = ok;
        resp.status = ok ? status : 0;
        resp.body = body;
        if (!ok) resp.error = "connection refused";
        if (r.done) r.done(resp);
    }
    void fail(size_t i) { answer(i, "", false); }
    // Index of the last request whose address contains the fragment, or -1.
    int last(const std::string& fragment) const {
        for (size_t i = reqs.size(); i-- > 0;)
            if (reqs[i].url.find(fragment) != std::string::npos) return int(i);
        return -1;
    }
    size_t count(const std::string& fragment) const {
        size_t n = 0;
        for (auto& r : reqs) n += r.url.find(fragment) != std::string::npos;
        return n;
    }
    std::vector<std::string> urls() const {
        std::vector<std::string> out;
        for (auto& r : reqs) out.push_back(r.url);
        return out;
    }

    std::vector<Req> reqs;

private:
    rt::HttpRequestId _next = 0;
};
