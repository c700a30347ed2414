/*
 * Connects a test program to the running peer and drives it over HTTPS. The first call of
 * test_peer() loads the peer's JSON file, and later calls return the same record, from which the
 * control requests and the client settings take their values. A test first posts its setup with
 * make_scenario() and then uses the returned id to fetch what the peer recorded. That first call
 * also notes the number of running threads, which the wait at process exit uses as its target.
 */
#include "TestPeer.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <thread>

namespace vorlance::testing {

namespace {

// The library may deliver one reply in several pieces, so each is added to the string passed as
// user. Returning a number other than the bytes received would make the library abort the
// transfer.
size_t append(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// One control request to the peer, through the transfer library directly (not
// through the client under test).
nlohmann::json control(const std::string& path, const std::string* body) {
    const PeerInfo& peer = test_peer();
    // The unique_ptr releases the handle on every way out, including the throws below.
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
    if (!handle) throw std::runtime_error("no transfer handle for the test peer");
    const std::string url = peer.address + path;
    std::string reply;
    curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle.get(), CURLOPT_CAINFO, peer.ca_file.c_str());
    // Keeps the library from using signals for its timeouts, which do not mix well with the other
    // threads of a test program.
    curl_easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &reply);
    if (body) {
        // Setting the fields turns the request into a POST; without a body it stays a GET. The
        // library keeps the pointer and does not copy the text, so the body must live until the
        // transfer has finished.
        curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDS, body->c_str());
        curl_easy_setopt(handle.get(), CURLOPT_POSTFIELDSIZE, static_cast<long>(body->size()));
    }
    const CURLcode result = curl_easy_perform(handle.get());
    if (result != CURLE_OK) {
        throw std::runtime_error("test peer control request " + path + " failed: " + curl_easy_strerror(result));
    }
    // A transfer counts as successful whatever the HTTP status, so a refusal by the peer has to be
    // detected separately. The reply's text then goes into the exception.
    long status = 0;
    curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) throw std::runtime_error("test peer refused " + path + ": " + reply);
    return nlohmann::json::parse(reply);
}

// Threads already running when the peer is first used are part of this number, so the exit wait
// does not expect them to end.
std::size_t threads_before_the_peer = 0;

// The transfers under test run on detached threads, which may still be ending,
// releasing the TLS library's per-thread state, when the test has seen their
// result and returns. The process waits for them at its exit (up to ten
// seconds), so that none is cut off half-way: the sanitizer build's leak check,
// which runs after this, would report the state a thread was releasing.
void wait_for_transfer_threads() {
    threads_back_to(threads_before_the_peer, std::chrono::seconds(10));
}

PeerInfo read_peer() {
    threads_before_the_peer = thread_count();
    // Exit handlers run in reverse order of registration, so the static PeerInfo, completed after
    // this call, is destroyed before the wait runs. The wait must therefore not use test_peer();
    // it needs only the plain counter.
    std::atexit(wait_for_transfer_threads);
    const char* path = std::getenv("VORLANCE_TEST_PEER");
    if (!path || !*path) {
        throw std::runtime_error("VORLANCE_TEST_PEER is not set: run this test through ctest, which starts the peer");
    }
    std::ifstream file(path);
    if (!file) throw std::runtime_error(std::string("the test peer's file ") + path + " cannot be read");
    // Malformed JSON throws here, and at() throws for a missing key, so no partly filled record is
    // returned.
    const auto j = nlohmann::json::parse(file);
    PeerInfo peer;
    peer.address = j.at("address").get<std::string>();
    peer.api = j.at("api").get<std::string>();
    peer.ca_file = j.at("ca_file").get<std::string>();
    peer.other_ca_file = j.at("other_ca_file").get<std::string>();
    peer.settings_file = j.at("settings_file").get<std::string>();
    peer.client_id = j.at("client_id").get<std::string>();
    peer.session = j.at("session").get<std::string>();
    peer.client_private_key = j.at("client_private_key").get<std::string>();
    peer.wrong_host_address = j.at("wrong_host_address").get<std::string>();
    return peer;
}

}  // namespace

// Linux lists one directory per thread under /proc/self/task. The error_code forms are used, so a
// failure while listing ends the count instead of throwing.
std::size_t thread_count() {
    std::size_t count = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc/self/task", error), end; !error && it != end;
         it.increment(error)) {
        ++count;
    }
    return count;
}

// Checks every 10 ms. The count is tested before the deadline, so a limit of zero still succeeds
// when few enough threads are running. The steady clock keeps changes of the system time out of
// the wait.
bool threads_back_to(std::size_t count, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (thread_count() > count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

const PeerInfo& test_peer() {
    // The language runs this initialisation once, even with several threads calling. If
    // read_peer() throws, the static stays unset and the next call tries again.
    static const PeerInfo peer = read_peer();
    return peer;
}

network::ClientSettings peer_client_settings() {
    const PeerInfo& peer = test_peer();
    network::ClientSettings settings;
    settings.session = peer.session;
    settings.client_id = peer.client_id;
    settings.private_key = peer.client_private_key;
    settings.ca_file = peer.ca_file;
    return settings;
}

Scenario make_scenario(const nlohmann::json& setup) {
    // Needs a named variable, since control() passes on a pointer into this text for the whole
    // transfer.
    const std::string body = setup.dump();
    const auto reply = control("/control/scenario", &body);
    return Scenario{reply.at("id").get<std::string>(), reply.at("base").get<std::string>(),
                    reply.at("api").get<std::string>(), reply.at("files").get<std::string>()};
}

nlohmann::json scenario_requests(const std::string& scenario_id) {
    return control("/control/scenario/" + scenario_id + "/requests", nullptr);
}

nlohmann::json scenario_downloads(const std::string& scenario_id) {
    return control("/control/scenario/" + scenario_id + "/downloads", nullptr);
}

nlohmann::json scenario_bundle_requests(const std::string& scenario_id) {
    return control("/control/scenario/" + scenario_id + "/bundle", nullptr);
}

}  // namespace vorlance::testing
