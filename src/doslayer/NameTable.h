// The 8.3 view of one host directory: the DOS name of each entry and the entry of each DOS name.
#pragma once

#include <array>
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

// A DOS name held in place: an 8.3 name, or an alias with a number of up to ten digits.
class ShortName {
 public:
  static constexpr std::size_t Capacity = 15;

  ShortName() = default;
  // Empty for a name longer than Capacity, which no entry holds.
  explicit ShortName(std::string_view name);

  std::string_view View() const { return {Bytes.data(), Length}; }
  operator std::string_view() const { return View(); }
  bool Empty() const { return Length == 0; }
  friend bool operator==(const ShortName& left, const ShortName& right) { return left.View() == right.View(); }
  friend bool operator==(const ShortName& left, std::string_view right) { return left.View() == right; }

 private:
  std::array<char, Capacity> Bytes{};
  std::uint8_t Length = 0;
};

class NameTable {
 public:
  // An entry's place in the table, which it keeps for the run: a search walks the places and an
  // open that follows a search takes the place it found.
  using Index = std::uint32_t;
  static constexpr Index NoEntry = 0xFFFFFFFFu;

  struct Entry {
    std::string HostName;
    // The DOS name given to the entry for the run; empty while it holds none.
    ShortName DosName;
    EntryKind Kind = EntryKind::Unknown;
    // In the directory as far as the table knows: false once the program itself has removed the
    // entry or a listing no longer showed it. Its place waits for the same host name.
    bool Present = true;
    // As the host marked it; a file the program makes is never hidden.
    bool HiddenByHost = false;

    bool Hidden() const { return HiddenByHost; }
  };

  // Takes a new listing, in directory order; the names are moved out of it. A DOS name assigned
  // earlier in the run stays with its host name, even while that name is missing from the
  // directory; every other entry is named as a first listing names it: plain names first, then
  // aliases in the byte order of the host names. Entries known already keep their places; new
  // ones follow them in the listing's order.
  void Refresh(std::vector<HostEntry> listing);

  // The present entry that a DOS name (letters of either case) stands for, or null.
  const Entry* Find(std::string_view dosName) const;
  Index PlaceOf(const Entry& entry) const { return static_cast<Index>(&entry - Entries.data()); }
  // The DOS name of a present host entry, or null.
  const ShortName* DosNameOf(std::string_view hostName) const;
  // The host name under which a file of this DOS name is made: the host name the DOS name was
  // assigned to earlier in the run, otherwise the DOS name itself as UTF-8.
  std::string HostNameFor(std::string_view dosName) const;

  // The program's own changes, made on the host already: the table follows them in place.
  void Add(const std::string& hostName, EntryKind kind, std::string_view dosName);
  void Remove(std::string_view hostName);

  // Every place, in the order the directory first listed the entries; absent ones included.
  std::size_t Size() const { return Entries.size(); }
  const Entry& At(Index index) const { return Entries[index]; }

 private:
  // Places found by a key their entries hold (a DOS or a host name), by open addressing, so that
  // no name is held twice; NoEntry marks a free slot.
  class PlaceIndex {
   public:
    template <typename KeyOf>
    Index Find(std::string_view key, KeyOf keyOf) const;
    template <typename KeyOf>
    void Insert(Index place, KeyOf keyOf);
    template <typename KeyOf>
    void Erase(Index place, KeyOf keyOf);
    // Room for this many places without growing.
    template <typename KeyOf>
    void Reserve(std::size_t places, KeyOf keyOf);
    bool Empty() const { return Slots.empty(); }

   private:
    template <typename KeyOf>
    void Grow(KeyOf keyOf);
    std::vector<Index> Slots;
    std::size_t Used = 0;
  };

  std::string_view DosKey(Index place) const { return Entries[place].DosName.View(); }
  std::string_view HostKey(Index place) const { return Entries[place].HostName; }
  // The place holding the DOS name, present or not, or NoEntry.
  Index Holder(std::string_view raisedName) const;
  // The place of a host name, through an index made at its first use: a run that changes nothing
  // in a directory never needs it.
  Index PlaceOfHost(std::string_view hostName) const;
  void MakeHostIndex() const;
  void Name(Index place, std::string_view dosName);
  // A name taken away makes a smaller alias number free again, so the floors no longer hold.
  void Unname(Index place);
  Index Append(Entry entry);
  // Names the places that the plain names left without one, with the first aliases free.
  void GiveAliases(std::vector<Index> unnamed);
  std::string NextAlias(std::string_view hostName);

  std::vector<Entry> Entries;
  // Every DOS name assigned during the run, to its entry.
  PlaceIndex ByDosName;
  mutable PlaceIndex ByHostName;
  mutable bool HostIndexMade = false;
  // Per alias prefix, extension and digit count, the smallest number not yet known to be taken;
  // valid while names are only added, so that naming many similar entries stays linear.
  std::unordered_map<std::string, unsigned> AliasFloor;
};

}  // namespace orvandl
