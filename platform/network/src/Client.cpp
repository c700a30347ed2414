/*
 * Sends the calls of the profile service client and turns the replies into typed values. A call
 * goes through its container, which checks the settings, signs the client's identity, posts the
 * request and unwraps the reply; a converter passed along with the call then builds the value its
 * promise carries. Settings that could not be read do not stop a client from being made: their
 * Error is kept and returned by each request. The identity that signs a request is also appended
 * to the urls found in its result, so that they can be fetched with it.
 */
#include "vorlance/network/Client.h"

#include <system_error>

#include "Curl.h"
#include "vorlance/foundation/Ed25519.h"
#include "vorlance/user/User.h"

namespace vorlance::network {

namespace {

void wipe(std::string& text) {
    // An ordinary overwrite just before the string is destroyed could be optimised away, which is
    // why the wipe goes through a dedicated function.
    if (!text.empty()) ed25519::secure_wipe(text.data(), text.size());
}

}  // namespace

ClientSettings::~ClientSettings() {
    wipe(private_key);
}

Result<ClientSettings> ClientSettings::read(const Settings& settings) {
    ClientSettings read;
    struct Field {
        const char* key;
        std::string* out;
    };
    const Field fields[] = {{setting_key::client_session, &read.session},
                            {setting_key::client_id, &read.client_id},
                            {setting_key::client_private_key, &read.private_key},
                            {setting_key::service_ca_file, &read.ca_file}};
    // The first setting that cannot be read ends the loop with its Error, and the values read up
    // to then are discarded.
    for (const auto& field : fields) {
        auto value = settings.get_string(field.key);
        if (!value) return fail(value.error());
        *field.out = std::move(*value);
    }
    return read;
}

Result<ClientSettings> ClientSettings::from_process() {
    const auto& settings = process_settings();
    if (!settings) return fail(settings.error());
    return read(*settings);
}

// Rethrows the stored exception so that the catch clauses can sort it by type: JSON errors become
// a 400 with the library's text, everything else goes to the promise code's own conversion. The
// pointer must hold an exception, since rethrowing a null one is undefined.
Error request_failure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const nlohmann::json::exception& e) {
        return Error(400, format_error("the service reply could not be read: %s", e.what()));
    } catch (...) {
        return promise::rejection_error(std::current_exception());
    }
}

namespace impl {

namespace {

// The signature of a call: Ed25519 over SHA3-256(session, client id), as text.
// An Error when the key text does not give a usable key: nothing is ever signed
// with the zero key of an invalid pair.
Result<std::string> sign_identity(const ClientSettings& settings) {
    // The order of the two parts belongs to the signature: appending the client id first would
    // give another digest.
    const ed25519::Digest digest([&](ed25519::Digest::Calculator& calculator) {
        calculator.append(settings.session);
        calculator.append(settings.client_id);
    });
    std::string reason;
    // The callback runs when the key text is rejected and leaves its reason in the local string,
    // which therefore has to be declared before the pair.
    const ed25519::KeyPair pair(settings.private_key,
                                [&reason](const std::error_code& code) { reason = code.message(); });
    if (!pair.valid) {
        return fail(400, format_error("the %s setting does not hold a usable key: %s", setting_key::client_private_key,
                                      reason.c_str()));
    }
    return pair.sign(digest)->encode();
}

Error missing_setting(const char* what, const char* key) {
    return Error(400,
                 format_error("the profile service client is not configured: %s (setting %s) is missing", what, key));
}

}  // namespace

ClientContainer::ClientContainer(std::string base_url, std::string container_id, std::string client_name,
                                 std::string root_path, uint64_t timeout, Result<ClientSettings> settings)
    : base_url_(std::move(base_url)),
      container_id_(std::move(container_id)),
      client_name_(std::move(client_name)),
      root_path_(std::move(root_path)),
      timeout_(timeout) {
    if (settings) {
        settings_ = std::move(*settings);
    } else {
        settings_error_ = settings.error();
    }
}

const std::shared_ptr<platform::User>& ClientContainer::user() {
    // The container is opened on first use and by one thread only; others arriving meanwhile wait
    // for it. If opening throws, the flag stays unset and the next caller tries again.
    std::call_once(user_opened_, [this] { user_ = std::make_shared<platform::User>(container_id_, 0); });
    return user_;
}

Result<nlohmann::json> ClientContainer::get_request(const std::string& method, const nlohmann::json& params) {
    // The checks run from the stored settings Error to the key, and each returns before anything
    // is signed or sent. An address that is not https ends here too, so the signature does not go
    // out to it.
    if (settings_error_) return fail(settings_error_);
    if (base_url_.empty()) return fail(missing_setting("the service address", setting_key::service_url));
    if (!detail::is_https_url(base_url_)) {
        return fail(400, format_error("the profile service address must be an https:// address"));
    }
    if (settings_.client_id.empty()) return fail(missing_setting("the client id", setting_key::client_id));
    if (settings_.private_key.empty()) {
        return fail(missing_setting("the client private key", setting_key::client_private_key));
    }
    auto signature = sign_identity(settings_);
    if (!signature) return fail(signature.error());

    nlohmann::json signed_params = {{"cuid", settings_.client_id}, {"signature", *signature}};
    if (params.is_object()) {
        // The caller's parameters are added after the identity, so one named cuid or signature
        // would replace it. Null parameters add nothing.
        for (const auto& [key, value] : params.items()) signed_params[key] = value;
    }
    // Relaxed order is enough: the counter only has to give concurrent requests different ids and
    // publishes no other data.
    const uint32_t id = request_counter_.fetch_add(1, std::memory_order_relaxed);

    auto reply = post_json_rpc(*this, method, signed_params, id, timeout_);
    if (!reply) return fail(reply.error());
    return reply_result(std::move(*reply), "?cuid=" + settings_.client_id + "&signature=" + *signature);
}

Result<nlohmann::json> reply_result(nlohmann::json reply, const std::string& url_suffix) {
    // A result takes precedence when the reply holds an error as well, and a null result still
    // counts as success.
    if (reply.is_object() && reply.contains("result")) {
        nlohmann::json result = std::move(reply["result"]);
        for_each_element(result, [&](nlohmann::json& element) {
            if (element.is_object() && element.contains("url")) {
                element["url"] = element["url"].get<std::string>() + url_suffix;
            }
        });
        return result;
    }
    if (reply.is_object() && reply.contains("error")) {
        const nlohmann::json& error = reply["error"];
        int32_t code = 500;
        // The conversion keeps the low 32 bits, so a code of 4294967296 arrives as 0; the zero
        // test has to come after it. An absent code leaves 500.
        if (error.is_object() && error.contains("code")) code = to_int32(error["code"]);
        // Code 0 means success in this system; a service error must never read as one.
        if (code == 0) code = 500;
        // An error without a message, or one that is not an object, throws the JSON library's
        // exception here instead of returning an Error.
        return fail(code, error.at("message").get<std::string>());
    }
    return fail(400, "Getting profile list error...");
}

}  // namespace impl

promise::Promise<camera::References> Client::get_camera_references() {
    return impl::call<camera::References>(
        *container_, "get-camera-references", nullptr,
        [](const nlohmann::json& result) -> Result<camera::References> { return result.get<camera::References>(); });
}

namespace {

// A list of benchmark records; the first element that is not a valid record
// rejects the call with its reader's Error.
template <class Record>
promise::Promise<std::vector<Record>> read_benchmark_list(impl::ClientContainer& container, const std::string& method,
                                                          const nlohmann::json& params) {
    return impl::call<std::vector<Record>>(container, method, params,
                                           [](const nlohmann::json& result) -> Result<std::vector<Record>> {
                                               std::vector<Record> list;
                                               Error failed;
                                               for_each_element(result, [&](const nlohmann::json& element) {
                                                   // The walk cannot be stopped early, so the remaining
                                                   // elements are passed over to keep the first Error
                                                   // from being overwritten. The record pushed
                                                   // alongside that Error does no harm, as the list is
                                                   // then dropped. A null result gives an empty list.
                                                   if (failed) return;
                                                   Record record;
                                                   failed = benchmark::read_json(element, record);
                                                   list.push_back(std::move(record));
                                               });
                                               if (failed) return vorlance::fail(failed);
                                               return list;
                                           });
}

}  // namespace

promise::Promise<std::vector<benchmark::Resolution>> Client::get_benchmark_resolutions() {
    return read_benchmark_list<benchmark::Resolution>(*container_, "get-benchmark-resolutions", nullptr);
}

promise::Promise<std::vector<benchmark::Hardware>> Client::get_benchmark_list(bool all) {
    return read_benchmark_list<benchmark::Hardware>(*container_, "get-benchmark-list", {{"all", all}});
}

// The record travels as JSON text inside the parameters, not as a nested object, and the separate
// is_published argument is sent beside the record's own flag. Text that is not valid UTF-8 makes
// dump throw here, before the call is made. The captured pointer keeps the client alive until the
// reply is handled and is what the promise delivers; the reply's content is ignored.
promise::Promise<std::shared_ptr<Client>> Client::upload_hardware_benchmark(const benchmark::Hardware& hardware,
                                                                            bool is_published) {
    return impl::call<std::shared_ptr<Client>>(
        *container_, "upload-hardware-benchmark",
        {{"data", benchmark::write_json(hardware).dump()}, {"is_published", is_published}},
        [self = shared_from_this()](const nlohmann::json&) -> Result<std::shared_ptr<Client>> { return self; });
}

// Needs a client owned by a shared_ptr, as make_client gives, because shared_from_this throws
// otherwise.
promise::Promise<std::shared_ptr<Client>> Client::update_hardware_benchmark(const std::string& id, bool is_published) {
    return impl::call<std::shared_ptr<Client>>(
        *container_, "update-hardware-benchmark", {{"id", id}, {"is_published", is_published}},
        [self = shared_from_this()](const nlohmann::json&) -> Result<std::shared_ptr<Client>> { return self; });
}

// Reads the process settings anew for each client and passes the outcome on unopened, so a failure
// shows at the first request and not here.
std::shared_ptr<Client> make_client(const std::string& base_url, const std::string& container_id,
                                    const std::string& service_key, const std::string& client_name,
                                    const std::string& root_path, uint64_t timeout) {
    return make_client(base_url, container_id, service_key, client_name, root_path, timeout,
                       ClientSettings::from_process());
}

std::shared_ptr<Client> make_client(const std::string& base_url, const std::string& container_id,
                                    const std::string& /*service_key*/, const std::string& client_name,
                                    const std::string& root_path, uint64_t timeout, Result<ClientSettings> settings) {
    return std::make_shared<Client>(std::make_shared<impl::ClientContainer>(base_url, container_id, client_name,
                                                                            root_path, timeout, std::move(settings)));
}

}  // namespace vorlance::network
