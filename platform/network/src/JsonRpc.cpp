#include <cstddef>
#include <string>

#include "Curl.h"
#include "vorlance/foundation/BoundedJson.h"
#include "vorlance/foundation/Log.h"
#include "vorlance/network/Client.h"

namespace vorlance::network::impl {

namespace {

// A profile list is a few megabytes at most; a reply far beyond that is a
// faulty or hostile server, not a list to hold in memory.
constexpr std::size_t max_reply_size = 64u << 20;

struct ReplyBuffer {
    std::string body;
    bool too_large = false;
};

size_t append_reply(char* data, size_t size, size_t count, void* user) {
    auto* reply = static_cast<ReplyBuffer*>(user);
    const size_t bytes = size * count;
    if (reply->body.size() + bytes > max_reply_size) {
        reply->too_large = true;
        return 0;  // ends the transfer
    }
    reply->body.append(data, bytes);
    return bytes;
}

}  // namespace

Result<nlohmann::json> post_json_rpc(const ClientContainer& container, const std::string& method,
                                     const nlohmann::json& params, uint32_t id, uint64_t timeout) {
    const nlohmann::json message = {
        {"jsonrpc", "2.0"}, {"method", method}, {"params", params}, {"id", std::to_string(id)}};
    std::string body;
    try {
        body = message.dump();
    } catch (const nlohmann::json::exception& e) {
        // A text of the call that is not valid UTF-8; nothing is sent.
        return fail(400, format_error("the request could not be written: %s", e.what()));
    }

    nlohmann::json logged = message;
    logged["params"].erase("signature");
    log_message("Sending message: %s", logged.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());

    detail::CurlHandle handle = detail::make_curl_handle();
    if (!handle) return nlohmann::json();

    ReplyBuffer reply;
    detail::set_common_options(handle.get(), container.ca_file(), static_cast<long>(timeout));
    curl_easy_setopt(handle.get(), CURLOPT_URL, container.base_url().c_str());
    curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, append_reply);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &reply);

    const CURLcode result = curl_easy_perform(handle.get());
    if (reply.too_large) {
        return fail(400, format_error("the service reply is larger than %zu bytes", max_reply_size));
    }
    if (result != CURLE_OK) return fail(400, detail::curl_message(result));

    long status = 0;
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    return parse_reply(reply.body, status);
}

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
