// The locale's language, told by its name alone: the program sets no locale of the C library.
#include "HostLanguage.h"

#include <string_view>

namespace orvandl {

bool FrenchHostLines(const char* lcAll, const char* lcMessages, const char* lang) {
  for (const char* value : {lcAll, lcMessages, lang}) {
    if (!value || !*value) continue;
    std::string_view name(value);
    name = name.substr(0, name.find('.'));
    return name == "C" || name == "POSIX" || name.substr(0, 2) == "fr";
  }
  return true;
}

}  // namespace orvandl
