#pragma once
// A host suite held for one scope: acquired through the host's basic suite by
// name and version, released with the same name and version when the holder
// goes. A holder whose suite could not be had (no basic suite, or the host
// does not offer that version) holds nothing.

#include <cstdint>
#include <cstdio>

#include "video_host/host_interface.h"

namespace vorlance::plugin {

template <class Suite>
class ScopedSuite {
public:
    ScopedSuite(const PF_InData* in_data, const char* name, int32_t version)
        : basic_(in_data ? in_data->basic_suite : nullptr), name_(name), version_(version) {
        if (!basic_ || !basic_->acquire_suite) return;
        const void* table = nullptr;
        if (basic_->acquire_suite(name_, version_, &table) == PF_Err_NONE && table)
            suite_ = static_cast<const Suite*>(table);
        else if (table && basic_->release_suite)
            // The host gave a table with a failure: it is released all the same.
            basic_->release_suite(name_, version_);
    }
    ~ScopedSuite() {
        if (suite_ && basic_->release_suite) basic_->release_suite(name_, version_);
    }
    ScopedSuite(const ScopedSuite&) = delete;
    ScopedSuite& operator=(const ScopedSuite&) = delete;

    explicit operator bool() const { return suite_ != nullptr; }
    const Suite* operator->() const { return suite_; }
    const Suite* get() const { return suite_; }

private:
    const PF_BasicSuite* basic_;
    const char* name_;
    int32_t version_;
    const Suite* suite_ = nullptr;
};

// A suite the command cannot do without is missing: the host is asked to
// show the message, and 13 is thrown for the entry's guard to answer.
[[noreturn]] inline void missing_suite(PF_OutData& out_data) {
    out_data.out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
    std::snprintf(out_data.return_msg, sizeof out_data.return_msg, "%s", "Not able to acquire AEFX Suite.");
    throw PF_Err(PF_Err_MISSING_SUITE);
}

}  // namespace vorlance::plugin
