#pragma once
// The host reference of each case of CrossBackendCases.h.

#include <string>
#include <vector>

namespace vorlance::cross_backend {

// The image a case should give, computed on the host; throws for a case
// without one.
std::vector<float> reference_image(const std::string& case_name);

}  // namespace vorlance::cross_backend
