// The id sits behind a mark and the tag of the services that gave it, so that a block filled in
// by other services or never used reads as no search.
#include "SearchId.h"

namespace orvandl {
namespace {

constexpr std::uint8_t SearchMark[2] = {'O', 'V'};
constexpr std::size_t TagAt = 2;
constexpr std::size_t IdAt = 6;

std::uint32_t ReadNumber(const SearchBlock& block, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(block.SystemState[at + i]) << (8 * i);
  return value;
}

void WriteNumber(SearchBlock& block, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i) block.SystemState[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::uint32_t SearchIdOf(const SearchBlock& block, std::uint32_t tag) {
  if (block.SystemState[0] != SearchMark[0] || block.SystemState[1] != SearchMark[1]) return 0;
  if (ReadNumber(block, TagAt) != tag) return 0;
  return ReadNumber(block, IdAt);
}

void SetSearchId(SearchBlock& block, std::uint32_t tag, std::uint32_t id) {
  block.SystemState.fill(0);
  if (id == 0) return;
  block.SystemState[0] = SearchMark[0];
  block.SystemState[1] = SearchMark[1];
  WriteNumber(block, TagAt, tag);
  WriteNumber(block, IdAt, id);
}

}  // namespace orvandl
