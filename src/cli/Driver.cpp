// The driver's steps: words, prefix, existence check, banner, the pass over the files.
#include "Driver.h"

#include <new>

#include "ChannelTable.h"
#include "DetailLines.h"
#include "ErrorTrap.h"
#include "FileEnumerator.h"
#include "FileRewriter.h"
#include "FolderNames.h"
#include "PreviewRewrite.h"
#include "SplitFileSpec.h"
#include "Usage.h"

namespace orvandl {
namespace {

// A preview, asked for by the environment: it has begun once its first line is out.
struct Preview {
  bool Asked = false;
  bool Begun = false;
  PreviewState State;
};

bool AsksForHelp(const Text& word) { return word.Empty() || word == "/?" || word == "-?" || word == "?"; }

// --help and --version ask only when alone; followed by more words they are a text to look for.
bool IsOnlyWord(RunState& run, const char* word) { return run.SearchText() == word && run.ReplaceText().Empty(); }

// The host's own words beside the help screen, on standard error so that the screen stays as it is.
void WriteHelpHostLines(DosServices& dos) {
  dos.HostLine("aussi: orvandl --version (la banni\xC3\xA8re seule), orvandl --names (le dossier courant tel "
               "qu'orvandl le voit: noms DOS, noms de l'h\xC3\xB4te)",
               "also: orvandl --version (the banner alone), orvandl --names (the current folder as orvandl sees "
               "it: DOS names, host names)");
  dos.HostLine("pour regarder d'abord: ORVANDL_PREVIEW=1 orvandl ... montre chaque changement sans rien modifier",
               "to look first: ORVANDL_PREVIEW=1 orvandl ... shows every change and changes nothing");
}

// The command line taken: the words, a help or version screen asked for, the replacement present.
void TakeCommandLine(Trap& trap, DosServices& dos, RunState& run) {
  trap.BreakCheck();
  if (!dos.CheckCommandTail()) trap.EndProgram(ExitStatus::Refused);
  trap.BreakCheck();
  ParseCommandLine(trap, dos, run.ArgWords);
  trap.BreakCheck();
  run.Utf8CommandLine = ParseUtf8Words(trap, dos, run.Utf8Words);
  trap.BreakCheck();
  if (run.FileSpec().Empty()) run.FileSpec() = "*.*";
  trap.BreakCheck();
  if (AsksForHelp(run.SearchText())) ShowUsage(trap, dos, "");
  trap.BreakCheck();
  if (IsOnlyWord(run, "--HELP")) ShowUsage(trap, dos, "", [&] { WriteHelpHostLines(dos); });
  trap.BreakCheck();
  if (IsOnlyWord(run, "--VERSION")) ShowVersion(trap, dos);
  trap.BreakCheck();
  if (IsOnlyWord(run, "--NAMES")) ShowNames(trap, dos);
  trap.BreakCheck();
  if (run.ReplaceText().Empty())
    ShowUsage(trap, dos, "Param\x8Atre requis manquant", [&] { WriteMissingParameterDetail(dos); });
}

// The prefix split off, and the folder and the pattern found to exist.
void CheckPath(Trap& trap, DosServices& dos, RunState& run, FileEnumerator& enumerator) {
  trap.BreakCheck();
  SplitFileSpec(run.FileSpec(), run.DirPrefix);
  trap.BreakCheck();
  if (enumerator.FirstMatch(run.DirPrefix + "*.*").Empty() || enumerator.FirstMatch(run.FileSpec()).Empty())
    ShowUsage(trap, dos, Text("Erreur: chemin introuvable - ") + run.DirPrefix,
              [&] { WritePathNotFoundDetail(dos, run); });
}

// The preview's first line, when one is asked for, and the banner.
void BeginOutput(Trap& trap, DosServices& dos, Preview& preview) {
  trap.BreakCheck();
  preview.Asked = dos.PreviewAsked();
  if (preview.Asked) {
    // Before anything else of the run, so that a variable left exported is seen at once.
    dos.HostLine("aper\xC3\xA7u (ORVANDL_PREVIEW=1): aucun fichier ne sera modifi\xC3\xA9",
                 "preview (ORVANDL_PREVIEW=1): no file will be changed");
    preview.Begun = true;
  }
  trap.BreakCheck();
  PrintLine(dos, Banner());
}

// The pass: every file that matches rewritten (or previewed), each that changed reported.
void RewriteEachFile(Trap& trap, DosServices& dos, ChannelTable& channels, RunState& run, Preview& preview,
                     FileEnumerator& enumerator) {
  trap.BreakCheck();
  // The words are made ready once for every file of the pass.
  const SearchWords words(run.SearchText(), run.ReplaceText(), run.Utf8CommandLine ? &run.Utf8Words[0] : nullptr,
                          run.Utf8CommandLine ? &run.Utf8Words[1] : nullptr);
  run.CurrentFile = run.DirPrefix + enumerator.FirstMatch(run.FileSpec());
  do {
    trap.BreakCheck();
    const RewriteJob job{run.CurrentFile, run.DirPrefix, words, &enumerator.Searched()};
    run.ChangeCount = preview.Asked ? PreviewRewrite(dos, channels, job, preview.State) : RewriteFile(dos, channels, job);
    // No check until a replaced file is reported: the output must list every file that changed.
    if (run.ChangeCount != Int16(0)) {
      PrintLine(dos, run.CurrentFile + NumberToText(run.ChangeCount));
      trap.BreakCheck();
      run.AnyChange = true;
    }
    trap.BreakCheck();
    run.CurrentFile = run.DirPrefix + enumerator.NextMatch();
    trap.BreakCheck();
    run.ChangeCount = 0;
    trap.BreakCheck();
  } while (run.CurrentFile != run.DirPrefix);
}

// The steps in the program's order, with a break check before each statement.
[[noreturn]] void RunSteps(Trap& trap, DosServices& dos, ChannelTable& channels, RunState& run, Preview& preview) {
  FileEnumerator enumerator(dos);
  TakeCommandLine(trap, dos, run);
  CheckPath(trap, dos, run, enumerator);
  BeginOutput(trap, dos, preview);
  RewriteEachFile(trap, dos, channels, run, preview, enumerator);
  trap.BreakCheck();
  if (!run.AnyChange) {
    trap.BreakCheck();
    PrintLine(dos, "");
    trap.BreakCheck();
    PrintLine(dos, "Texte non trouv\x82.");
  }
  trap.BreakCheck();
  trap.EndProgram(ExitStatus::Done);
}

}  // namespace

void RunProgram(DosServices& dos) {
  Trap trap(dos);
  if (!dos.StartWatching()) trap.StartupFailure();
  ChannelTable channels(dos);
  // Reading a file's lines offers a break check at every block, so that no file holds off a break.
  channels.CheckBreaksWith([&trap] { trap.BreakCheck(); });
  RunState run;
  Preview preview;
  try {
    trap.ArmErrorTrap(
        [&] {
          channels.CloseAll();
          // However a preview ends, after its report or an error, its last line says that it changed nothing.
          if (preview.Begun) {
            preview.Begun = false;
            dos.HostLine("Aper\xC3\xA7u: aucun fichier modifi\xC3\xA9 (ORVANDL_PREVIEW)",
                         "Preview: no file changed (ORVANDL_PREVIEW)");
          }
        },
        [&dos, &run](std::int16_t number) { WriteErrorDetail(dos, run, number); });
    RunSteps(trap, dos, channels, run, preview);
  } catch (const NumberedError& error) {
    trap.ErrorTrap(error);
  } catch (const std::bad_alloc&) {
    // Memory that runs out outside a text is the channels' memory.
    trap.ErrorTrap(NumberedError{7, std::source_location::current()});
  }
}

}  // namespace orvandl
