#pragma once
// What the client's calls and the downloads share of the transfer library.

#include <curl/curl.h>

#include <memory>
#include <string>

#include "vorlance/foundation/Error.h"

namespace vorlance::network::detail {

// The library's process-wide initialisation, once per process. It is never
// undone: detached download workers may still be running at exit.
void ensure_curl_initialized();

struct CurlHandleDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlHandleDeleter>;

// A new easy handle (empty when none can be made).
CurlHandle make_curl_handle();

// "CURLOPT_URL" for CURLOPT_URL.
std::string option_name(CURLoption option);

// 400 "the transfer option <name> was refused: <the library's text>".
Error refused_option(CURLoption option, CURLcode code);

// Sets options one after another and keeps the first refusal: an option that
// silently did not apply (the https-only one, say, or a text longer than the
// library takes) must fail the transfer, not change what it does.
//
//   CurlOptions options(handle);
//   options.set(CURLOPT_URL, url.c_str()).set(CURLOPT_HTTPGET, 1L);
//   if (options.failure()) return fail(options.failure());
class CurlOptions {
public:
    explicit CurlOptions(CURL* handle) : handle_(handle) {}

    template <class Value>
    CurlOptions& set(CURLoption option, Value value) {
        if (failure_) return *this;
        const CURLcode code = curl_easy_setopt(handle_, option, value);
        if (code != CURLE_OK) failure_ = refused_option(option, code);
        return *this;
    }

    const Error& failure() const { return failure_; }

private:
    CURL* handle_;
    Error failure_;
};

// The library's own account of why a transfer failed (CURLOPT_ERRORBUFFER),
// which says more than its result code: which check refused the server's
// certificate, say. It must outlive the transfers of the handle it is set on.
struct CurlErrorText {
    char text[CURL_ERROR_SIZE] = {};
};

// The options every transfer of ours sets: https only, no redirects, no
// signals, certificates and host names verified (against the authorities of
// `ca_file` in place of the system's when it is not empty), the
// whole-transfer time limit (0: none), and `error_text` to hold the
// library's account of a failure. The first option refused, if any.
Error set_common_options(CURL* handle, const std::string& ca_file, long timeout_seconds, CurlErrorText& error_text);

// The library's text for a result code.
std::string curl_message(CURLcode code);

// The host of an address with its port when the address names one
// ("https://example.com:8443/a?b" gives "example.com:8443"); the address
// without its query when it has no host the library can read.
std::string host_of(const std::string& url);

// A failed transfer as the user reads it: the host it went to and what went
// wrong, "Network error with example.com:8443: Timeout was reached". Where the
// library's text would only say that the certificate or the authorities were
// refused, it says which of them and why:
//   "... the server's certificate is not trusted (<why, from the TLS library>)"
//   "... the server's certificate is for another host than example.com"
//   "... the CA file <ca_file> named in the settings (service_ca_file) cannot be read: <why>"
//   "... the system's certificate authorities cannot be read (<the library's account>)"
// (`ca_file` and `error_text` as the transfer had them).
std::string transfer_failure(CURLcode code, const std::string& url, const std::string& ca_file,
                             const CurlErrorText& error_text);

// "https://" in any case at the start.
bool is_https_url(const std::string& url);

}  // namespace vorlance::network::detail
