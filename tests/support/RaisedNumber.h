// The number of the error that a piece of code raises, 0 when it raises none.
#pragma once

#include <cstdint>
#include <functional>

#include "NumberedError.h"

namespace orvandl {

inline std::int16_t RaisedNumber(const std::function<void()>& action) {
  try {
    action();
  } catch (const NumberedError& error) {
    return error.Number;
  }
  return 0;
}

}  // namespace orvandl
