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

std::string option_name(CURLoption option) {
    const curl_easyoption* known = curl_easy_option_by_id(option);
    if (known && known->name) return std::string("CURLOPT_") + known->name;
    return "number " + std::to_string(static_cast<int>(option));
}

Error refused_option(CURLoption option, CURLcode code) {
    return Error(400, "the transfer option " + option_name(option) + " was refused: " + curl_message(code));
}

Error set_common_options(CURL* handle, const std::string& ca_file, long timeout_seconds) {
    CurlOptions options(handle);
    options.set(CURLOPT_NOSIGNAL, 1L)
        .set(CURLOPT_PROTOCOLS_STR, "https")
        .set(CURLOPT_FOLLOWLOCATION, 0L)
        .set(CURLOPT_SSL_VERIFYPEER, 1L)
        .set(CURLOPT_SSL_VERIFYHOST, 2L)
        .set(CURLOPT_TIMEOUT, timeout_seconds)
        .set(CURLOPT_VERBOSE, 0L);
    if (!ca_file.empty()) options.set(CURLOPT_CAINFO, ca_file.c_str());
    return options.failure();
}

std::string curl_message(CURLcode code) {
    return curl_easy_strerror(code);
}

std::string host_of(const std::string& url) {
    std::string host;
    if (CURLU* parsed = curl_url()) {
        // Any scheme reads, so that an address refused for its scheme is still named.
        if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
            char* part = nullptr;
            if (curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK && part) host = part;
            curl_free(part);
            part = nullptr;
            if (!host.empty() && curl_url_get(parsed, CURLUPART_PORT, &part, 0) == CURLUE_OK && part) {
                host += std::string(":") + part;
            }
            curl_free(part);
        }
        curl_url_cleanup(parsed);
    }
    if (!host.empty()) return host;
    // The query of a download address is its signature: never part of a message.
    std::string shown = url.substr(0, url.find('?'));
    if (shown.size() > 100) shown = shown.substr(0, 100) + "...";
    return shown;
}

std::string transfer_failure(CURLcode code, const std::string& url) {
    return "Network error with " + host_of(url) + ": " + curl_message(code);
}

bool is_https_url(const std::string& url) {
    static constexpr char scheme[] = "https://";
    return url.size() >= sizeof(scheme) - 1 && ::strncasecmp(url.c_str(), scheme, sizeof(scheme) - 1) == 0;
}

}  // namespace vorlance::network::detail
