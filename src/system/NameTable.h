// The 8.3 view of one host directory: the DOS name of each entry and the entry of each DOS name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "HostPrimitives.h"

namespace orvandl {

// The upper-case 8.3 name that a host name shows as on its own, or nothing when it needs an alias
// (a long name, several dots, a blank or another character a DOS name may not hold, a leading dot,
// bytes that are not UTF-8 or have no CP850 form).
std::optional<std::string> PlainDosName(std::string_view hostName);

// The alias NAME~N.EXT that a host name takes with the number N.
std::string AliasWithNumber(std::string_view hostName, unsigned number);

// The name an entry would show as in a directory that holds nothing else; used where the
// directory cannot be listed.
std::string StandaloneDosName(std::string_view hostName);

class NameTable {
 public:
  struct Entry {
    std::string HostName;
    std::string DosName;
    EntryKind Kind = EntryKind::Unknown;
    // False once the program itself has removed the entry; its slot waits for the same host name.
    bool Present = true;
    // As the host marked it; a file the program makes is never hidden.
    bool HiddenByHost = false;

    bool Hidden() const { return HiddenByHost; }
  };

  // Takes a new listing, in directory order. A DOS name assigned earlier in the run stays with its
  // host name, even while that name is missing from the directory; every other entry is named as a
  // first listing names it: plain names first, then aliases in the byte order of the host names.
  void Refresh(const std::vector<HostEntry>& listing);

  // The present entry that a DOS name (letters of either case) stands for, or null.
  const Entry* Find(std::string_view dosName) const;
  // The DOS name of a present host entry, or null.
  const std::string* DosNameOf(std::string_view hostName) const;
  // The host name under which a file of this DOS name is made: the host name the DOS name was
  // assigned to earlier in the run, otherwise the DOS name itself as UTF-8.
  std::string HostNameFor(std::string_view dosName) const;

  // The program's own changes, made on the host already: the table follows them in place.
  void Add(const std::string& hostName, EntryKind kind, const std::string& dosName);
  void Remove(std::string_view hostName);

  // Entries in directory order, removed ones included (Present false).
  std::size_t Size() const { return Entries.size(); }
  const Entry& At(std::size_t index) const { return Entries[index]; }
  // Changes whenever positions in the order change, so that a search knows its cursor is stale.
  std::uint64_t Generation() const { return OrderGeneration; }

 private:
  void Remember(const std::string& dosName, const std::string& hostName);
  void Forget(const std::string& hostName);
  std::string NextAlias(std::string_view hostName);
  void CompactIfSparse();

  std::vector<Entry> Entries;
  std::unordered_map<std::string, std::size_t> ByHost;
  // Every DOS name assigned during the run, both ways.
  std::unordered_map<std::string, std::string> HostOf;
  std::unordered_map<std::string, std::string> DosOf;
  // Per alias prefix, extension and digit count, the smallest number not yet known to be taken;
  // valid while names are only added, so that naming many similar entries stays linear.
  std::unordered_map<std::string, unsigned> AliasFloor;
  std::size_t Removed = 0;
  std::uint64_t OrderGeneration = 0;
};

}  // namespace orvandl
