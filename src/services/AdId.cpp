/*
 * Asks the native service for the advertising identifier and tells listeners when the outcome is
 * known. The service has to be set before init(), which either requests the identifier and
 * finishes later in onCompletion(), or announces at once that there is none. Both paths end in the
 * same event, so listeners belong on the class before init(). The instance, service and dispatcher
 * are shared by the static methods until reset() drops them.
 */
#include "services/AdId.h"

#include <stdexcept>

#include "runtime/Log.h"
#include "runtime/Reset.h"
#include "platform/native/AdIdService.h"

namespace services {

namespace {
std::unique_ptr<AdId> g_instance;
bool g_constructing = false;
std::shared_ptr<rt::AdIdService> g_service;
// Created on first use, so listeners can register before init() has made an instance.
std::unique_ptr<rt::EventDispatcher>& events() {
    static std::unique_ptr<rt::EventDispatcher> d = std::make_unique<rt::EventDispatcher>();
    return d;
}
}  // namespace

AdId::AdId() {
    if (!g_constructing) throw std::logic_error("Instantiate with init() first");
}

void AdId::init() {
    if (g_instance) return;
    rt::onReset("advertising id", &AdId::reset);
    // std::make_unique needs a public constructor; this flag is what limits its use to init().
    g_constructing = true;
    g_instance = std::make_unique<AdId>();
    g_constructing = false;
    AdId& self = *g_instance;
    rt::log("AdId called Constructor");
    auto service = g_service;
    if (service) service->initialise();
    if (service && service->isSupported()) {
        rt::log("IDFA is supported");
        rt::log("IDFA Supported: true");
        rt::log("IDFA Version:   " + service->version());
        // Set before the request, so even an immediate answer finds it. The instance is looked up
        // again on arrival because reset() may have dropped it.
        service->onCompletion = [](const std::string& identifier, bool limit) {
            if (g_instance) g_instance->onCompletion(identifier, limit);
        };
        service->requestIdentifier();
        return;
    }
    rt::log("IDFA not supported");
    self._id.reset();
    self._trackingEnabled = false;
    rt::Event e(IDFA_RECEIVED);
    dispatchEvent(e);
}

void AdId::onCompletion(const std::string& identifier, bool limitAdTracking) {
    rt::log("identifier: " + identifier);
    rt::log(std::string("limit ad tracking: ") + (limitAdTracking ? "true" : "false"));
    _id = identifier;
    _trackingEnabled = limitAdTracking;
    rt::Event e(IDFA_RECEIVED);
    dispatchEvent(e);
}

AdId& AdId::instance() {
    if (!g_instance) throw std::logic_error("Call init method first");
    return *g_instance;
}

bool AdId::isSupported() {
    auto service = g_service;
    return service && service->isSupported();
}

rt::ListenerHandle AdId::addEventListener(const std::string& type, rt::Listener fn, bool useCapture, int priority) {
    return events()->addEventListener(type, std::move(fn), useCapture, priority);
}
bool AdId::hasEventListener(const std::string& type) { return events()->hasEventListener(type); }
bool AdId::dispatchEvent(rt::Event& e) { return events()->dispatchEvent(e); }

void AdId::setNativeService(std::shared_ptr<rt::AdIdService> s) {
    rt::onReset("advertising id", &AdId::reset);
    g_service = std::move(s);
}

void AdId::reset() {
    // Others may still hold the service, so it must not keep calling back here.
    if (g_service) g_service->onCompletion = nullptr;
    g_instance.reset();
    g_service.reset();
    // Replaced, not just emptied, because the static methods use the dispatcher without a null
    // check.
    events() = std::make_unique<rt::EventDispatcher>();
}

}  // namespace services
