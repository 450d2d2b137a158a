// The one setting the program takes from the environment: a preview, asked for by ORVANDL_PREVIEW.
#pragma once

namespace orvandl {

// True for the value "1" alone: any other value, or none (null), is a real run, so that a value
// mistyped or meant as "off" never passes for a preview, nor the other way round.
bool AsksForPreview(const char* value);

}  // namespace orvandl
