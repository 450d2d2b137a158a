// The preview: the rewrite's steps, with nothing written.
#include "PreviewRewrite.h"

#include <string>

#include "DiskErrors.h"
#include "FileSearch.h"
#include "QualifyPath.h"
#include "ReplaceOriginal.h"
#include "UnifiedDiff.h"

namespace orvandl {

namespace {

// How the diff shows a form: a file of one line without an end is read and written as Unix
// lines are.
TextForm DiffFormOf(const FileForm& form) {
  return TextForm{form.Ends == LineEnds::Dos ? LineEnd::CrLf : LineEnd::Lf, form.Encoding == TextEncoding::Utf8};
}

// One pass over the file as the rewrite copies it, each line and what it becomes handed on; the
// same errors at the same lines. The lines are read one by one, with their ends, and what follows
// the end of text is taken for the form, as the rewrite takes it.
Int16 PreviewLines(ChannelTable& channels, const FileToRewrite& rewrite, LineChanges& changes) {
  const bool dosLines = rewrite.Form.Ends == LineEnds::Dos;
  Int16 changeCount = 0;
  Text line;
  Text changed;
  while (!channels.AtEnd(FileChannel)) {
    channels.ReadLine(FileChannel, line);
    const LineEnd end = channels.LastLineEnd(FileChannel);
    const LineEnd written = dosLines ? LineEnd::CrLf : (end == LineEnd::None ? LineEnd::None : LineEnd::Lf);
    if (const Occurrence at = rewrite.Words->Find(line.View())) {
      ReplaceAt(changed, line.View(), at, *rewrite.Replacement);
      ++changeCount;
      changes.Line(LineChange{line.View(), end, changed.View(), written});
    } else {
      changes.Line(LineChange{line.View(), end, line.View(), written});
    }
  }
  channels.ReadOnForForm(FileChannel);
  DroppedTail tail;
  tail.Count = channels.BytesAfterText(FileChannel, tail.First, DroppedTail::ShownBytes);
  changes.End(tail);
  return changeCount;
}

// A leftover work file met by a preview, named as the report lines name files, and what the real
// run will do with it.
void SayLeftover(DosServices& dos, const Text& name, std::string_view french, std::string_view english) {
  SayOfFile(dos, name,
            "fichier de travail laiss\xC3\xA9 par une ex\xC3\xA9" "cution pr\xC3\xA9" "c\xC3\xA9" "dente, " +
                std::string(french),
            "work file left by an earlier run; " + std::string(english));
}

// The file as the host names it, for the diff's header.
std::string HostPathOf(DosServices& dos, const Text& name) {
  std::string hostPath;
  const DosStatus named = dos.HostPath(QualifyPath(dos, name).QualifiedPath.Str(), hostPath);
  RaiseOnDeviceFailure(named);
  return hostPath;
}

// The real run's first rewrite in a folder takes over a work file that an earlier run left there.
void SayOfLeftoverWorkFile(DosServices& dos, const RewriteJob& job, const QualifiedName& workFile) {
  SearchBlock block;
  dos.SetTransferArea(block);
  const DosStatus left = dos.FindFirst(workFile.QualifiedPath.Str(), 0);
  RaiseOnDeviceFailure(left);
  if (left.Ok())
    SayLeftover(dos, job.DirPrefix + Text(WorkFileDosName),
                "que l'ex\xC3\xA9" "cution r\xC3\xA9" "elle reprendra", "the real run will take it over");
}

}  // namespace

Int16 PreviewRewrite(DosServices& dos, ChannelTable& channels, const RewriteJob& job, PreviewState& state) {
  const QualifiedName original = QualifiedOriginal(dos, job);
  const bool isWorkFile = IsWorkFile(original);
  // The real run's first rewrite in the folder has taken a leftover work file over and removed it,
  // so its search never meets it afterwards.
  if (isWorkFile && state.FolderRewritten) return 0;
  const std::optional<FileToRewrite> rewrite = SearchFile(dos, channels, job, original);
  if (!rewrite) return 0;
  channels.CloseAll();

  if (isWorkFile) {
    DeleteFile(dos, channels, original, DeleteStep::CheckOnly);
    SayLeftover(dos, job.CurrentFile, "que l'ex\xC3\xA9" "cution r\xC3\xA9" "elle supprimera", "the real run will delete it");
    return 0;
  }

  const QualifiedName workFile = WorkFileBeside(original);
  channels.OpenInput(original, FileChannel, rewrite->Form.Ends);
  channels.CheckOutput(job.DirPrefix + Text(WorkFileName), WorkFileChannel);
  if (!state.FolderRewritten) SayOfLeftoverWorkFile(dos, job, workFile);
  const TextForm form = DiffFormOf(rewrite->Form);
  HunkPlan plan(form);
  const Int16 changeCount = PreviewLines(channels, *rewrite, plan);
  // PreviewLines took the rest for the form already; the check reads on from there.
  CheckFormAfterCopy(dos, channels, job, rewrite->Form);
  CheckReplaceOriginal(dos, channels, original, workFile);
  state.FolderRewritten = true;

  DiffWriter diff(dos, HostPathOf(dos, job.CurrentFile), job.CurrentFile, form, plan.Hunks());
  channels.OpenInput(original, FileChannel, rewrite->Form.Ends);
  PreviewLines(channels, *rewrite, diff);
  channels.CloseAll();
  return changeCount;
}

}  // namespace orvandl
