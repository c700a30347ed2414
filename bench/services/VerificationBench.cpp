// Verifying the 200 installed film profiles of a container: with sound
// checksum files every profile costs one read and one MD5; without them every
// profile is parsed again through the profile reader (XMP, base64, cipher,
// cache set rewritten) and its checksum file written. The ratio
// VerifyWithoutChecksums / VerifyWithChecksums is what the checksum files
// save; it should stay above 10.
//
// Each profile carries three payloads of 100 KiB that do not compress, about
// the size of the image of a 33-point LUT; what verification costs depends on
// the payloads' size, not on what the images show.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "vorlance/fixtures/ProfileFixtures.h"
#include "vorlance/foundation/Hash.h"
#include "vorlance/platform/services/ProfileVerification.h"
#include "vorlance/platform/services/ProfileVerifierPort.h"
#include "vorlance/user/User.h"

namespace {

namespace fs = std::filesystem;
using namespace vorlance;
using namespace vorlance::platform::fetcher;

constexpr int profile_count = 200;

// Runs each job as it is posted.
struct InlineExecutor final : IProfileVerificationExecutor {
    void post(std::function<void()> job) override { job(); }
};

// A container with the profiles installed, made once for the process.
struct Installation {
    fs::path root;
    std::shared_ptr<platform::User> user;
    std::shared_ptr<IProductionProfileVerifierPort> port;
    std::vector<std::string> checksum_files;

    Installation() {
        std::string folder = (fs::temp_directory_path() / "vorlance-verification-bench-XXXXXX").string();
        root = ::mkdtemp(folder.data());
        ::setenv("VORLANCE_USER_LOCAL", root.c_str(), 1);
        ::unsetenv("VORLANCE_TEST_MODE_PROFILES");
        user = *platform::User::Make("com.vorlance.bench", 0);
        const std::vector<uint8_t> key(32, 0x5a);
        fixtures::profile_fixture_t fixture;
        uint64_t state = 0x9e3779b97f4a7c15ULL;
        for (int lut = 0; lut < 3; ++lut) {
            std::vector<uint8_t> payload(100 * 1024);
            for (auto& byte : payload) {
                state = state * 6364136223846793005ULL + 1442695040888963407ULL;
                byte = static_cast<uint8_t>(state >> 56);
            }
            fixture.luts.push_back({std::move(payload)});
        }
        for (int i = 0; i < profile_count; ++i) {
            const std::string id = "bench-film-" + std::to_string(i);
            fixture.attributes = {{"nsid", id}, {"nscaption", "Bench " + id}, {"nsisVideoEnabled", "True"}};
            common::profile::ProfileInfo info;
            info.id = id;
            info.caption = "Bench " + id;
            info.is_published = true;
            info.expand_mode = 0;
            info.local_path = user->film_profiles_dir(true) + "/" + std::to_string(fnv1a64(id)) + ".mlut";
            const fs::path file = user->container_dir() + info.local_path;
            fs::create_directories(file.parent_path());
            std::ofstream(file, std::ios::binary) << fixtures::make_profile_xmp(fixture, key);
            user->film_storage()->update_locked(info, false);
            checksum_files.push_back(file.string() + ".md5");
        }
        port = make_production_profile_verifier_port(
            make_common_profile_verification_source(profile_kind_t::film, user, key, false),
            std::make_shared<InlineExecutor>());
    }
    ~Installation() {
        port.reset();
        user.reset();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    // One verification of every profile; false unless all 200 were sound.
    bool verify() {
        uint64_t checked = 0;
        production_profile_run_callbacks_t callbacks;
        callbacks.result = [&](uint64_t count) { checked = count; };
        port->verify(std::move(callbacks));
        return checked == profile_count;
    }

    void remove_checksums() {
        for (const auto& file : checksum_files) fs::remove(file);
    }
};

Installation& installation() {
    static Installation instance;
    return instance;
}

void VerifyWithChecksums(benchmark::State& state) {
    Installation& installed = installation();
    if (!installed.verify()) state.SkipWithError("the installation does not verify");
    for (auto _ : state) {
        if (!installed.verify()) state.SkipWithError("a profile failed");
    }
    state.SetItemsProcessed(state.iterations() * profile_count);
}
BENCHMARK(VerifyWithChecksums)->Unit(benchmark::kMillisecond);

void VerifyWithoutChecksums(benchmark::State& state) {
    Installation& installed = installation();
    for (auto _ : state) {
        state.PauseTiming();
        installed.remove_checksums();
        state.ResumeTiming();
        if (!installed.verify()) state.SkipWithError("a profile failed");
    }
    state.SetItemsProcessed(state.iterations() * profile_count);
}
BENCHMARK(VerifyWithoutChecksums)->Unit(benchmark::kMillisecond);

}  // namespace
