#pragma once

// What a test expects of a failing operation: the message of the EDatabaseError it throws.

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/base/errors.h"

namespace tableclip::testing {

// The message of the EDatabaseError that `action` throws; a test failure, and an empty
// message, when it throws none.
template <typename Action>
std::u16string DatabaseErrorOf(Action&& action) {
  try {
    std::forward<Action>(action)();
  } catch (const EDatabaseError& e) {
    return e.Message();
  }
  ADD_FAILURE() << "no error";
  return {};
}

}  // namespace tableclip::testing
