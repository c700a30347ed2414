#include "Curl.h"

#include <strings.h>
#include <mutex>

namespace vorlance::network::detail {

void ensure_curl_initialized() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

CurlHandle make_curl_handle() {
    ensure_curl_initialized();
    return CurlHandle(curl_easy_init());
}

void set_common_options(CURL* handle, const std::string& ca_file, long timeout_seconds) {
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, timeout_seconds);
    curl_easy_setopt(handle, CURLOPT_VERBOSE, 0L);
    if (!ca_file.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file.c_str());
}

std::string curl_message(CURLcode code) {
    return curl_easy_strerror(code);
}

bool is_https_url(const std::string& url) {
    static constexpr char scheme[] = "https://";
    return url.size() >= sizeof(scheme) - 1 && ::strncasecmp(url.c_str(), scheme, sizeof(scheme) - 1) == 0;
}

}  // namespace vorlance::network::detail
