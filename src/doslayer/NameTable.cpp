// Host names read as CP850, the plain names and aliases they show as, and the table of one directory.
#include "NameTable.h"

#include <algorithm>

#include "Cp850.h"
#include "DosWords.h"

namespace orvandl {
namespace {

// One character of a host name: its CP850 byte, or -1 for a code point without one or a byte
// that does not belong to valid UTF-8.
using Cp850Code = int;

std::vector<Cp850Code> ReadAsCp850(std::string_view hostName) {
  std::vector<Cp850Code> codes;
  codes.reserve(hostName.size());
  for (std::size_t at = 0; at < hostName.size();) {
    const auto lead = static_cast<unsigned char>(hostName[at]);
    // Below 80h the code page and Unicode agree.
    if (lead < 0x80) {
      codes.push_back(lead);
      ++at;
      continue;
    }
    char32_t character = 0;
    const std::size_t length = DecodeUtf8(hostName, at, character);
    codes.push_back(length ? UnicodeToCp850(character) : -1);
    at += length ? length : 1;
  }
  return codes;
}

// Characters that no DOS name holds, those of the host's own rules included.
bool Forbidden(Cp850Code code) {
  if (code < 0x20 || code == 0x7F) return true;
  return std::string_view("\"*+,/:;<=>?[\\]| ").find(static_cast<char>(code)) != std::string_view::npos;
}

// The characters of a part of an alias: blanks and dots left out, other forbidden ones as "_".
std::string AliasPart(const std::vector<Cp850Code>& codes, std::size_t from, std::size_t to) {
  std::string part;
  for (std::size_t i = from; i < to; ++i) {
    const Cp850Code code = codes[i];
    if (code == ' ' || code == '.') continue;
    part += Forbidden(code) ? '_' : UpperAtoZ(static_cast<char>(code));
  }
  return part;
}

struct AliasParts {
  std::string Base;
  std::string Extension;
};

AliasParts SplitForAlias(std::string_view hostName) {
  const std::vector<Cp850Code> codes = ReadAsCp850(hostName);
  std::size_t start = 0;
  while (start < codes.size() && codes[start] == '.') ++start;
  std::size_t lastDot = codes.size();
  for (std::size_t i = start; i < codes.size(); ++i)
    if (codes[i] == '.') lastDot = i;
  AliasParts parts{AliasPart(codes, start, lastDot), ""};
  if (lastDot < codes.size()) parts.Extension = AliasPart(codes, lastDot + 1, codes.size()).substr(0, 3);
  if (parts.Base.empty()) parts.Base.assign(1, '_');
  return parts;
}

unsigned DigitCount(unsigned number) {
  unsigned digits = 1;
  while (number >= 10) number /= 10, ++digits;
  return digits;
}

// An alias keeps seven characters of its base less the digits of its number, so that the base,
// "~" and the number fill eight at most (a number of seven digits or more keeps none).
std::string AliasBase(const AliasParts& parts, unsigned digits) {
  return parts.Base.substr(0, digits < 7 ? 7 - digits : 0);
}

std::string AliasText(const AliasParts& parts, unsigned number) {
  std::string alias = AliasBase(parts, DigitCount(number)) + "~" + std::to_string(number);
  if (!parts.Extension.empty()) alias += "." + parts.Extension;
  return alias;
}

}  // namespace

// Read one character at a time, so that a long name is refused at its ninth.
std::optional<std::string> PlainDosName(std::string_view hostName) {
  if (hostName.empty() || hostName[0] == '.') return std::nullopt;
  std::string name;
  std::size_t nameLength = 0;
  std::size_t extensionLength = 0;
  bool inExtension = false;
  for (std::size_t at = 0; at < hostName.size();) {
    Cp850Code code = static_cast<unsigned char>(hostName[at]);
    if (code < 0x80) {
      ++at;
    } else {
      char32_t character = 0;
      const std::size_t length = DecodeUtf8(hostName, at, character);
      if (!length) return std::nullopt;
      code = UnicodeToCp850(character);
      at += length;
    }
    if (code < 0) return std::nullopt;
    if (code == '.') {
      if (inExtension) return std::nullopt;
      inExtension = true;
      name += '.';
      continue;
    }
    if (Forbidden(code)) return std::nullopt;
    if (++(inExtension ? extensionLength : nameLength) > (inExtension ? 3u : 8u)) return std::nullopt;
    name += UpperAtoZ(static_cast<char>(code));
  }
  if (inExtension && extensionLength == 0) return std::nullopt;
  return name;
}

std::string AliasWithNumber(std::string_view hostName, unsigned number) {
  return AliasText(SplitForAlias(hostName), number);
}

std::string StandaloneDosName(std::string_view hostName) {
  if (auto plain = PlainDosName(hostName)) return *plain;
  return AliasWithNumber(hostName, 1);
}

ShortName::ShortName(std::string_view name) {
  if (name.size() > Capacity) return;
  std::copy(name.begin(), name.end(), Bytes.begin());
  Length = static_cast<std::uint8_t>(name.size());
}

// --- The indexes: open addressing with linear probing, at most three quarters full ---

template <typename KeyOf>
NameTable::Index NameTable::PlaceIndex::Find(std::string_view key, KeyOf keyOf) const {
  if (Slots.empty()) return NoEntry;
  const std::size_t mask = Slots.size() - 1;
  for (std::size_t at = std::hash<std::string_view>{}(key) & mask;; at = (at + 1) & mask) {
    const Index place = Slots[at];
    if (place == NoEntry || keyOf(place) == key) return place;
  }
}

template <typename KeyOf>
void NameTable::PlaceIndex::Insert(Index place, KeyOf keyOf) {
  if ((Used + 1) * 4 > Slots.size() * 3) Grow(keyOf);
  const std::size_t mask = Slots.size() - 1;
  std::size_t at = std::hash<std::string_view>{}(keyOf(place)) & mask;
  while (Slots[at] != NoEntry) at = (at + 1) & mask;
  Slots[at] = place;
  ++Used;
}

// The slots after the freed one that would no longer be found move back into it.
template <typename KeyOf>
void NameTable::PlaceIndex::Erase(Index place, KeyOf keyOf) {
  if (Slots.empty()) return;
  const std::size_t mask = Slots.size() - 1;
  std::size_t hole = std::hash<std::string_view>{}(keyOf(place)) & mask;
  while (Slots[hole] != place) {
    if (Slots[hole] == NoEntry) return;
    hole = (hole + 1) & mask;
  }
  Slots[hole] = NoEntry;
  --Used;
  for (std::size_t at = (hole + 1) & mask; Slots[at] != NoEntry; at = (at + 1) & mask) {
    const std::size_t home = std::hash<std::string_view>{}(keyOf(Slots[at])) & mask;
    // Whether home lies cyclically in (hole, at]: then the slot is still found where it is.
    const bool stays = hole < at ? (home > hole && home <= at) : (home > hole || home <= at);
    if (stays) continue;
    Slots[hole] = Slots[at];
    Slots[at] = NoEntry;
    hole = at;
  }
}

template <typename KeyOf>
void NameTable::PlaceIndex::Reserve(std::size_t places, KeyOf keyOf) {
  std::size_t size = 16;
  while (size * 3 < places * 4) size *= 2;
  if (size <= Slots.size()) return;
  std::vector<Index> old(size, NoEntry);
  old.swap(Slots);
  Used = 0;
  for (const Index place : old)
    if (place != NoEntry) Insert(place, keyOf);
}

template <typename KeyOf>
void NameTable::PlaceIndex::Grow(KeyOf keyOf) {
  Reserve(std::max<std::size_t>(16, Slots.size()), keyOf);
}

NameTable::Index NameTable::Holder(std::string_view raisedName) const {
  return ByDosName.Find(raisedName, [this](Index place) { return DosKey(place); });
}

void NameTable::MakeHostIndex() const {
  if (HostIndexMade) return;
  HostIndexMade = true;
  const auto key = [this](Index place) { return HostKey(place); };
  ByHostName.Reserve(Entries.capacity(), key);
  for (Index place = 0; place < Entries.size(); ++place)
    if (!Entries[place].HostName.empty()) ByHostName.Insert(place, key);
}

NameTable::Index NameTable::PlaceOfHost(std::string_view hostName) const {
  MakeHostIndex();
  return ByHostName.Find(hostName, [this](Index place) { return HostKey(place); });
}

// A large table grows by an eighth, not by doubling, so that the work file added to a directory
// of many files does not double what the table takes.
NameTable::Index NameTable::Append(Entry entry) {
  const auto place = static_cast<Index>(Entries.size());
  if (Entries.size() == Entries.capacity()) Entries.reserve(Entries.size() + Entries.size() / 8 + 16);
  Entries.push_back(std::move(entry));
  if (HostIndexMade) ByHostName.Insert(place, [this](Index at) { return HostKey(at); });
  return place;
}

void NameTable::Name(Index place, std::string_view dosName) {
  Entries[place].DosName = ShortName(dosName);
  ByDosName.Insert(place, [this](Index at) { return DosKey(at); });
}

void NameTable::Unname(Index place) {
  if (Entries[place].DosName.Empty()) return;
  ByDosName.Erase(place, [this](Index at) { return DosKey(at); });
  Entries[place].DosName = ShortName();
  AliasFloor.clear();
}

// --- The table ---

// Case twins compete for one plain name as they come, the first in byte order keeping it, so
// that no sort of every name is needed; only the names that need an alias are sorted.
void NameTable::Refresh(std::vector<HostEntry> listing) {
  const auto known = static_cast<Index>(Entries.size());
  if (known > 0) {
    MakeHostIndex();
    for (Entry& entry : Entries) entry.Present = false;
  }
  Entries.reserve(known + listing.size());
  ByDosName.Reserve(known + listing.size(), [this](Index place) { return DosKey(place); });
  // Places known before that this listing names afresh: the program had removed their names.
  std::vector<Index> renamed;
  const auto namedNow = [&](Index place) {
    return place >= known || std::find(renamed.begin(), renamed.end(), place) != renamed.end();
  };
  std::vector<Index> unnamed;
  for (HostEntry& listed : listing) {
    Index place = known > 0 ? PlaceOfHost(listed.HostName) : NoEntry;
    if (place != NoEntry) {
      Entry& entry = Entries[place];
      if (entry.Present) continue;  // listed twice
      entry.Present = true;
      entry.Kind = listed.Kind;
      entry.HiddenByHost = listed.Hidden;
      if (!entry.DosName.Empty()) continue;
      renamed.push_back(place);
    } else {
      place = Append(Entry{std::move(listed.HostName), {}, listed.Kind, true, listed.Hidden});
    }
    const std::string& host = Entries[place].HostName;
    const std::optional<std::string> plain = PlainDosName(host);
    const Index holder = plain ? Holder(*plain) : NoEntry;
    if (!plain || (holder != NoEntry && (!namedNow(holder) || Entries[holder].HostName < host))) {
      // A plain name given earlier in the run to another entry is that entry's for good.
      unnamed.push_back(place);
    } else if (holder != NoEntry && Entries[holder].HostName == host) {
      // Listed twice before any place knew the name: the second place holds nothing.
      Entries[place] = Entry{"", {}, EntryKind::Unknown, false, false};
    } else {
      if (holder != NoEntry) {
        Unname(holder);
        unnamed.push_back(holder);
      }
      Name(place, *plain);
    }
  }
  GiveAliases(std::move(unnamed));
}

// In the byte order of their host names; a host name listed twice names its first place only.
void NameTable::GiveAliases(std::vector<Index> unnamed) {
  std::sort(unnamed.begin(), unnamed.end(),
            [this](Index left, Index right) { return Entries[left].HostName < Entries[right].HostName; });
  for (std::size_t at = 0; at < unnamed.size(); ++at) {
    const Index place = unnamed[at];
    if (at > 0 && Entries[unnamed[at - 1]].HostName == Entries[place].HostName) {
      Entries[place] = Entry{"", {}, EntryKind::Unknown, false, false};
      continue;
    }
    Name(place, NextAlias(Entries[place].HostName));
  }
}

const NameTable::Entry* NameTable::Find(std::string_view dosName) const {
  if (dosName.size() > ShortName::Capacity) return nullptr;
  std::array<char, ShortName::Capacity> raised;
  for (std::size_t at = 0; at < dosName.size(); ++at) raised[at] = UpperAtoZ(dosName[at]);
  const Index place = Holder(std::string_view(raised.data(), dosName.size()));
  return place != NoEntry && Entries[place].Present ? &Entries[place] : nullptr;
}

const ShortName* NameTable::DosNameOf(std::string_view hostName) const {
  const Index place = PlaceOfHost(hostName);
  if (place == NoEntry || !Entries[place].Present || Entries[place].DosName.Empty()) return nullptr;
  return &Entries[place].DosName;
}

std::string NameTable::HostNameFor(std::string_view dosName) const {
  const std::string raised = UpperAtoZ(dosName);
  if (const Index place = Holder(raised); place != NoEntry) return Entries[place].HostName;
  return Cp850ToUtf8(raised);
}

void NameTable::Add(const std::string& hostName, EntryKind kind, std::string_view dosName) {
  Index place = PlaceOfHost(hostName);
  if (const Index holder = Holder(dosName); holder != NoEntry && holder != place) Unname(holder);
  if (place == NoEntry) {
    place = Append(Entry{hostName, {}, kind, true, false});
  } else {
    Entry& entry = Entries[place];
    if (!(entry.DosName == dosName)) Unname(place);
    entry.Kind = kind;
    entry.Present = true;
    entry.HiddenByHost = false;
  }
  if (Entries[place].DosName.Empty()) Name(place, dosName);
}

void NameTable::Remove(std::string_view hostName) {
  const Index place = PlaceOfHost(hostName);
  if (place == NoEntry) return;
  Unname(place);
  Entries[place].Present = false;
}

std::string NameTable::NextAlias(std::string_view hostName) {
  const AliasParts parts = SplitForAlias(hostName);
  unsigned low = 1;
  for (unsigned digits = 1; digits <= 9; ++digits) {
    const unsigned high = low * 10 - 1;
    std::string key = AliasBase(parts, digits);
    key += '\0';
    key += parts.Extension;
    key += static_cast<char>('0' + digits);
    unsigned& floor = AliasFloor[key];
    for (unsigned number = std::max(low, floor); number <= high; ++number) {
      std::string alias = AliasText(parts, number);
      if (Holder(alias) == NoEntry) {
        floor = number + 1;
        return alias;
      }
    }
    floor = high + 1;
    low = high + 1;
  }
  return AliasText(parts, low);
}

}  // namespace orvandl
