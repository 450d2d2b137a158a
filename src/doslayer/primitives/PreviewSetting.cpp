// ORVANDL_PREVIEW read as a switch with one value.
#include "PreviewSetting.h"

#include <cstring>

namespace orvandl {

bool AsksForPreview(const char* value) { return value != nullptr && std::strcmp(value, "1") == 0; }

}  // namespace orvandl
