#pragma once
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/native/NativeExtension.h"

namespace rt {

// Test double: a test sets the answers per call name (or makes a call fail) and sends status
// messages, which arrive later on the loop.
class ScriptedExtensions : public NativeExtensions {
public:
    class Context : public NativeExtensionContext, public std::enable_shared_from_this<Context> {
    public:
        Value call(const std::string& name, const std::vector<Value>& args) override;
        void sendStatus(const std::string& code, const std::string& text);
        std::string contextId;
        std::map<std::string, Value> answers;
        std::set<std::string> failing;
        std::vector<std::pair<std::string, std::vector<Value>>> calls;
        bool disposed = false;
    };
    std::unique_ptr<NativeExtensionContext> createContext(const std::string& contextId) override;

    bool failCreate = false;
    std::map<std::string, Value> defaultAnswers;
    // Every context made, also after the app released it (disposed then).
    std::vector<std::shared_ptr<Context>> contexts;
};

}  // namespace rt
