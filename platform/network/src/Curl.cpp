/*
 * Wraps the transfer library for callers that run one transfer per handle: it makes handles,
 * applies the options they share and words failures for the user. A caller takes a handle from
 * make_curl_handle, passes it through set_common_options, adds its own options and runs the
 * transfer. If that fails, transfer_failure needs the same CA file and error text the transfer
 * used, because the result code alone does not tell which certificate check failed.
 */
#include "Curl.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <utility>

#include "vorlance/foundation/Settings.h"

namespace vorlance::network::detail {

void ensure_curl_initialized() {
    // Threads that arrive during the first call wait here until the set-up is done, so none makes
    // a handle on a half-initialised library.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

CurlHandle make_curl_handle() {
    ensure_curl_initialized();
    return CurlHandle(curl_easy_init());
}

std::string option_name(CURLoption option) {
    const curl_easyoption* known = curl_easy_option_by_id(option);
    // The library's table holds names without their prefix and has no entry for an id it does not
    // know; such an id 99999 reads "number 99999".
    if (known && known->name) return std::string("CURLOPT_") + known->name;
    return "number " + std::to_string(static_cast<int>(option));
}

Error refused_option(CURLoption option, CURLcode code) {
    return Error(400, "the transfer option " + option_name(option) + " was refused: " + curl_message(code));
}

Error set_common_options(CURL* handle, const std::string& ca_file, long timeout_seconds, CurlErrorText& error_text) {
    CurlOptions options(handle);
    // The library keeps this pointer and does not copy the text, whereas it copies string options
    // such as the CA path. NOSIGNAL matters because transfers run on several threads, where a
    // timeout raised by a signal could hit the wrong one. With redirects off, a 302 reaches the
    // caller as the reply's status.
    options.set(CURLOPT_ERRORBUFFER, error_text.text)
        .set(CURLOPT_NOSIGNAL, 1L)
        .set(CURLOPT_PROTOCOLS_STR, "https")
        .set(CURLOPT_FOLLOWLOCATION, 0L)
        .set(CURLOPT_SSL_VERIFYPEER, 1L)
        .set(CURLOPT_SSL_VERIFYHOST, 2L)
        .set(CURLOPT_TIMEOUT, timeout_seconds)
        .set(CURLOPT_VERBOSE, 0L);
    // An empty path must not be set: leaving the option alone keeps the library's default
    // authorities.
    if (!ca_file.empty()) options.set(CURLOPT_CAINFO, ca_file.c_str());
    return options.failure();
}

std::string curl_message(CURLcode code) {
    return curl_easy_strerror(code);
}

namespace {

// The host of an address, and its port when it names one; empty when the
// library cannot read a host from it.
std::pair<std::string, std::string> host_and_port(const std::string& url) {
    std::pair<std::string, std::string> found;
    if (CURLU* parsed = curl_url()) {
        // Any scheme reads, so that an address refused for its scheme is still named.
        if (curl_url_set(parsed, CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
            char* part = nullptr;
            if (curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK && part) found.first = part;
            curl_free(part);
            // Cleared because the port lookup may be skipped, and the second curl_free would then
            // release the host's text twice.
            part = nullptr;
            if (!found.first.empty() && curl_url_get(parsed, CURLUPART_PORT, &part, 0) == CURLUE_OK && part) {
                found.second = part;
            }
            curl_free(part);
        }
        curl_url_cleanup(parsed);
    }
    return found;
}

bool starts_with(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

// What refused the server's certificate, from the library's account (the
// result code says only that something did).
std::string certificate_refusal(const std::string& url, const std::string& account) {
    static const std::string chain = "SSL certificate problem: ";
    // "SSL certificate problem: certificate has expired" becomes "the server's certificate is not
    // trusted (certificate has expired)".
    if (starts_with(account, chain)) {
        return "the server's certificate is not trusted (" + account.substr(chain.size()) + ")";
    }
    if (account.find("subject name") != std::string::npos) {
        return "the server's certificate is for another host than " + host_and_port(url).first;
    }
    // TLS backends word their accounts differently, so an unrecognised one is quoted whole after
    // the general text.
    return curl_message(CURLE_PEER_FAILED_VERIFICATION) + (account.empty() ? "" : " (" + account + ")");
}

std::string authorities_refusal(const std::string& ca_file, const std::string& account) {
    if (ca_file.empty()) {
        return "the system's certificate authorities cannot be read" + (account.empty() ? "" : " (" + account + ")");
    }
    // strerror must directly follow the failed access call, before anything else changes errno. A
    // file that can be read leaves its content as the cause.
    const std::string why =
        ::access(ca_file.c_str(), R_OK) != 0 ? std::strerror(errno) : "it holds no certificate that can be read";
    return "the CA file " + ca_file + " named in the settings (" + setting_key::service_ca_file +
           ") cannot be read: " + why;
}

}  // namespace

std::string host_of(const std::string& url) {
    const auto [name, port] = host_and_port(url);
    std::string host = port.empty() || name.empty() ? name : name + ":" + port;
    if (!host.empty()) return host;
    // The query of a download address is its signature: never part of a message.
    std::string shown = url.substr(0, url.find('?'));
    // Counted in bytes: a text of 130 shows its first 100 and "...", one of exactly 100 stays
    // whole.
    if (shown.size() > 100) shown = shown.substr(0, 100) + "...";
    return shown;
}

std::string transfer_failure(CURLcode code, const std::string& url, const std::string& ca_file,
                             const CurlErrorText& error_text) {
    // Bounded by the array's size; the account is empty when the library wrote nothing.
    const std::string account(error_text.text, ::strnlen(error_text.text, sizeof(error_text.text)));
    std::string what;
    switch (code) {
        case CURLE_PEER_FAILED_VERIFICATION:
            what = certificate_refusal(url, account);
            break;
        case CURLE_SSL_CACERT_BADFILE:
            what = authorities_refusal(ca_file, account);
            break;
        default:
            what = curl_message(code);
            break;
    }
    return "Network error with " + host_of(url) + ": " + what;
}

bool is_https_url(const std::string& url) {
    static constexpr char scheme[] = "https://";
    return url.size() >= sizeof(scheme) - 1 && ::strncasecmp(url.c_str(), scheme, sizeof(scheme) - 1) == 0;
}

}  // namespace vorlance::network::detail
