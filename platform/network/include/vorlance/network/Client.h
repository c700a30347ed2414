#pragma once
// The profile service client: signed JSON-RPC 2.0 calls, each one HTTPS POST to
// the service's endpoint.
//
// Every call carries the client id as "cuid" and a "signature": the Ed25519
// signature, under the client's private key, of SHA3-256(session text bytes,
// then client id bytes), in its base58check text form. The same id and
// signature are appended to every download url of a result
// ("<url>?cuid=<id>&signature=<signature>"), which authorises the downloads.
//
// The identity comes from the settings file (Settings.h): client_id,
// client_private_key, client_session and service_ca_file. A call fails closed,
// with an Error and without sending anything, when the address or the client
// id or the private key is missing, when the address is not https, or when the
// key does not decode; the session text may be empty. Certificates and host
// names are always verified; service_ca_file names the authorities to trust in
// place of the system's.
// Nothing here logs a signature or a key.
//
// Every operation runs its request at once on the calling thread, blocking it
// for the HTTP exchange, and returns a promise that is already settled. Every
// rejection is an Error: a transfer failure is 400 "Network error with
// <host>: <the transfer library's text>", an option the library refuses 400
// naming it, a service error its own code (500 when it gives none) and
// message, a reply that cannot be read or is larger than 64 MiB 400 with a
// text that says why.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "vorlance/foundation/Error.h"
#include "vorlance/foundation/Settings.h"
#include "vorlance/network/Benchmark.h"
#include "vorlance/network/CameraReferences.h"
#include "vorlance/network/JsonValues.h"
#include "vorlance/promise/Promise.h"

// The profile records the list calls deliver by default; each is read from a
// list element through its own from_json.
namespace vorlance::common::profile {
struct ProfileInfo;
}  // namespace vorlance::common::profile
namespace vorlance::camera {
struct ProfileInfo;
}  // namespace vorlance::camera
namespace vorlance::platform {
class User;
}  // namespace vorlance::platform

namespace vorlance::network {

// Every client and downloader in the system limits its transfers to this.
inline constexpr uint64_t default_timeout_seconds = 60;

// The signing identity and trust of the service client, read from the settings.
// The private key text is wiped when the object goes.
struct ClientSettings {
    std::string session;
    std::string client_id;
    std::string private_key;
    std::string ca_file;

    ClientSettings() = default;
    ClientSettings(const ClientSettings&) = default;
    ClientSettings(ClientSettings&&) = default;
    ClientSettings& operator=(const ClientSettings&) = default;
    ClientSettings& operator=(ClientSettings&&) = default;
    ~ClientSettings();

    // A key present with a value that is not a text gives its 604.
    static Result<ClientSettings> read(const Settings& settings);
    // The same from the settings of this process (a refused file gives its Error).
    static Result<ClientSettings> from_process();
};

// Calls made on this thread while a scope lives are given up as soon as
// `cancelled` answers true (it is asked before the call and about once a
// second while it runs): 400 "The request to <host> was cancelled". A check
// that a cancelled run no longer waits for thus ends at once rather than
// when the service answers or the time limit is reached. Scopes nest; the
// innermost one counts.
class CallCancelScope {
public:
    explicit CallCancelScope(std::function<bool()> cancelled);
    ~CallCancelScope();
    CallCancelScope(const CallCancelScope&) = delete;
    CallCancelScope& operator=(const CallCancelScope&) = delete;

private:
    std::function<bool()> previous_;
};

// Turns an exception escaping a request into the Error its promise rejects
// with: an Error as it is, the JSON library's failures as 400 "the service
// reply could not be read: ...", other exceptions as 400 with their text.
Error request_failure(const std::exception_ptr& failure);

class HttpRpc {
public:
    virtual ~HttpRpc() = default;

    // Makes a promise and runs `request` with its Defer at once, on this thread;
    // an exception escaping it rejects the promise with request_failure().
    template <class T, class Request>
    static promise::Promise<T> execute(Request request) {
        return promise::make_promise<T>([&request](const promise::Defer<T>& defer) {
            try {
                request(defer);
            } catch (...) {
                defer.reject(request_failure(std::current_exception()));
            }
        });
    }
};

namespace impl {

class ClientContainer : public HttpRpc {
public:
    ClientContainer(std::string base_url, std::string container_id, std::string client_name, std::string root_path,
                    uint64_t timeout, Result<ClientSettings> settings);

    // One signed call: the result value of the reply, its urls signed, or an
    // Error. `params` is a JSON object whose members are merged over the signed
    // "cuid" and "signature" (a caller member of the same name wins), or null.
    // A reply that is not an object or has neither "result" nor "error" gives
    // 400 "Getting profile list error..."; a reply with both is a result.
    // Throws the JSON library's type error for a reply of the wrong shape (an
    // "error" without a text "message", a "url" that is not a text).
    Result<nlohmann::json> get_request(const std::string& method, const nlohmann::json& params);

    const std::string& base_url() const { return base_url_; }
    const std::string& container_id() const { return container_id_; }
    const std::string& client_name() const { return client_name_; }
    const std::string& root_path() const { return root_path_; }
    uint64_t timeout() const { return timeout_; }
    const std::string& ca_file() const { return settings_.ca_file; }

    // The user container of the container id (user flags 0), opened at the
    // first call: a client that only calls the service touches no folder.
    const std::shared_ptr<platform::User>& user();

private:
    std::string base_url_;
    std::string container_id_;
    std::string client_name_;
    std::string root_path_;
    uint64_t timeout_;
    std::atomic<uint32_t> request_counter_{0};  // the next call's id; wraps after 4294967295
    ClientSettings settings_;
    Error settings_error_;  // why the settings could not be read, when they could not
    std::once_flag user_opened_;
    std::shared_ptr<platform::User> user_;
};

// One signed call whose result `decode` turns into the promised value (a
// Result<T>): a failed request rejects with its Error, and so does a decode
// that returns one; an exception from either rejects through execute.
template <class T, class Decode>
promise::Promise<T> call(ClientContainer& container, const std::string& method, const nlohmann::json& params,
                         Decode decode) {
    return HttpRpc::execute<T>([&](const promise::Defer<T>& defer) {
        auto reply = container.get_request(method, params);
        if (!reply) {
            defer.reject(reply.error());
            return;
        }
        Result<T> value = decode(*reply);
        if (value) {
            defer.resolve(std::move(*value));
        } else {
            defer.reject(value.error());
        }
    });
}

// The HTTPS exchange of one call: posts {"jsonrpc": "2.0", "method", "params",
// "id": the id as a decimal text} as compact JSON and returns the parsed reply
// whatever the HTTP status, or an Error: 400 naming the host when the
// transfer fails or is cancelled (CallCancelScope), 400 naming the option the
// transfer library refuses, 400 when the reply is not JSON or is too large.
Result<nlohmann::json> post_json_rpc(const ClientContainer& container, const std::string& method,
                                     const nlohmann::json& params, uint32_t id, uint64_t timeout);

// The reply body as JSON: 400 when it is not JSON, or nests deeper than any
// reply of the service (the status is named in the text).
Result<nlohmann::json> parse_reply(const std::string& body, long status);

// What a parsed reply gives a call: its "result" with `url_suffix` appended
// to the "url" of every element that has one, or its "error" as an Error, or
// 400 "Getting profile list error..." (get_request, which throws alike).
Result<nlohmann::json> reply_result(nlohmann::json reply, const std::string& url_suffix);

}  // namespace impl

class Client : public std::enable_shared_from_this<Client> {
public:
    explicit Client(std::shared_ptr<impl::ClientContainer> container) : container_(std::move(container)) {}

    const impl::ClientContainer& container() const { return *container_; }
    impl::ClientContainer& container() { return *container_; }

    // The container's user container: its folders and profile storages.
    platform::User& user() { return *container_->user(); }
    // The same, shared with whoever needs it beyond the client.
    std::shared_ptr<platform::User> shared_user() { return container_->user(); }

    // The film, print-media and camera profile lists ({"all": true}), each
    // element read with the record's from_json. An element that cannot be read
    // rejects the whole list.
    template <class Record = common::profile::ProfileInfo>
    promise::Promise<std::vector<Record>> get_film_profile_list() {
        return get_profile_list<Record>("get-film-profile-list");
    }
    template <class Record = common::profile::ProfileInfo>
    promise::Promise<std::vector<Record>> get_print_profile_list() {
        return get_profile_list<Record>("get-print-profile-list");
    }
    template <class Record = camera::ProfileInfo>
    promise::Promise<std::vector<Record>> get_camera_profile_list() {
        return get_profile_list<Record>("get-camera-profile-list");
    }

    // "get-camera-references", with only the signed parameters.
    promise::Promise<camera::References> get_camera_references();

    // "get-benchmark-resolutions" and "get-benchmark-list" ({"all": all}); an
    // element that is not a valid record rejects the call with its 604.
    promise::Promise<std::vector<benchmark::Resolution>> get_benchmark_resolutions();
    promise::Promise<std::vector<benchmark::Hardware>> get_benchmark_list(bool all);
    // "upload-hardware-benchmark" ({"data": the record as compact JSON text,
    // "is_published"}) and "update-hardware-benchmark" ({"id", "is_published"});
    // both resolve with this client.
    promise::Promise<std::shared_ptr<Client>> upload_hardware_benchmark(const benchmark::Hardware& hardware,
                                                                        bool is_published);
    promise::Promise<std::shared_ptr<Client>> update_hardware_benchmark(const std::string& id, bool is_published);

    // One list call of any method, its elements read as Record.
    template <class Record>
    promise::Promise<std::vector<Record>> get_profile_list(const std::string& method) {
        return impl::call<std::vector<Record>>(
            *container_, method, {{"all", true}}, [](const nlohmann::json& result) -> Result<std::vector<Record>> {
                std::vector<Record> list;
                for_each_element(result, [&](const nlohmann::json& element) { list.push_back(element.get<Record>()); });
                return list;
            });
    }

private:
    std::shared_ptr<impl::ClientContainer> container_;
};

// A client whose identity comes from this process's settings. The service key
// text is accepted with the configuration and not used by the client; the
// timeout limits every transfer (default_timeout_seconds everywhere in the
// system).
std::shared_ptr<Client> make_client(const std::string& base_url, const std::string& container_id,
                                    const std::string& service_key, const std::string& client_name,
                                    const std::string& root_path, uint64_t timeout);
// The same with the identity given (a failed read makes every call fail with its Error).
std::shared_ptr<Client> make_client(const std::string& base_url, const std::string& container_id,
                                    const std::string& service_key, const std::string& client_name,
                                    const std::string& root_path, uint64_t timeout, Result<ClientSettings> settings);

}  // namespace vorlance::network
