// The service factory: what each way of making it refuses, with which text,
// and that every request builds a chain of its own.

#include "vorlance/platform/services/ServiceFactory.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "BundleTestSupport.h"
#include "TestExecutors.h"
#include "vorlance/platform/services/ProfileVerifierPort.h"

namespace vorlance::platform::fetcher {
namespace {

// A port or source that only answers its kind.
struct KindOnlyManager final : IProductionProfileManagerPort {
    explicit KindOnlyManager(profile_kind_t kind) : kind_(kind) {}
    profile_kind_t kind() const override { return kind_; }
    // The callbacks are dropped, so a service built on this port would never hear of an outcome.
    // That is enough here, because these tests make services and do not start them.
    void check(production_profile_check_callbacks_t) override {}
    void fetch(production_profile_run_callbacks_t) override {}
    void cancel() override {}
    profile_kind_t kind_;
};
struct KindOnlySource final : IProductionProfileVerificationSource {
    explicit KindOnlySource(profile_kind_t kind) : kind_(kind) {}
    profile_kind_t kind() const override { return kind_; }
    // An empty optional stands for success, so this source never reports an error of its own.
    std::optional<fetcher_error_t> ensure_cache_folder() override { return std::nullopt; }
    verification_listing_t enumerate() override { return {}; }
    file_check_result_t check_file(const verification_item_t&) override { return {}; }
    std::optional<fetcher_error_t> write_checksum(const verification_item_t&, const file_check_result_t&) override {
        return std::nullopt;
    }
    std::optional<fetcher_error_t> remove_file(const verification_item_t&) override { return std::nullopt; }
    profile_kind_t kind_;
};
struct KindOnlyVerifier final : IProductionProfileVerifierPort {
    explicit KindOnlyVerifier(profile_kind_t kind) : kind_(kind) {}
    profile_kind_t kind() const override { return kind_; }
    void verify(production_profile_run_callbacks_t) override {}
    void cancel() override {}
    profile_kind_t kind_;
};
struct IdleBundlePort final : IProductionBundlePort {
    void update(production_bundle_port_callbacks_t) override {}
    void cancel() override {}
};

// Fills in each field that the tests below clear one at a time, so a refusal can be traced to the
// single field a case removed. The addresses are on the loopback interface, so a stray request
// would not leave the machine.
production_profile_service_config_t complete_config() {
    production_profile_service_config_t config;
    config.update_api_url = "https://127.0.0.1:9/v1/api";
    config.container_id = testing::test_container_id;
    config.service_key = "service-key";
    config.client_name = "tests";
    config.bundle_base_url = "https://127.0.0.1:9/bundles";
    config.bundle_access_token = "token";
    config.lut_key = std::vector<uint8_t>(32, 1);
    return config;
}

// Ignores the requested kind and gives manager and source the kinds named here. Passing them
// separately lets a test make one of the two disagree with the request while the other still fits.
// The kinds are captured by value because the returned function outlives this call.
binding_factory_t binding_of(profile_kind_t manager_kind, profile_kind_t source_kind) {
    return [=](profile_kind_t, const production_profile_service_config_t&) {
        return production_profile_manager_binding_t{std::make_shared<KindOnlyManager>(manager_kind),
                                                    std::make_shared<KindOnlySource>(source_kind)};
    };
}

// Answers with a verifier of the requested kind and ignores the source, so in the cases that use
// it the verifier is not the cause of a refusal.
verifier_port_factory_t verifier_of_kind() {
    return [](profile_kind_t kind, std::shared_ptr<IProductionProfileVerificationSource>,
              const production_profile_service_config_t&) { return std::make_shared<KindOnlyVerifier>(kind); };
}

// The text of the exception the call throws, with its kind; "" when none.
template <class Call>
std::string thrown(Call call) {
    // The exception type becomes part of the text, so a case fails if the right message comes with
    // the wrong type. Types not listed here escape to the test framework. A plain std::logic_error
    // is one of them, since invalid_argument derives from it and not the other way round, and the
    // bundle token case below relies on that.
    try {
        call();
    } catch (const std::invalid_argument& e) {
        return std::string("invalid_argument: ") + e.what();
    } catch (const std::bad_function_call&) {
        return "bad_function_call";
    } catch (const std::runtime_error& e) {
        return std::string("runtime_error: ") + e.what();
    }
    return "";
}

// The test framework constructs this fixture anew for each test, so container and executor are not
// shared between tests. The executor is held through its interface, the type the factory's
// overload takes.
class ServiceFactoryTest : public ::testing::Test {
protected:
    testing::ContainerFixture container;
    std::shared_ptr<IProfileVerificationExecutor> executor = std::make_shared<testing::HeldExecutor>();
};

TEST_F(ServiceFactoryTest, ValidationTexts) {
    // Applies one change to a new complete configuration and returns it, so the cases cannot
    // affect each other.
    auto without = [](std::function<void(production_profile_service_config_t&)> change) {
        auto config = complete_config();
        change(config);
        return config;
    };
    const std::string incomplete = "invalid_argument: Cloud profile service configuration is incomplete";
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string text;
    };
    // The calls are stored and run later by the loop, so they capture the helpers above by
    // reference, and those must stay in scope until the loop ends. The cases follow the stages of
    // use: first those refused while the factory is made, then those refused when a service is
    // requested from it.
    const std::vector<Case> cases = {
        {"no client name",
         [&] {
             make_production_profile_update_service_factory(without([](auto& c) { c.client_name.clear(); }), executor);
         },
         incomplete},
        {"no LUT key",
         [&] { make_production_profile_update_service_factory(without([](auto& c) { c.lut_key.clear(); }), executor); },
         incomplete},
        {"no address",
         [&] {
             make_production_profile_update_service_factory(without([](auto& c) { c.update_api_url.clear(); }),
                                                            executor);
         },
         incomplete},
        {"no container",
         [&] {
             make_production_profile_update_service_factory(without([](auto& c) { c.container_id.clear(); }), executor);
         },
         incomplete},
        {"no service key",
         [&] {
             make_production_profile_update_service_factory(without([](auto& c) { c.service_key.clear(); }), executor);
         },
         incomplete},
        {"null executor before an incomplete configuration",
         [&] {
             // Both arguments are wrong at once, and the expected text names the executor, which
             // pins the order of the two checks. The explicit shared_ptr type selects the executor
             // overload, which a bare nullptr would not do clearly.
             make_production_profile_update_service_factory(production_profile_service_config_t{},
                                                            std::shared_ptr<IProfileVerificationExecutor>());
         },
         "invalid_argument: Production profile verification executor must not be null"},
        {"no binding factory",
         [&] {
             // The bundle factory is empty here too, but later cases make a factory with an empty
             // one and get as far as requesting a service. The refusal here therefore comes from
             // the missing binding factory.
             make_production_profile_update_service_factory(complete_config(), binding_factory_t(), verifier_of_kind(),
                                                            bundle_port_factory_t());
         },
         "invalid_argument: Cloud profile service factories are incomplete"},
        {"no verifier port factory",
         [&] { make_production_profile_update_service_factory(complete_config(), verifier_port_factory_t()); },
         "invalid_argument: Cloud profile service factories are incomplete"},
        {"kind 3",
         [&] {
             // Making the factory succeeds, and the kind is checked when a service is requested.
             // The cast produces a value that is none of film, print and camera.
             make_production_profile_update_service_factory(complete_config(), executor)
                 ->create_profile_service(static_cast<profile_kind_t>(3));
         },
         "invalid_argument: Unsupported profile kind"},
        {"binding of another kind",
         [&] {
             // The manager says print while the source and the request say film, so the manager's
             // kind has to be compared with the request. A wrong binding is a runtime_error, since
             // it shows up when the chain is built and not in the arguments.
             make_production_profile_update_service_factory(complete_config(),
                                                            binding_of(profile_kind_t::print, profile_kind_t::film),
                                                            verifier_of_kind(), bundle_port_factory_t())
                 ->create_profile_service(profile_kind_t::film);
         },
         "runtime_error: Production profile manager binding is unavailable"},
        {"source of another kind",
         [&] {
             // The reverse of the case before: the manager fits the request and the source does
             // not. Checking the manager alone would let this binding through.
             make_production_profile_update_service_factory(complete_config(),
                                                            binding_of(profile_kind_t::film, profile_kind_t::camera),
                                                            verifier_of_kind(), bundle_port_factory_t())
                 ->create_profile_service(profile_kind_t::film);
         },
         "runtime_error: Production profile manager binding is unavailable"},
        {"no verifier port",
         [&] {
             // The binding fits the request, so building gets past it and reaches the verifier,
             // where the factory function exists but returns null. An empty function would already
             // be refused while the factory is made.
             auto none = [](profile_kind_t, std::shared_ptr<IProductionProfileVerificationSource>,
                            const production_profile_service_config_t&) {
                 return std::shared_ptr<IProductionProfileVerifierPort>();
             };
             make_production_profile_update_service_factory(complete_config(),
                                                            binding_of(profile_kind_t::film, profile_kind_t::film),
                                                            none, bundle_port_factory_t())
                 ->create_profile_service(profile_kind_t::film);
         },
         "runtime_error: Production profile verifier port is unavailable"},
        {"bundle without its token, before the factory is consulted",
         [&] {
             // A missing bundle token does not stop the factory from being made, because profile
             // services can do without it; it is refused when a bundle service is requested. The
             // port function throws a type that thrown() does not catch, so calling it before the
             // token check would break the test visibly.
             make_production_profile_update_service_factory(
                 without([](auto& c) { c.bundle_access_token.clear(); }), verifier_of_kind(),
                 [](const production_profile_service_config_t&) -> std::shared_ptr<IProductionBundlePort> {
                     throw std::logic_error("consulted");
                 })
                 ->create_bundle_service();
         },
         "invalid_argument: Production profile bundle configuration is incomplete"},
        {"no bundle port factory",
         [&] {
             // An empty bundle factory is accepted at first and refused when the bundle service is
             // requested. The binding and verifier are complete, so they cannot be the reason.
             make_production_profile_update_service_factory(complete_config(),
                                                            binding_of(profile_kind_t::film, profile_kind_t::film),
                                                            verifier_of_kind(), bundle_port_factory_t())
                 ->create_bundle_service();
         },
         "invalid_argument: Production profile bundle factory is unavailable"},
        {"no bundle port",
         [&] {
             // Here the bundle factory exists and returns null, which gives a runtime_error,
             // whereas the missing factory in the case before gives an invalid_argument.
             make_production_profile_update_service_factory(
                 complete_config(), verifier_of_kind(),
                 [](const production_profile_service_config_t&) { return std::shared_ptr<IProductionBundlePort>(); })
                 ->create_bundle_service();
         },
         "runtime_error: Production profile bundle port is unavailable"},
    };
    // A call that throws nothing yields an empty string, which matches none of the expected texts.
    // EXPECT lets the remaining cases run after a mismatch.
    for (const Case& c : cases) EXPECT_EQ(thrown(c.call), c.text) << c.name;

    // The default bundle port makes none from a configuration without a container.
    EXPECT_FALSE(make_production_bundle_port(without([](auto& c) { c.container_id.clear(); })));
    // An empty id gives a null port, but an id that is set and unusable throws. As a path
    // component, two dots would lead to the parent folder and not to a folder of the container's
    // own.
    EXPECT_EQ(thrown([&] { make_production_bundle_port(without([](auto& c) { c.container_id = ".."; })); }),
              "runtime_error: Vorlance error: container id .. is not a folder name");
}

TEST_F(ServiceFactoryTest, EveryRequestBuildsAChainOfItsOwn) {
    int bindings = 0;
    std::vector<std::shared_ptr<IProductionProfileManagerPort>> managers;
    // Wraps the default binding function to count its calls and keep the managers. It captures
    // locals by reference, so those are declared before the factory that stores it and are
    // destroyed after it.
    binding_factory_t counting = [&](profile_kind_t kind, const production_profile_service_config_t& config) {
        ++bindings;
        auto binding = make_production_profile_manager_binding(kind, config);
        // Keeping the pointer holds the manager alive after its service is gone. Otherwise a later
        // manager could be allocated at the same address, and comparing pointers would prove
        // nothing.
        managers.push_back(binding.manager);
        return binding;
    };
    std::vector<std::shared_ptr<IProductionBundlePort>> bundle_ports;
    bundle_port_factory_t bundles = [&](const production_profile_service_config_t& config) {
        // The port is stored and the same one is returned, so the list holds exactly what the
        // factory received, and both ports are alive when they are compared.
        bundle_ports.push_back(make_production_bundle_port(config));
        return bundle_ports.back();
    };
    auto executor = std::make_shared<testing::HeldExecutor>();
    verifier_port_factory_t verifiers = [executor](profile_kind_t kind,
                                                   std::shared_ptr<IProductionProfileVerificationSource> source,
                                                   const production_profile_service_config_t&) {
        // Null for a missing source or one of another kind makes the factory refuse the request,
        // so the loop below also shows that each verifier was handed a source of the requested
        // kind. The executor is captured by value and shared by all the verifiers.
        return source && source->kind() == kind ? make_production_profile_verifier_port(source, executor) : nullptr;
    };
    const auto factory =
        make_production_profile_update_service_factory(complete_config(), counting, verifiers, bundles);
    for (auto kind : {profile_kind_t::film, profile_kind_t::print, profile_kind_t::camera}) {
        // Both services are held at the same time, so different pointers mean different objects.
        const auto first = factory->create_profile_service(kind);
        const auto second = factory->create_profile_service(kind);
        ASSERT_TRUE(first && second);
        EXPECT_NE(first, second);
        EXPECT_EQ(first->kind(), kind);
        EXPECT_EQ(second->kind(), kind);
    }
    // Three kinds with two requests each give six bindings; a factory that cached by kind would
    // stop at three. The managers of one kind's two requests are stored side by side, so comparing
    // neighbours covers the pairs 0 and 1, 2 and 3, and 4 and 5.
    EXPECT_EQ(bindings, 6);
    for (std::size_t i = 1; i < managers.size(); ++i) EXPECT_NE(managers[i], managers[i - 1]);
    const auto first_bundle = factory->create_bundle_service();
    const auto second_bundle = factory->create_bundle_service();
    EXPECT_NE(first_bundle, second_bundle);
    // ASSERT stops the test here if the count is wrong, because the next line indexes both
    // elements.
    ASSERT_EQ(bundle_ports.size(), 2u);
    EXPECT_NE(bundle_ports[0], bundle_ports[1]);

    // The default chain throughout, from the program's own overload.
    const auto defaults = make_production_profile_update_service_factory(complete_config(), executor);
    EXPECT_EQ(defaults->create_profile_service(profile_kind_t::camera)->kind(), profile_kind_t::camera);
    EXPECT_TRUE(defaults->create_bundle_service());
}

}  // namespace
}  // namespace vorlance::platform::fetcher
