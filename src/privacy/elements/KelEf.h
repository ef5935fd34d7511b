#pragma once
#include <memory>
#include <string>
#include <vector>

#include "runtime/MovieClip.h"
#include "privacy/elements/IPopupElement.h"

namespace privacy {

// The element base: a sealed clip with a press script, a start script and a tick script.
class KelEf : public rt::MovieClip, public IPopupEnterFramable {
public:
    static std::shared_ptr<KelEf> create();

    bool clicked = false;

    bool isDynamic() const override { return false; }
    const rt::PropTable& properties() const override;
    std::string className() const override { return "KelEf"; }

    std::string onEf() const override { return _onEf; }
    // The scripts are read by the controller's check that the popup offers a way on: changing
    // one raises the change signal.
    void setOnEf(const std::string& s) override;
    void setOnPress(const std::string& s);
    const std::string& pressScript() const { return _pressFun; }
    // Runs the text at once as a command list; nothing is kept.
    void setOnStart(const std::string& s);

    void dispose() override;
    bool disposed() const { return _disposed; }

protected:
    KelEf() = default;
    // Called once, right after construction, when the object is owned by a shared pointer.
    virtual void build();
    template <class T>
    static std::shared_ptr<T> make() {
        std::shared_ptr<T> p(new T());
        p->build();
        return p;
    }
    std::vector<rt::ListenerHandle> _handles;  // released by dispose

private:
    void onPointerDown();
    std::string _pressFun, _onEf;
    bool _disposed = false;
};

}  // namespace privacy
