#pragma once
// The settings file of an installation whose Sondrel talks to the HTTPS test
// peer: the identity and the trust the peer accepts (the peer's own settings
// file) and the values Sondrel reads, the service address being a scenario's.

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ProfileTestSupport.h"
#include "TestPeer.h"

namespace vorlance::profile_fetcher::testing {

inline std::string hex_of(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

inline nlohmann::json peer_settings_json(const vorlance::testing::Scenario& scenario,
                                         const std::vector<uint8_t>& lut_key, const std::string& client_name) {
    nlohmann::json json =
        nlohmann::json::parse(vorlance::testing::read_text(vorlance::testing::test_peer().settings_file));
    json["service_url"] = scenario.base;
    json["service_key"] = "service key text";
    json["client_name"] = client_name;
    json["profile_lut_key"] = hex_of(lut_key);
    json["site_url"] = "https://www.example.com";
    return json;
}

}  // namespace vorlance::profile_fetcher::testing
