// Which search a search block belongs to, written into the block's system state.
#pragma once

#include <cstdint>

#include "DosServices.h"

namespace orvandl {

// The search id a block holds for the services whose tag is given; 0 (no search) for a block
// that these services did not fill in, or never filled in.
std::uint32_t SearchIdOf(const SearchBlock& block, std::uint32_t tag);

// Writes the id, behind a mark and the services' tag; id 0 clears the block's state.
void SetSearchId(SearchBlock& block, std::uint32_t tag, std::uint32_t id);

}  // namespace orvandl
