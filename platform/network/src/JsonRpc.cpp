/*
 * Sends one JSON-RPC 2.0 request as an HTTPS POST and returns the parsed reply, blocking the
 * calling thread meanwhile. The request is serialised before a handle is made; during the transfer
 * append_reply gathers the body and check_cancelled polls for a cancel. The outcome is then sorted
 * in a fixed order: cancelled, too large, any other transfer failure, and last the parsing.
 * CallCancelScope hands over its test through a thread-local variable, so it must live on the
 * thread that makes the call.
 */
#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include "Curl.h"
#include "vorlance/foundation/BoundedJson.h"
#include "vorlance/foundation/Log.h"
#include "vorlance/network/Client.h"

namespace vorlance::network::impl {

namespace {

// A profile list is a few megabytes at most; a reply far beyond that is a
// faulty or hostile server, not a list to hold in memory.
constexpr std::size_t max_reply_size = 64u << 20;

// Carries the body out of the write callback, and the flag that tells an oversized reply from any
// other write failure.
struct ReplyBuffer {
    std::string body;
    bool too_large = false;
};

size_t append_reply(char* data, size_t size, size_t count, void* user) {
    auto* reply = static_cast<ReplyBuffer*>(user);
    const size_t bytes = size * count;
    // Tested before appending, so the body never exceeds 67108864 bytes; a reply of exactly that
    // size is accepted.
    if (reply->body.size() + bytes > max_reply_size) {
        reply->too_large = true;
        return 0;  // ends the transfer
    }
    reply->body.append(data, bytes);
    return bytes;
}

// The cancel test of the innermost CallCancelScope of this thread.
thread_local std::function<bool()> call_cancelled;

// Asked by the transfer library while a call runs; non-zero ends the call.
int check_cancelled(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* cancelled = static_cast<const std::function<bool()>*>(user);
    try {
        return (*cancelled)() ? 1 : 0;
    } catch (...) {
        // A test that throws counts as a cancel, since no exception may pass through the library's
        // C code.
        return 1;
    }
}

Error cancelled_call(const ClientContainer& container) {
    return Error(400, "The request to " + detail::host_of(container.base_url()) + " was cancelled");
}

}  // namespace

Result<nlohmann::json> post_json_rpc(const ClientContainer& container, const std::string& method,
                                     const nlohmann::json& params, uint32_t id, uint64_t timeout) {
    // The id travels as text: 7 is sent as "7".
    const nlohmann::json message = {
        {"jsonrpc", "2.0"}, {"method", method}, {"params", params}, {"id", std::to_string(id)}};
    std::string body;
    try {
        body = message.dump();
    } catch (const nlohmann::json::exception& e) {
        // A text of the call that is not valid UTF-8; nothing is sent.
        return fail(400, format_error("the request could not be written: %s", e.what()));
    }

    // A copy, so that the signature is missing from the log but not from the body already written.
    // Erasing by key needs params to be a JSON object; other kinds throw.
    nlohmann::json logged = message;
    logged["params"].erase("signature");
    log_message("Sending message: %s", logged.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());

    // Declared before the handle and so destroyed after it, as the handle keeps a pointer to this
    // text.
    detail::CurlErrorText error_text;
    detail::CurlHandle handle = detail::make_curl_handle();
    if (!handle) return nlohmann::json();

    ReplyBuffer reply;
    if (Error refused =
            detail::set_common_options(handle.get(), container.ca_file(), static_cast<long>(timeout), error_text)) {
        return fail(refused);
    }
    detail::CurlOptions options(handle.get());
    // POSTFIELDS makes the request a POST and is not copied: body, like reply, must stay alive and
    // unchanged until the transfer ends.
    options.set(CURLOPT_URL, container.base_url().c_str())
        .set(CURLOPT_POSTFIELDS, body.c_str())
        .set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()))
        .set(CURLOPT_WRITEFUNCTION, append_reply)
        .set(CURLOPT_WRITEDATA, &reply);
    // The scope's test, copied: the call must not depend on the scope outliving it.
    const std::function<bool()> cancelled = call_cancelled;
    // NOPROGRESS must be 0 or the library would never call the test. Without a scope no callback
    // is installed.
    if (cancelled) {
        options.set(CURLOPT_XFERINFOFUNCTION, &check_cancelled)
            .set(CURLOPT_XFERINFODATA, &cancelled)
            .set(CURLOPT_NOPROGRESS, 0L);
    }
    if (options.failure()) return fail(options.failure());
    // A cancel already requested ends the call before any connection is opened.
    if (cancelled && cancelled()) return fail(cancelled_call(container));

    const CURLcode result = curl_easy_perform(handle.get());
    if (result == CURLE_ABORTED_BY_CALLBACK) return fail(cancelled_call(container));
    // An oversized reply also ends with a result other than CURLE_OK, so this must come before the
    // general failure below.
    if (reply.too_large) {
        return fail(400, format_error("the reply of %s is larger than the %zu bytes a service reply may have",
                                      detail::host_of(container.base_url()).c_str(), max_reply_size));
    }
    if (result != CURLE_OK) {
        return fail(400, detail::transfer_failure(result, container.base_url(), container.ca_file(), error_text));
    }

    long status = 0;
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    return parse_reply(reply.body, status);
}

}  // namespace vorlance::network::impl

namespace vorlance::network {

// Scopes nest: an inner one replaces the outer test until it ends, and one given an empty function
// turns cancelling off for its calls. They must end in reverse order of their making.
CallCancelScope::CallCancelScope(std::function<bool()> cancelled)
    : previous_(std::exchange(impl::call_cancelled, std::move(cancelled))) {}

CallCancelScope::~CallCancelScope() {
    impl::call_cancelled = std::move(previous_);
}

}  // namespace vorlance::network

namespace vorlance::network::impl {

// The status decides nothing here and only appears in the error texts: a JSON body sent with
// status 500 is returned like one sent with 200, for the caller to judge.
Result<nlohmann::json> parse_reply(const std::string& body, long status) {
    try {
        return parse_json_bounded(body);
    } catch (const nlohmann::json::parse_error& e) {
        return fail(400, format_error("the service reply (HTTP status %ld) is not JSON: %s", status, e.what()));
    } catch (const json_nesting_error& e) {
        return fail(400, format_error("the service reply (HTTP status %ld) is refused: %s", status, e.what()));
    }
}

}  // namespace vorlance::network::impl
