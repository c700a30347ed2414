#pragma once
// What the client's calls and the downloads share of the transfer library.

#include <curl/curl.h>

#include <memory>
#include <string>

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

// The options every transfer of ours sets: https only, no redirects, no
// signals, certificates and host names verified (against the authorities of
// `ca_file` in place of the system's when it is not empty), and the
// whole-transfer time limit.
void set_common_options(CURL* handle, const std::string& ca_file, long timeout_seconds);

// The library's text for a result code.
std::string curl_message(CURLcode code);

// "https://" in any case at the start.
bool is_https_url(const std::string& url);

}  // namespace vorlance::network::detail
