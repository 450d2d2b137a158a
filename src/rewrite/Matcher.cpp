// The matching copies' one table of letters, applied to CP850 bytes and to UTF-8 code points.
#include "Matcher.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "ChannelTable.h"
#include "Cp850.h"

namespace orvandl {

namespace {

// The 32 accented letters of code page 850 and their capitals; ÿ, ª and º go to Y, A and O.
constexpr std::uint8_t Accented[][2] = {
    {0x81, 0x9A}, {0x82, 0x90}, {0x83, 0xB6}, {0x84, 0x8E}, {0x85, 0xB7}, {0x86, 0x8F}, {0x87, 0x80},
    {0x88, 0xD2}, {0x89, 0xD3}, {0x8A, 0xD4}, {0x8B, 0xD8}, {0x8C, 0xD7}, {0x8D, 0xDE}, {0x91, 0x92},
    {0x93, 0xE2}, {0xE4, 0xE5}, {0x94, 0x99}, {0x95, 0xE3}, {0x96, 0xEA}, {0x97, 0xEB}, {0x98, 0x59},
    {0x9B, 0x9D}, {0xA0, 0xB5}, {0xE7, 0xE8}, {0xA1, 0xD6}, {0xA2, 0xE0}, {0xA3, 0xE9}, {0xA4, 0xA5},
    {0xA6, 0x41}, {0xA7, 0x4F}, {0xC6, 0xC7}, {0xEC, 0xED},
};

// The matching copy's byte for every CP850 byte.
constexpr std::array<std::uint8_t, 256> MatchCase = [] {
  std::array<std::uint8_t, 256> table{};
  for (int byte = 0; byte < 256; ++byte) table[byte] = static_cast<std::uint8_t>(UpperAtoZ(static_cast<char>(byte)));
  for (const auto& pair : Accented) table[pair[0]] = pair[1];
  return table;
}();

// The character a CP850 byte stands for.
char32_t Glyph(std::uint8_t byte) {
  const std::string utf8 = Cp850ToUtf8(std::string_view(reinterpret_cast<const char*>(&byte), 1));
  char32_t character = 0;
  DecodeUtf8(utf8, 0, character);
  return character;
}

// Up to three byte values as a set; a set of fewer repeats one of them, none is empty.
ByteSet SetOf(std::vector<std::uint8_t> values) {
  std::sort(values.begin(), values.end());
  values.erase(std::unique(values.begin(), values.end()), values.end());
  ByteSet set;
  set.Empty = values.empty();
  for (std::size_t index = 0; index < set.Values.size() && !values.empty(); ++index)
    set.Values[index] = values[std::min(index, values.size() - 1)];
  return set;
}

// What the matchers look their texts up in, made once for the run: a matcher is made for every
// file.
struct MatchTables {
  // The copy of each character below U+0100, where all of the table's letters lie; every other
  // character is its own copy.
  std::array<char32_t, 256> Folded{};
  // The CP850 bytes whose copy is this byte: a letter's two cases and an accented twin.
  std::array<ByteSet, 256> BytesMatching{};
  // The UTF-8 forms of the characters below U+0100 whose copy is this one, at most three.
  std::array<std::vector<std::string>, 256> FormsMatching{};

  MatchTables() {
    // The characters of the CP850 bytes fold as their bytes do; every other one is its own copy.
    for (char32_t character = 0; character < 256; ++character) Folded[character] = character;
    for (int byte = 0; byte < 256; ++byte) {
      const char32_t glyph = Glyph(static_cast<std::uint8_t>(byte));
      if (glyph < 256) Folded[glyph] = Glyph(MatchCase[byte]);
    }
    for (int folded = 0; folded < 256; ++folded) {
      std::vector<std::uint8_t> bytes;
      for (int byte = 0; byte < 256; ++byte)
        if (MatchCase[byte] == folded) bytes.push_back(static_cast<std::uint8_t>(byte));
      BytesMatching[folded] = SetOf(bytes);
    }
    for (char32_t character = 0; character < 256; ++character)
      AppendUtf8(FormsMatching[Folded[character]].emplace_back(), character);
  }

  char32_t Fold(char32_t character) const { return character < 256 ? Folded[character] : character; }
};

const MatchTables& Tables() {
  static const MatchTables tables;
  return tables;
}

// The UTF-8 forms of the characters whose copy is this one.
std::vector<std::string> FormsMatching(const MatchTables& tables, char32_t folded) {
  if (folded < 256) return tables.FormsMatching[folded];
  std::string form;
  AppendUtf8(form, folded);
  return {form};
}

// The set of the index-th bytes of the forms.
ByteSet ByteOfForms(const std::vector<std::string>& forms, std::size_t index) {
  std::vector<std::uint8_t> bytes;
  for (const std::string& form : forms) bytes.push_back(static_cast<std::uint8_t>(form[index]));
  return SetOf(bytes);
}

}  // namespace

bool PlainAscii(std::string_view bytes) {
  return std::none_of(bytes.begin(), bytes.end(), [](char byte) { return static_cast<std::uint8_t>(byte) >= 0x80; });
}

Matcher::Matcher(const Text& sought, TextEncoding encoding) : Encoding(encoding) {
  const MatchTables& tables = Tables();
  const std::string_view text = sought.View();
  if (encoding == TextEncoding::Cp850) {
    for (const char byte : text) Pattern += static_cast<char>(MatchCase[static_cast<std::uint8_t>(byte)]);
  } else {
    for (std::size_t at = 0; at < text.size() && Usable;) {
      char32_t character = 0;
      const std::size_t length = DecodeUtf8(text, at, character);
      Usable = length > 0;
      if (Usable) AppendUtf8(Pattern, tables.Fold(character));
      at += length;
    }
  }
  FoundInPlainLines = Pattern.find_first_of(std::string_view("\0\n\r\x1A", 4)) == std::string::npos;
  Longest = Pattern.size();
  if (!Usable || Pattern.empty()) return;
  if (encoding == TextEncoding::Cp850) {
    Firsts = tables.BytesMatching[static_cast<std::uint8_t>(Pattern.front())];
    Seconds = tables.BytesMatching[static_cast<std::uint8_t>(Pattern.back())];
    Distance = Pattern.size() - 1;
    return;
  }
  if (PlainAscii(Pattern)) {
    std::vector<std::uint8_t> firsts, seconds;
    for (const char letter : Pattern)
      for (const std::string& form : tables.FormsMatching[static_cast<std::uint8_t>(letter)])
        if (form.size() == 2) {
          firsts.push_back(static_cast<std::uint8_t>(form[0]));
          seconds.push_back(static_cast<std::uint8_t>(form[1]));
        }
    LongFormFirsts = SetOf(firsts);
    LongFormSeconds = SetOf(seconds);
  }
  // Y, A and O are also the copies of two-byte letters.
  Longest += static_cast<std::size_t>(std::count_if(Pattern.begin(), Pattern.end(), [](char byte) {
    return byte == 'Y' || byte == 'A' || byte == 'O';
  }));
  char32_t first = 0;
  const std::size_t firstLength = DecodeUtf8(Pattern, 0, first);
  const std::vector<std::string> firstForms = FormsMatching(tables, first);
  Firsts = ByteOfForms(firstForms, 0);
  Seconds = Firsts;
  const bool oneLength = std::all_of(firstForms.begin(), firstForms.end(),
                                     [&](const std::string& form) { return form.size() == firstForms[0].size(); });
  if (!oneLength) return;
  if (firstForms[0].size() > 1) {
    Seconds = ByteOfForms(firstForms, 1);
    Distance = 1;
  } else if (firstLength < Pattern.size()) {
    char32_t second = 0;
    DecodeUtf8(Pattern, firstLength, second);
    Seconds = ByteOfForms(FormsMatching(tables, second), 0);
    Distance = 1;
  }
}

// The number of line bytes that an occurrence starting at start covers, 0 when none starts there.
std::size_t Matcher::Utf8OccurrenceAt(std::string_view line, std::size_t start) const {
  const MatchTables& tables = Tables();
  std::size_t at = start;
  std::string folded;
  for (std::size_t matched = 0; matched < Pattern.size();) {
    if (at >= line.size()) return 0;
    const auto byte = static_cast<std::uint8_t>(line[at]);
    if (byte < 0x80) {
      if (static_cast<char>(MatchCase[byte]) != Pattern[matched]) return 0;
      ++at;
      ++matched;
      continue;
    }
    char32_t character = 0;
    const std::size_t length = DecodeUtf8(line, at, character);
    if (length == 0) return 0;
    folded.clear();
    AppendUtf8(folded, tables.Fold(character));
    if (Pattern.compare(matched, folded.size(), folded) != 0) return 0;
    at += length;
    matched += folded.size();
  }
  return at - start;
}

Occurrence Matcher::Find(std::string_view line, std::size_t slack, std::size_t from) const {
  if (!Usable || line.empty() || Pattern.size() > line.size()) return {};
  if (Pattern.empty()) return {1, 0};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
  // An occurrence covers at least as many bytes as the folded text has.
  const std::size_t starts = line.size() - Pattern.size() + 1;
  if (from >= starts) return {};
  std::size_t start = from;
  while ((start += FindPair(bytes + start, starts - start, Distance, Firsts, Seconds, slack)) < starts) {
    if (const Occurrence at = OccurrenceAt(line, start)) return at;
    ++start;
  }
  return {};
}

Occurrence Matcher::OccurrenceAt(std::string_view line, std::size_t start) const {
  if (start + Pattern.size() > line.size()) return {};
  if (Encoding == TextEncoding::Utf8) {
    if (const std::size_t length = Utf8OccurrenceAt(line, start)) return {start + 1, length};
    return {};
  }
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(line.data());
  std::size_t matched = 1;
  while (matched < Distance && MatchCase[bytes[start + matched]] == static_cast<std::uint8_t>(Pattern[matched]))
    ++matched;
  if (matched >= Distance) return {start + 1, Pattern.size()};
  return {};
}

Occurrence Matcher::FindInPlainLines(std::string_view lines) const {
  return FoundInPlainLines ? Find(lines, ChannelTable::PlainLineSlack) : Occurrence{};
}

Occurrence Matcher::FindInPlainLinesBeyondAscii(std::string_view lines) const {
  if (!FoundInPlainLines || !Usable || LongFormFirsts.Empty || lines.size() < 2) return {};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(lines.data());
  // Before the first form an occurrence holds come one-byte letters only, fewer than the text has,
  // so it begins at most Pattern.size() - 1 bytes before that form's place; the starts are looked
  // at in order, each once, so the first occurrence is the one found.
  std::size_t nextStart = 0;
  const std::size_t places = lines.size() - 1;
  for (std::size_t place = 0;
       (place += FindPair(bytes + place, places - place, 1, LongFormFirsts, LongFormSeconds,
                          ChannelTable::PlainLineSlack)) < places;
       ++place) {
    for (std::size_t start = std::max(nextStart, place - std::min(place, Pattern.size() - 1)); start <= place; ++start)
      if (const Occurrence at = OccurrenceAt(lines, start)) return at;
    nextStart = place + 1;
  }
  return {};
}

Occurrence Matcher::FindInPlainLines(std::string_view lines, const PairPlaces& places) const {
  if (!FoundInPlainLines || !Usable) return {};
  for (std::size_t place = 0; place < places.Count; ++place)
    if (const Occurrence at = OccurrenceAt(lines, places.At[place])) return at;
  return Find(lines, ChannelTable::PlainLineSlack, places.LookedUpTo);
}

}  // namespace orvandl
