// libcurl, and the TLS, LDAP, Kerberos and compression libraries behind it, are opened when the
// network is first used instead of at start: --help and runs that fetch nothing never load them.
// These are the functions the HTTP client calls. Each forwards to the library; a multi handle is a
// stand-in until the first transfer is added to it, so making a client loads nothing. Should the
// library not open, transfers cannot start and that is logged once.
// The desktop build only: a phone build links its libcurl as usual.
#if defined(__linux__) && !defined(__ANDROID__)
#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdarg>
#include <string>

#include "runtime/Log.h"

namespace {

struct Curl {
    decltype(&::curl_global_init) globalInit = nullptr;
    decltype(&::curl_easy_init) easyInit = nullptr;
    decltype(&::curl_easy_setopt) easySetopt = nullptr;
    decltype(&::curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&::curl_easy_strerror) easyStrerror = nullptr;
    decltype(&::curl_free) free = nullptr;
    decltype(&::curl_url) url = nullptr;
    decltype(&::curl_url_cleanup) urlCleanup = nullptr;
    decltype(&::curl_url_get) urlGet = nullptr;
    decltype(&::curl_url_set) urlSet = nullptr;
    decltype(&::curl_multi_init) multiInit = nullptr;
    decltype(&::curl_multi_add_handle) multiAdd = nullptr;
    decltype(&::curl_multi_remove_handle) multiRemove = nullptr;
    decltype(&::curl_multi_perform) multiPerform = nullptr;
    decltype(&::curl_multi_info_read) multiInfoRead = nullptr;
    decltype(&::curl_multi_cleanup) multiCleanup = nullptr;
    bool ok = false;
};

// The flags of curl_global_init, applied when the library opens; -1 while nobody asked for it.
long g_globalFlags = -1;
bool g_opened = false;

template <class F>
bool resolve(void* lib, const char* name, F& fn) {
    fn = reinterpret_cast<F>(dlsym(lib, name));
    return fn != nullptr;
}

const Curl& curl() {
    static const Curl c = [] {
        Curl x;
        g_opened = true;
        void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!lib) {
            const char* e = dlerror();
            rt::log(std::string("[http] libcurl cannot be opened: ") + (e ? e : "unknown error"));
            return x;
        }
        x.ok = resolve(lib, "curl_global_init", x.globalInit) && resolve(lib, "curl_easy_init", x.easyInit) &&
               resolve(lib, "curl_easy_setopt", x.easySetopt) && resolve(lib, "curl_easy_getinfo", x.easyGetinfo) &&
               resolve(lib, "curl_easy_cleanup", x.easyCleanup) && resolve(lib, "curl_easy_strerror", x.easyStrerror) &&
               resolve(lib, "curl_free", x.free) && resolve(lib, "curl_url", x.url) &&
               resolve(lib, "curl_url_cleanup", x.urlCleanup) && resolve(lib, "curl_url_get", x.urlGet) &&
               resolve(lib, "curl_url_set", x.urlSet) && resolve(lib, "curl_multi_init", x.multiInit) &&
               resolve(lib, "curl_multi_add_handle", x.multiAdd) &&
               resolve(lib, "curl_multi_remove_handle", x.multiRemove) &&
               resolve(lib, "curl_multi_perform", x.multiPerform) &&
               resolve(lib, "curl_multi_info_read", x.multiInfoRead) && resolve(lib, "curl_multi_cleanup", x.multiCleanup);
        if (!x.ok) rt::log("[http] libcurl lacks a function the HTTP client needs");
        else if (g_globalFlags >= 0) x.globalInit(g_globalFlags);
        return x;
    }();
    return c;
}

// What curl_multi_init hands out: the library's multi handle once a transfer needs one.
struct LazyMulti {
    CURLM* real = nullptr;
};
LazyMulti* lazy(CURLM* m) { return reinterpret_cast<LazyMulti*>(m); }

}  // namespace

// The option and information enums are int-sized, as in libcurl's own definitions of these two.
#ifdef __clang__
#pragma clang diagnostic ignored "-Wvarargs"
#endif

extern "C" {

CURLcode curl_global_init(long flags) {
    g_globalFlags = flags;
    if (g_opened) return curl().ok ? curl().globalInit(flags) : CURLE_FAILED_INIT;
    return CURLE_OK;
}

CURL* curl_easy_init(void) { return curl().ok ? curl().easyInit() : nullptr; }

CURLcode(curl_easy_setopt)(CURL* handle, CURLoption option, ...) {
    if (!curl().ok) return CURLE_FAILED_INIT;
    va_list ap;
    va_start(ap, option);
    CURLcode r;
    // The one argument has the type the option's number range gives it.
    if (option < CURLOPTTYPE_OBJECTPOINT) r = curl().easySetopt(handle, option, va_arg(ap, long));
    else if (option < CURLOPTTYPE_FUNCTIONPOINT) r = curl().easySetopt(handle, option, va_arg(ap, void*));
    else if (option < CURLOPTTYPE_OFF_T) r = curl().easySetopt(handle, option, va_arg(ap, void (*)()));
    else if (option < CURLOPTTYPE_BLOB) r = curl().easySetopt(handle, option, va_arg(ap, curl_off_t));
    else r = curl().easySetopt(handle, option, va_arg(ap, void*));
    va_end(ap);
    return r;
}

CURLcode(curl_easy_getinfo)(CURL* handle, CURLINFO info, ...) {
    if (!curl().ok) return CURLE_FAILED_INIT;
    va_list ap;
    va_start(ap, info);
    void* out = va_arg(ap, void*);  // every kind of information is written through a pointer
    va_end(ap);
    return curl().easyGetinfo(handle, info, out);
}

void curl_easy_cleanup(CURL* handle) {
    if (curl().ok) curl().easyCleanup(handle);
}

const char* curl_easy_strerror(CURLcode code) {
    return curl().ok ? curl().easyStrerror(code) : "libcurl cannot be opened";
}

void curl_free(void* p) {
    if (p && curl().ok) curl().free(p);
}

CURLU* curl_url(void) { return curl().ok ? curl().url() : nullptr; }

void curl_url_cleanup(CURLU* handle) {
    if (handle && curl().ok) curl().urlCleanup(handle);
}

CURLUcode curl_url_get(CURLU* handle, CURLUPart what, char** part, unsigned int flags) {
    if (!handle || !curl().ok) return CURLUE_BAD_HANDLE;
    return curl().urlGet(handle, what, part, flags);
}

CURLUcode curl_url_set(CURLU* handle, CURLUPart what, const char* part, unsigned int flags) {
    if (!handle || !curl().ok) return CURLUE_BAD_HANDLE;
    return curl().urlSet(handle, what, part, flags);
}

CURLM* curl_multi_init(void) { return reinterpret_cast<CURLM*>(new LazyMulti); }

CURLMcode curl_multi_add_handle(CURLM* m, CURL* handle) {
    if (!m) return CURLM_BAD_HANDLE;
    if (!curl().ok) return CURLM_INTERNAL_ERROR;
    LazyMulti* l = lazy(m);
    if (!l->real && !(l->real = curl().multiInit())) return CURLM_OUT_OF_MEMORY;
    return curl().multiAdd(l->real, handle);
}

CURLMcode curl_multi_remove_handle(CURLM* m, CURL* handle) {
    if (!m) return CURLM_BAD_HANDLE;
    LazyMulti* l = lazy(m);
    return l->real ? curl().multiRemove(l->real, handle) : CURLM_OK;
}

CURLMcode curl_multi_perform(CURLM* m, int* running) {
    if (!m) return CURLM_BAD_HANDLE;
    LazyMulti* l = lazy(m);
    if (l->real) return curl().multiPerform(l->real, running);
    if (running) *running = 0;
    return CURLM_OK;
}

CURLMsg* curl_multi_info_read(CURLM* m, int* left) {
    LazyMulti* l = m ? lazy(m) : nullptr;
    if (l && l->real) return curl().multiInfoRead(l->real, left);
    if (left) *left = 0;
    return nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* m) {
    if (!m) return CURLM_BAD_HANDLE;
    LazyMulti* l = lazy(m);
    CURLMcode r = l->real ? curl().multiCleanup(l->real) : CURLM_OK;
    delete l;
    return r;
}

}  // extern "C"

#endif  // desktop Linux
