#pragma once
// The grown-ups' gate: every way out of the app (a store page, a web page, a rating request) waits
// behind it. A task a child of three to six cannot solve by chance and a grown-up solves in a few
// seconds: a multiplication with a two-digit answer, typed on large number keys. Drawn over
// everything on the stage as "parentGate" while shown; it takes all input meanwhile.
#include <functional>
#include <memory>
#include <string>

#include "runtime/Events.h"
#include "runtime/MovieClip.h"
#include "platform/LinkOpener.h"

namespace rt {
class ClipLibrary;
}

namespace gate {

class ParentGate : public rt::MovieClip {
public:
    static constexpr const char* SYMBOL = "ParentGate";
    static constexpr const char* STAGE_NAME = "parentGate";
    static constexpr int MAX_WRONG = 3;
    static constexpr int ANSWER_DIGITS = 2;

    // A gate from the clip library, wired and hidden. Throws rt::LibraryError without its symbol.
    static std::shared_ptr<ParentGate> create();

    // Shows a fresh task over the stage; onPass runs once, after a grown-up has solved it. A gate
    // closed, failed three times, left by the back key or by the app going to the background runs
    // nothing. False (and nothing changes) while the gate is already shown for another way out.
    bool ask(std::function<void()> onPass);
    // Closes without passing.
    void close();

    bool shown() const { return _shown; }
    int answer() const { return _a * _b; }
    int factorA() const { return _a; }
    int factorB() const { return _b; }
    int wrongAnswers() const { return _wrong; }
    const std::string& entry() const { return _entry; }
    // Types one digit, as its key does.
    void typeDigit(int d);
    void takeBack();

    const rt::PropTable& properties() const override;
    std::string className() const override { return "ParentGate"; }

private:
    void wire();
    void newTask();
    void showEntry();
    void showTries();
    void hide(const char* why);
    void raise();
    void pass();
    std::shared_ptr<rt::DisplayObject> keyOf(int digit) const;

    bool _shown = false;
    int _a = 0, _b = 0, _wrong = 0;
    std::string _entry;
    std::function<void()> _onPass;
    rt::ListenerHandle _tick, _key, _deactivate;
};

// The link opener the services get: a link the platform's rules allow waits for the gate and is
// opened only once it is passed; what the caller runs on leaving (a click report, muting) runs
// only then too.
class GatedLinkOpener : public rt::LinkOpener {
public:
    GatedLinkOpener(std::shared_ptr<rt::LinkOpener> outside, std::shared_ptr<ParentGate> gate);
    const std::shared_ptr<ParentGate>& parentGate() const { return _gate; }

protected:
    bool launch(const std::string& url) override;
    bool leave(const std::string& url, std::function<void()> onLeaving) override;

private:
    std::shared_ptr<rt::LinkOpener> _outside;
    std::shared_ptr<ParentGate> _gate;
};

void registerGateClasses(rt::ClipLibrary& library);

}  // namespace gate
