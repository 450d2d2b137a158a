// The French text of every error number.
#pragma once

#include <cstdint>
#include <string_view>

#include "Text.h"

namespace orvandl {

// The table's text of n, or "Erreur non imprimable" for a number without one. Never raises.
std::string_view ErrorTextBytes(std::int16_t number);

// The text of n as a new text; a negative n raises 5.
Text ErrorText(std::int16_t number);

}  // namespace orvandl
