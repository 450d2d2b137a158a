// What a rewrite and its preview share: the search of one file and the decision it leads to, the
// names of the file and of its work file, and the checks made after the copy.
#pragma once

#include <optional>
#include <string_view>

#include "ChannelTable.h"
#include "DosServices.h"
#include "FileForm.h"
#include "FileRewriter.h"
#include "Matcher.h"
#include "QualifyPath.h"
#include "Text.h"

namespace orvandl {

// The channel the file is read on, and the one its work file is written on.
constexpr int FileChannel = 1;
constexpr int WorkFileChannel = 2;

// A file to rewrite, in its form, with the words of its encoding.
struct FileToRewrite {
  FileForm Form;
  const Matcher* Words = nullptr;
  const Text* Replacement = nullptr;
};

// The file's name, qualified once: from the search's own qualification where there is one.
// Raises 64 for a pattern.
QualifiedName QualifiedOriginal(DosServices& dos, const RewriteJob& job);

// The work file's name in the original's folder.
QualifiedName WorkFileBeside(const QualifiedName& original);

// Whether the name is the work file's: one that an earlier run left behind.
bool IsWorkFile(const QualifiedName& name);

// The search of one file and the decision it leads to: nothing to rewrite (none), a binary named
// on standard error, or a rewrite in the file's form. The file stays open on FileChannel for a
// rewrite, whose reading may begin again.
std::optional<FileToRewrite> SearchFile(DosServices& dos, ChannelTable& channels, const RewriteJob& job,
                                        const QualifiedName& original);

// The line with its first occurrence replaced, into changed.
void ReplaceAt(Text& changed, std::string_view line, const Occurrence& at, const Text& replacement);

// After the copy: the lines were written in the form the search found, and a file that has
// changed since is not the file that was read (75); a file of DOS lines with an LF alone is named.
// Closes every channel.
void CheckFormAfterCopy(DosServices& dos, ChannelTable& channels, const RewriteJob& job, const FileForm& form);

// A host line that names the file as its report line would.
void SayOfFile(DosServices& dos, const Text& file, std::string_view french, std::string_view english);

}  // namespace orvandl
