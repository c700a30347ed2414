#pragma once
// The C++ side of the HTTPS test peer (../peer): what a test needs to reach it
// and to tell it what to play. A test program that uses it requires the peer's
// CTest fixture (vorlance_add_test_peer), whose environment names the peer.
//
//   const auto scenario = testing::make_scenario({{"rpc_fault", "error-no-code"}});
//   auto client = network::make_client(scenario.api, ..., testing::peer_client_settings());
//   ...
//   const auto seen = testing::scenario_requests(scenario.id);   // what the peer received

#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>

#include "vorlance/network/Client.h"

namespace vorlance::testing {

// The running peer, read from the file VORLANCE_TEST_PEER names; throws
// std::runtime_error when the test was not started with the peer's fixture.
struct PeerInfo {
    std::string address;        // https://127.0.0.1:<port>
    std::string api;            // the default scenario's endpoint
    std::string ca_file;        // the authority that signed the peer's certificate
    std::string other_ca_file;  // an unrelated authority
    std::string settings_file;
    std::string client_id;
    std::string session;
    std::string client_private_key;
    // The same endpoints behind a certificate for another host name.
    std::string wrong_host_address;
};
const PeerInfo& test_peer();

// The identity the peer accepts, trusting its authority.
network::ClientSettings peer_client_settings();

// A scenario of its own for one test (the README beside the peer says what it may hold).
struct Scenario {
    std::string id;
    std::string base;   // https://127.0.0.1:<port>/s/<id>
    std::string api;    // base + "/v1/api"
    std::string files;  // base + "/files"
};
Scenario make_scenario(const nlohmann::json& setup = nlohmann::json::object());

// What the peer recorded for a scenario: the calls it received and the file
// requests, each as one JSON object (see the README).
nlohmann::json scenario_requests(const std::string& scenario_id);
nlohmann::json scenario_downloads(const std::string& scenario_id);
// The bundle requests of a scenario (whether each carried the bearer token, and the answer).
nlohmann::json scenario_bundle_requests(const std::string& scenario_id);

// Threads of this process, the main thread included.
std::size_t thread_count();
// Waits until no more threads run than `count` (the detached transfer threads
// a test left behind have ended); false when `limit` passed first.
bool threads_back_to(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace vorlance::testing
