// Service replies over any bytes. A body is refused with Error 400 and a text
// (not JSON, nested too deep), or it gives the call's result or the service's
// error, whose code is never 0. A result has every "url" of its elements
// signed (the suffix appended once, at the end); each record reader of the
// client's calls (film, print-media and camera profile lists, camera
// references, benchmark lists) then reads the result or refuses it with the
// JSON library's error, which the client turns into a 400.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "vorlance/network/Benchmark.h"
#include "vorlance/network/CameraReferences.h"
#include "vorlance/network/Client.h"
#include "vorlance/user/camera/ProfileInfo.h"
#include "vorlance/user/film/ProfileInfo.h"

namespace {

using namespace vorlance;
using namespace vorlance::network;
using nlohmann::json;

const std::string suffix = "?cuid=client-7&signature=3xYz";

bool ends_with_suffix(const std::string& url) {
    return url.size() >= suffix.size() && url.compare(url.size() - suffix.size(), suffix.size(), suffix) == 0;
}

template <class Record>
void read_list(const json& result) {
    try {
        std::vector<Record> list;
        for_each_element(result, [&](const json& element) { list.push_back(element.get<Record>()); });
    } catch (const json::exception& e) {
        const Error refused = request_failure(std::current_exception());
        VORLANCE_FUZZ_CHECK(refused.code() == 400, "a list refused with %d", refused.code());
    }
}

// A record whose keys are present with the wrong type throws the JSON
// library's error, which the client's call turns into its 400.
template <class Record>
void read_benchmarks(const json& result) {
    try {
        for_each_element(result, [&](const json& element) {
            Record record;
            const Error read = benchmark::read_json(element, record);
            VORLANCE_FUZZ_CHECK(!read || read.code() == 604, "a benchmark record refused with %d", read.code());
        });
    } catch (const json::exception&) {
        const Error refused = request_failure(std::current_exception());
        VORLANCE_FUZZ_CHECK(refused.code() == 400, "a benchmark list refused with %d", refused.code());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string body(reinterpret_cast<const char*>(data), size);
    auto reply = impl::parse_reply(body, 200);
    if (!reply) {
        VORLANCE_FUZZ_CHECK(reply.error().code() == 400 && !reply.error().message().empty(), "refused with %d",
                            reply.error().code());
        return 0;
    }
    const json original = *reply;
    Result<json> result = [&]() -> Result<json> {
        try {
            return impl::reply_result(std::move(*reply), suffix);
        } catch (const json::exception&) {
            const Error refused = request_failure(std::current_exception());
            VORLANCE_FUZZ_CHECK(refused.code() == 400, "a reply refused with %d", refused.code());
            return fail(refused);
        }
    }();
    if (!result) {
        VORLANCE_FUZZ_CHECK(result.error().code() != 0, "a service error with code 0");
        return 0;
    }
    // Every url of the original result's elements, signed once.
    const json& given = original.at("result");
    std::size_t signed_urls = 0;
    for_each_element(*result, [&](const json& element) {
        if (element.is_object() && element.contains("url")) {
            VORLANCE_FUZZ_CHECK(ends_with_suffix(element["url"].get<std::string>()), "an unsigned url");
            ++signed_urls;
        }
    });
    std::size_t urls = 0;
    for_each_element(given, [&](const json& element) { urls += element.is_object() && element.contains("url"); });
    VORLANCE_FUZZ_CHECK(urls == signed_urls, "%zu urls, %zu signed", urls, signed_urls);

    read_list<common::profile::ProfileInfo>(*result);
    read_list<camera::ProfileInfo>(*result);
    try {
        (void)result->get<camera::References>();
    } catch (const json::exception&) {
    }
    read_benchmarks<benchmark::Resolution>(*result);
    read_benchmarks<benchmark::Hardware>(*result);
    return 0;
}
