#pragma once
// An HTTP client whose requests never answer: the framework under test waits as it would for a
// slow service, and nothing leaves the process.
#include <string>
#include <utility>
#include <vector>

#include "platform/HttpClient.h"

class SilentHttp : public rt::Http {
public:
    rt::HttpRequestId get(const std::string&, rt::HttpCallback) override { return ++n; }
    rt::HttpRequestId postForm(const std::string&, const std::vector<std::pair<std::string, std::string>>&,
                               rt::HttpCallback) override {
        return ++n;
    }
    void close(rt::HttpRequestId) override {}
    rt::HttpRequestId n = 0;
};
