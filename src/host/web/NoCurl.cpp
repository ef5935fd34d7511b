// A browser has no libcurl: the web's HTTP client is WebHttp, over the browser's fetch. These are
// the calls the portable client makes, defined as the host contract asks, each one failing, so
// the desktop's client links and refuses every transfer should anything make one.
#include <curl/curl.h>

extern "C" {
CURLcode curl_global_init(long) { return CURLE_FAILED_INIT; }
CURL* curl_easy_init(void) { return nullptr; }
CURLcode curl_easy_setopt(CURL*, CURLoption, ...) { return CURLE_FAILED_INIT; }
CURLcode curl_easy_getinfo(CURL*, CURLINFO, ...) { return CURLE_FAILED_INIT; }
void curl_easy_cleanup(CURL*) {}
const char* curl_easy_strerror(CURLcode) { return "no libcurl in a browser"; }
void curl_free(void*) {}
CURLU* curl_url(void) { return nullptr; }
void curl_url_cleanup(CURLU*) {}
CURLUcode curl_url_get(CURLU*, CURLUPart, char**, unsigned int) { return CURLUE_OUT_OF_MEMORY; }
CURLUcode curl_url_set(CURLU*, CURLUPart, const char*, unsigned int) { return CURLUE_OUT_OF_MEMORY; }
CURLM* curl_multi_init(void) { return nullptr; }
CURLMcode curl_multi_add_handle(CURLM*, CURL*) { return CURLM_BAD_HANDLE; }
CURLMcode curl_multi_remove_handle(CURLM*, CURL*) { return CURLM_BAD_HANDLE; }
CURLMcode curl_multi_perform(CURLM*, int* running) {
    if (running) *running = 0;
    return CURLM_BAD_HANDLE;
}
CURLMsg* curl_multi_info_read(CURLM*, int* left) {
    if (left) *left = 0;
    return nullptr;
}
CURLMcode curl_multi_cleanup(CURLM*) { return CURLM_OK; }
}
