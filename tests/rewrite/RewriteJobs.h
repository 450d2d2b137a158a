// The file the rewrite's tests work on, its work file, and a job on it with words of the test's
// choosing, for the rewrite and its preview alike.
#pragma once

#include "ChannelTable.h"
#include "DosServices.h"
#include "FileRewriter.h"
#include "Int16.h"
#include "Text.h"

namespace orvandl {

inline constexpr const char* Original = "C:\\JEUX\\B.INI";
inline constexpr const char* WorkFile = "C:\\JEUX\\ORVANDL.TMP";

struct Job {
  Text CurrentFile = Original;
  Text DirPrefix = "C:\\JEUX\\";
  Text SearchText = "FOO";
  Text ReplaceText = "BAR";
  const Text* Utf8SearchText = nullptr;
  const Text* Utf8ReplaceText = nullptr;
};

inline Int16 Rewrite(DosServices& dos, ChannelTable& channels, const Job& job = {}) {
  const SearchWords words(job.SearchText, job.ReplaceText, job.Utf8SearchText, job.Utf8ReplaceText);
  return RewriteFile(dos, channels, RewriteJob{job.CurrentFile, job.DirPrefix, words});
}

}  // namespace orvandl
