// The program's integer: signed 16 bits, every step checked.
#pragma once

#include <cstdint>

#include "NumberedError.h"

namespace orvandl {

// +, -, ++ and -- raise 6 ("Dépassement de capacité") when the result leaves -32768..32767,
// as does making one from a wider value.
class Int16 {
 public:
  constexpr Int16() = default;
  constexpr Int16(std::int16_t value) : Value(value) {}
  static Int16 From(long long value) {
    if (value < -32768 || value > 32767) RaiseError(6);
    return Int16(static_cast<std::int16_t>(value));
  }

  constexpr std::int16_t Get() const { return Value; }

  friend Int16 operator+(Int16 a, Int16 b) { return From(static_cast<long long>(a.Value) + b.Value); }
  friend Int16 operator-(Int16 a, Int16 b) { return From(static_cast<long long>(a.Value) - b.Value); }
  Int16& operator+=(Int16 b) { return *this = *this + b; }
  Int16& operator-=(Int16 b) { return *this = *this - b; }
  Int16& operator++() { return *this += Int16(1); }
  Int16& operator--() { return *this -= Int16(1); }
  friend constexpr bool operator==(Int16 a, Int16 b) = default;
  friend constexpr auto operator<=>(Int16 a, Int16 b) = default;

 private:
  std::int16_t Value = 0;
};

}  // namespace orvandl
