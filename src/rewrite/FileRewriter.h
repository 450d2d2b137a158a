// One file searched and, when the search text is in it, rewritten through the work file.
#pragma once

#include <optional>
#include <string_view>

#include "ChannelTable.h"
#include "DosServices.h"
#include "Int16.h"
#include "Matcher.h"
#include "QualifyPath.h"
#include "Text.h"
#include "WorkFileName.h"

namespace orvandl {

// The words of a run as the rewriter uses them, made once for the run: the search text's matcher
// for each encoding a file may be read in, and the replacement written in it.
class SearchWords {
 public:
  // utf8SearchText and utf8ReplaceText: the same two words in the UTF-8 bytes that the user
  // typed, when the command line came as UTF-8; both null otherwise.
  SearchWords(const Text& searchText, const Text& replaceText, const Text* utf8SearchText = nullptr,
              const Text* utf8ReplaceText = nullptr);

  bool Utf8CommandLine() const { return Utf8ReplaceText != nullptr; }
  const Matcher& Cp850() const { return Cp850Matcher; }
  // Null when the UTF-8 replacement is not valid UTF-8: such words never match a UTF-8 file.
  const Matcher* Utf8() const { return Utf8Matcher ? &*Utf8Matcher : nullptr; }
  const Text& Replacement(TextEncoding encoding) const {
    return encoding == TextEncoding::Utf8 ? *Utf8ReplaceText : ReplaceText;
  }

 private:
  Matcher Cp850Matcher;
  std::optional<Matcher> Utf8Matcher;
  const Text& ReplaceText;
  const Text* Utf8ReplaceText;
};


struct RewriteJob {
  const Text& CurrentFile;
  const Text& DirPrefix;
  const SearchWords& Words;
  // The qualification of the pattern whose search gave CurrentFile: the file's qualified name is
  // made from it, not asked of the system again. Null when there is none: CurrentFile is then
  // qualified here, once.
  const QualifiedName* Searched = nullptr;
};

// The number of changed lines; 0 for a file left untouched and for a leftover work file deleted.
// The file's form decides which words count and how its lines are read and written: a binary
// file is never written, and is named on standard error when the DOS rules would have found the
// search text in it; a file of DOS lines that also holds an LF alone is named there too.
Int16 RewriteFile(DosServices& dos, ChannelTable& channels, const RewriteJob& job);

}  // namespace orvandl
