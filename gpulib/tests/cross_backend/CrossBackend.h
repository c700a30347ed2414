#pragma once
// What a cross-backend test is made of (vorlance_add_cross_backend_test): the
// generic test, CrossBackendTest.cpp, loads the area's two probe modules side
// by side and runs every case of the area's table in both, comparing the two
// images with each other and with the case's host reference, float by float
// (NaN must meet NaN and an infinity the same infinity).

#include <string>
#include <vector>

namespace vorlance::cross_backend {

struct CaseInfo {
    const char* name;
    float tolerance;            // between the backends, absolute per float
    float reference_tolerance;  // between each backend and the host reference
};

// Defined by the area's test sources: its table, and the image a case should
// give computed on the host (throws for a case without one).
const std::vector<CaseInfo>& case_table();
std::vector<float> reference_image(const std::string& case_name);

}  // namespace vorlance::cross_backend
