#pragma once
// Small helpers of the service client's tests against the test peer.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "TestPeer.h"
#include "vorlance/network/Client.h"
#include "vorlance/promise/Promise.h"

namespace vorlance::network::testing {

using vorlance::testing::make_scenario;
using vorlance::testing::peer_client_settings;
using vorlance::testing::scenario_downloads;
using vorlance::testing::scenario_requests;
using vorlance::testing::test_peer;

// "127.0.0.1:<port>": the peer's host as failures name it.
inline std::string peer_host() {
    return test_peer().address.substr(std::string("https://").size());
}

inline std::shared_ptr<Client> peer_client(const std::string& api,
                                           Result<ClientSettings> settings = peer_client_settings(),
                                           uint64_t timeout = 30) {
    return make_client(api, "com.vorlance.test", "unused service key", "network tests", "", timeout,
                       std::move(settings));
}

// The outcome of a promise the client has settled before returning it. A
// rejection that is not an Error fails the test: every rejection of the
// client must be one.
template <class T>
Result<T> outcome(const promise::Promise<T>& promise) {
    EXPECT_FALSE(promise.is_pending());
    std::optional<Result<T>> result;
    promise.then([&](const T& value) { result.emplace(value); })
        .fail([&](const Error& e) { result.emplace(fail(e)); })
        .fail([&](std::exception_ptr reason) {
            ADD_FAILURE() << "rejected with something else than an Error: "
                          << promise::rejection_error(reason).message();
            result.emplace(fail(promise::rejection_error(reason)));
        });
    return *result;
}

// One call of any method through the client's signed request, as the promise
// operations make it.
inline Result<nlohmann::json> call(Client& client, const std::string& method, const nlohmann::json& params = nullptr) {
    return outcome(HttpRpc::execute<nlohmann::json>([&](const promise::Defer<nlohmann::json>& defer) {
        auto reply = client.container().get_request(method, params);
        if (reply) {
            defer.resolve(*reply);
        } else {
            defer.reject(reply.error());
        }
    }));
}

}  // namespace vorlance::network::testing
