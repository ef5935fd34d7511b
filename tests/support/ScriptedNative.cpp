/*
 * Gives the scripted services their delayed behaviour: answers, status messages and rating events
 * are posted to the loop, and the state is checked again when they run. Extension calls are
 * different and answer or throw at once. For those the app holds a ContextHandle while the test
 * keeps the shared Context behind it.
 */
#include "support/ScriptedAdIdService.h"
#include "support/ScriptedExtensions.h"
#include "support/ScriptedRatingService.h"

#include "runtime/Loop.h"

namespace rt {

void ScriptedAdIdService::requestIdentifier() {
    ++requests;
    if (autoComplete) complete();
}

void ScriptedAdIdService::complete() {
    // The posted function holds a bare this, so it tests the flag first; the destructor sets the
    // flag false and the weak pointer expires with it.
    std::weak_ptr<bool> alive = _alive;
    postToLoop([this, alive]() {
        auto a = alive.lock();
        if (a && *a && onCompletion) onCompletion(identifierAnswer, limitAdTrackingAnswer);
    });
}

// ---- double ----

Value ScriptedExtensions::Context::call(const std::string& name, const std::vector<Value>& args) {
    // Recorded before the checks, so calls that throw are in the list too.
    calls.emplace_back(name, args);
    if (disposed) throw NativeCallError("context disposed");
    if (failing.count(name)) throw NativeCallError("scripted failure of \"" + name + "\"");
    auto it = answers.find(name);
    if (it == answers.end()) throw NativeCallError("unknown call \"" + name + "\"");
    return it->second;
}

void ScriptedExtensions::Context::sendStatus(const std::string& code, const std::string& text) {
    std::weak_ptr<Context> w = shared_from_this();
    postToLoop([w, code, text]() {
        auto s = w.lock();
        if (s && !s->disposed && s->onStatus) s->onStatus(code, text);
    });
}

namespace {
// What the app holds: forwards to the shared context and marks it disposed when released.
class ContextHandle : public NativeExtensionContext {
public:
    explicit ContextHandle(std::shared_ptr<ScriptedExtensions::Context> c) : _c(std::move(c)) {
        // Looks up the handle's own onStatus at delivery, so the app may set or replace it after
        // createContext().
        _c->onStatus = [this](const std::string& code, const std::string& text) {
            if (onStatus) onStatus(code, text);
        };
    }
    ~ContextHandle() override {
        _c->disposed = true;
        // The forwarding function captured this handle, so it must go before the handle does; the
        // Context can live on in contexts.
        _c->onStatus = nullptr;
    }
    Value call(const std::string& name, const std::vector<Value>& args) override { return _c->call(name, args); }

private:
    std::shared_ptr<ScriptedExtensions::Context> _c;
};
}  // namespace

std::unique_ptr<NativeExtensionContext> ScriptedExtensions::createContext(const std::string& contextId) {
    if (failCreate) throw NativeCallError("scripted failure to create \"" + contextId + "\"");
    auto c = std::make_shared<Context>();
    c->contextId = contextId;
    c->answers = defaultAnswers;
    contexts.push_back(c);
    return std::make_unique<ContextHandle>(c);
}

// The handler is read from events when the loop runs, so one set after firing is still called.
void ScriptedRatingService::fire(std::function<void()> RatingEvents::*which) {
    std::weak_ptr<bool> alive = _alive;
    postToLoop([this, alive, which]() {
        auto a = alive.lock();
        if (a && *a && events.*which) (events.*which)();
    });
}

}  // namespace rt
