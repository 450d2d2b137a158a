// Host names read as CP850, the plain names and aliases they show as, and the table of one directory.
#include "NameTable.h"

#include <algorithm>

#include "Cp850.h"
#include "DosWords.h"

namespace orvandl {
namespace {

// One character of a host name: its CP850 byte, or -1 for a code point without one or a byte
// that does not belong to valid UTF-8.
using Unit = int;

std::vector<Unit> ReadAsCp850(std::string_view hostName) {
  std::vector<Unit> units;
  units.reserve(hostName.size());
  for (std::size_t at = 0; at < hostName.size();) {
    const auto lead = static_cast<unsigned char>(hostName[at]);
    // Below 80h the code page and Unicode agree.
    if (lead < 0x80) {
      units.push_back(lead);
      ++at;
      continue;
    }
    char32_t character = 0;
    const std::size_t length = DecodeUtf8(hostName, at, character);
    units.push_back(length ? UnicodeToCp850(character) : -1);
    at += length ? length : 1;
  }
  return units;
}

// Characters that no DOS name holds, those of the host's own rules included.
bool Forbidden(Unit unit) {
  if (unit < 0x20 || unit == 0x7F) return true;
  return std::string_view("\"*+,/:;<=>?[\\]| ").find(static_cast<char>(unit)) != std::string_view::npos;
}

// The characters of a part of an alias: blanks and dots left out, other forbidden ones as "_".
std::string AliasPart(const std::vector<Unit>& units, std::size_t from, std::size_t to) {
  std::string part;
  for (std::size_t i = from; i < to; ++i) {
    const Unit unit = units[i];
    if (unit == ' ' || unit == '.') continue;
    part += Forbidden(unit) ? '_' : UpperAtoZ(static_cast<char>(unit));
  }
  return part;
}

struct AliasParts {
  std::string Base;
  std::string Extension;
};

AliasParts SplitForAlias(std::string_view hostName) {
  const std::vector<Unit> units = ReadAsCp850(hostName);
  std::size_t start = 0;
  while (start < units.size() && units[start] == '.') ++start;
  std::size_t lastDot = units.size();
  for (std::size_t i = start; i < units.size(); ++i)
    if (units[i] == '.') lastDot = i;
  AliasParts parts{AliasPart(units, start, lastDot), ""};
  if (lastDot < units.size()) parts.Extension = AliasPart(units, lastDot + 1, units.size()).substr(0, 3);
  if (parts.Base.empty()) parts.Base.assign(1, '_');
  return parts;
}

unsigned DigitCount(unsigned number) {
  unsigned digits = 1;
  while (number >= 10) number /= 10, ++digits;
  return digits;
}

std::string AliasText(const AliasParts& parts, unsigned number) {
  const unsigned digits = DigitCount(number);
  const std::size_t keep = digits < 7 ? 7 - digits : 0;
  std::string alias = parts.Base.substr(0, keep) + "~" + std::to_string(number);
  if (!parts.Extension.empty()) alias += "." + parts.Extension;
  return alias;
}

bool ByteOrder(const std::string* left, const std::string* right) { return *left < *right; }

}  // namespace

std::optional<std::string> PlainDosName(std::string_view hostName) {
  const std::vector<Unit> units = ReadAsCp850(hostName);
  if (units.empty() || units[0] == '.') return std::nullopt;
  std::string name;
  std::size_t nameLength = 0;
  std::size_t extensionLength = 0;
  bool inExtension = false;
  for (const Unit unit : units) {
    if (unit < 0) return std::nullopt;
    if (unit == '.') {
      if (inExtension) return std::nullopt;
      inExtension = true;
      name += '.';
      continue;
    }
    if (Forbidden(unit)) return std::nullopt;
    if (++(inExtension ? extensionLength : nameLength) > (inExtension ? 3u : 8u)) return std::nullopt;
    name += UpperAtoZ(static_cast<char>(unit));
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

void NameTable::Refresh(const std::vector<HostEntry>& listing) {
  Entries.clear();
  ByHost.clear();
  Removed = 0;
  ++OrderGeneration;
  Entries.reserve(listing.size());
  ByHost.reserve(listing.size());
  HostOf.reserve(listing.size());
  DosOf.reserve(listing.size());

  std::vector<std::pair<const std::string*, std::string>> plain;
  std::vector<const std::string*> unnamed;
  for (const HostEntry& listed : listing) {
    if (!ByHost.emplace(listed.HostName, Entries.size()).second) continue;
    Entries.push_back(Entry{listed.HostName, "", listed.Kind, true, listed.Hidden});
    const std::string& host = Entries.back().HostName;
    if (const auto known = DosOf.find(host); known != DosOf.end()) {
      Entries.back().DosName = known->second;
    } else if (auto name = PlainDosName(host)) {
      plain.emplace_back(&host, std::move(*name));
    } else {
      unnamed.push_back(&host);
    }
  }

  // Of case twins the first in byte order keeps the plain name; a plain name already assigned to
  // another entry earlier in the run makes this one take an alias.
  std::sort(plain.begin(), plain.end(), [](const auto& left, const auto& right) { return *left.first < *right.first; });
  for (auto& [host, name] : plain) {
    if (HostOf.count(name)) {
      unnamed.push_back(host);
      continue;
    }
    Remember(name, *host);
    Entries[ByHost[*host]].DosName = std::move(name);
  }
  std::sort(unnamed.begin(), unnamed.end(), ByteOrder);
  for (const std::string* host : unnamed) {
    std::string alias = NextAlias(*host);
    Remember(alias, *host);
    Entries[ByHost[*host]].DosName = std::move(alias);
  }
}

const NameTable::Entry* NameTable::Find(std::string_view dosName) const {
  const auto host = HostOf.find(UpperAtoZ(dosName));
  if (host == HostOf.end()) return nullptr;
  const auto index = ByHost.find(host->second);
  if (index == ByHost.end() || !Entries[index->second].Present) return nullptr;
  return &Entries[index->second];
}

const std::string* NameTable::DosNameOf(std::string_view hostName) const {
  const auto index = ByHost.find(std::string(hostName));
  if (index == ByHost.end() || !Entries[index->second].Present) return nullptr;
  return &Entries[index->second].DosName;
}

std::string NameTable::HostNameFor(std::string_view dosName) const {
  const std::string raised = UpperAtoZ(dosName);
  if (const auto host = HostOf.find(raised); host != HostOf.end()) return host->second;
  return Cp850ToUtf8(raised);
}

void NameTable::Add(const std::string& hostName, EntryKind kind, const std::string& dosName) {
  Forget(hostName);
  if (const auto holder = HostOf.find(dosName); holder != HostOf.end()) Forget(std::string(holder->second));
  Remember(dosName, hostName);
  const auto slot = ByHost.find(hostName);
  if (slot == ByHost.end()) {
    ByHost.emplace(hostName, Entries.size());
    Entries.push_back(Entry{hostName, dosName, kind, true});
    return;
  }
  Entry& entry = Entries[slot->second];
  if (!entry.Present) --Removed;
  entry = Entry{hostName, dosName, kind, true};
}

void NameTable::Remove(std::string_view hostName) {
  const std::string host(hostName);
  Forget(host);
  const auto slot = ByHost.find(host);
  if (slot == ByHost.end() || !Entries[slot->second].Present) return;
  Entries[slot->second].Present = false;
  Entries[slot->second].DosName.clear();
  ++Removed;
  CompactIfSparse();
}

void NameTable::Remember(const std::string& dosName, const std::string& hostName) {
  HostOf.insert_or_assign(dosName, hostName);
  DosOf.insert_or_assign(hostName, dosName);
}

// A name forgotten makes a smaller number free again, so the floors no longer hold.
void NameTable::Forget(const std::string& hostName) {
  const auto dos = DosOf.find(hostName);
  if (dos == DosOf.end()) return;
  HostOf.erase(dos->second);
  DosOf.erase(dos);
  AliasFloor.clear();
}

std::string NameTable::NextAlias(std::string_view hostName) {
  const AliasParts parts = SplitForAlias(hostName);
  unsigned low = 1;
  for (unsigned digits = 1; digits <= 9; ++digits) {
    const unsigned high = low * 10 - 1;
    const std::size_t keep = digits < 7 ? 7 - digits : 0;
    std::string key = parts.Base.substr(0, keep);
    key += '\0';
    key += parts.Extension;
    key += static_cast<char>('0' + digits);
    unsigned& floor = AliasFloor[key];
    for (unsigned number = std::max(low, floor); number <= high; ++number) {
      std::string alias = AliasText(parts, number);
      if (!HostOf.count(alias)) {
        floor = number + 1;
        return alias;
      }
    }
    floor = high + 1;
    low = high + 1;
  }
  return AliasText(parts, low);
}

void NameTable::CompactIfSparse() {
  if (Removed <= 64 || Removed <= Entries.size() - Removed) return;
  std::vector<Entry> kept;
  kept.reserve(Entries.size() - Removed);
  for (Entry& entry : Entries)
    if (entry.Present) kept.push_back(std::move(entry));
  Entries = std::move(kept);
  ByHost.clear();
  for (std::size_t i = 0; i < Entries.size(); ++i) ByHost.emplace(Entries[i].HostName, i);
  Removed = 0;
  ++OrderGeneration;
}

}  // namespace orvandl
