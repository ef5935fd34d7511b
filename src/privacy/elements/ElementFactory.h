#pragma once
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace privacy {

class KelEf;

// Element classes by the prefix of their names. Further element kinds add themselves with add().
class ElementFactory {
public:
    using Make = std::function<std::shared_ptr<KelEf>()>;
    static ElementFactory& instance();

    void add(const std::string& prefix, Make make) { _makers[prefix] = std::move(make); }
    bool knows(const std::string& prefix) const { return _makers.count(prefix) > 0; }
    // None for an unknown prefix.
    std::shared_ptr<KelEf> make(const std::string& prefix) const;

private:
    ElementFactory();
    std::map<std::string, Make> _makers;
};

}  // namespace privacy
