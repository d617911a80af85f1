#pragma once

// How an ICU failure leaves record_text: a std::runtime_error that names what failed
// and carries ICU's name for the error. Warnings are no failure.

#include <unicode/utypes.h>

#include <stdexcept>
#include <string>

namespace tableclip {

// Throws std::runtime_error("<what>: <ICU error name>") when `status` is a failure:
// CheckIcuStatus(U_MISSING_RESOURCE_ERROR, "date symbols") throws
// "date symbols: U_MISSING_RESOURCE_ERROR".
inline void CheckIcuStatus(UErrorCode status, const char* what) {
  if (U_FAILURE(status)) throw std::runtime_error(std::string(what) + ": " + u_errorName(status));
}

}  // namespace tableclip
