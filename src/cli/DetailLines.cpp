// Each detail line names what the error concerns as the host names it, then the cause in plain
// words: the host's view of a failed service where there is one, the run's own knowledge (a long
// line, a name the DOS view cannot hold, a path too long) where the refusal was the program's.
#include "DetailLines.h"

#include <optional>
#include <string>
#include <vector>

#include "Cp850.h"
#include "FileRewriter.h"
#include "LongLines.h"
#include "QualifyPath.h"

namespace orvandl {
namespace {

// A text of a host line in both of its languages, UTF-8.
struct Words {
  std::string French;
  std::string English;
};

Words operator+(const Words& left, const Words& right) {
  return {left.French + right.French, left.English + right.English};
}

Words Same(const std::string& text) { return {text, text}; }

// The CP850 bytes of the program as UTF-8, for a host line.
std::string Utf8(const Text& text) { return Cp850ToUtf8(text.View()); }
std::string Utf8(std::string_view bytes) { return Cp850ToUtf8(bytes); }

// A count with its thousands grouped as each language writes them: 40 000, 40,000.
Words Count(std::size_t number) {
  std::string digits = std::to_string(number);
  Words grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) {
      grouped.French += ' ';
      grouped.English += ',';
    }
    grouped.French += digits[i];
    grouped.English += digits[i];
  }
  return grouped;
}

// Built when said: the strings of a constant would be allocated before the program starts, where
// memory that runs out cannot be reported.
Words NotFound() { return {"introuvable", "not found"}; }
Words HiddenFile() {
  return {"fichier cach\xC3\xA9, qu'aucune recherche ne prend", "a hidden file, which no search takes"};
}

// "path: words", or the words alone for no path.
void Say(DosServices& dos, const std::string& path, const Words& words) {
  const std::string head = path.empty() ? "" : path + ": ";
  dos.HostLine(head + words.French, head + words.English);
}

Words CauseWords(const HostView& view) {
  switch (view.Cause) {
    case HostCause::NotFound: return NotFound();
    case HostCause::FolderNotFound: return {"dossier introuvable", "folder not found"};
    case HostCause::NotAFolder: return {"pas un dossier", "not a folder"};
    case HostCause::FolderNotEntered: return {"dossier sans droit d'acc\xC3\xA8s", "folder without access permission"};
    case HostCause::SymbolicLink:
      return {"lien symbolique, qui n'est pas suivi", "a symbolic link, which is not followed"};
    case HostCause::Folder: return {"un dossier, pas un fichier", "a folder, not a file"};
    case HostCause::NotAPlainFile: return {"pas un fichier ordinaire", "not a plain file"};
    case HostCause::NoReadPermission: return {"pas de droit de lecture", "no read permission"};
    case HostCause::ReadOnly: return {"fichier en lecture seule", "read-only file"};
    case HostCause::NoWritePermission: return {"pas de droit d'\xC3\xA9" "criture", "no write permission"};
    case HostCause::FolderNotWritable:
      return {"dossier sans droit d'\xC3\xA9" "criture", "folder without write permission"};
    case HostCause::OtherUsersFile:
      return {"un fichier qu'orvandl ne peut pas reprendre comme fichier de travail (un autre propri\xC3\xA9taire "
              "ou plusieurs noms)",
              "a file orvandl may not take as its work file (another owner, or several names)"};
    case HostCause::HeldByAnotherRun: {
      Words held{"tenu par une autre ex\xC3\xA9" "cution d'orvandl", "held by another run of orvandl"};
      if (view.HolderProcess != 0)
        held = held + Same(" (") + Words{"processus ", "process "} + Same(std::to_string(view.HolderProcess) + ")");
      return held + Words{" - attendez qu'elle finisse", " - wait until it ends"};
    }
    case HostCause::InUse: return {"occup\xC3\xA9 par un autre programme", "in use by another program"};
    case HostCause::ReplacementRefused:
      return {"remplacement refus\xC3\xA9: le fichier a chang\xC3\xA9 pendant sa r\xC3\xA9\xC3\xA9" "criture, ou ses "
              "droits ne peuvent pas \xC3\xAAtre repris",
              "replacement refused: the file changed while it was rewritten, or its access cannot be carried over"};
    case HostCause::ReadOnlyFileSystem: return {"syst\xC3\xA8me de fichiers en lecture seule", "read-only file system"};
    case HostCause::NoSpace: return {"plus de place sur le disque", "no space left on the disk"};
    case HostCause::InputOutput: return {"erreur d'entr\xC3\xA9" "e-sortie du disque", "input/output error"};
    case HostCause::NoMedium: return {"support absent", "no medium"};
    case HostCause::UnknownMedium: return {"support non reconnu", "medium not recognised"};
    case HostCause::TooManyOpenFiles: return {"trop de fichiers ouverts", "too many open files"};
    case HostCause::OutOfMemory: return {"m\xC3\xA9moire \xC3\xA9puis\xC3\xA9" "e", "out of memory"};
    case HostCause::Refused: return {"acc\xC3\xA8s refus\xC3\xA9 par le syst\xC3\xA8me", "access refused by the system"};
    case HostCause::None: break;
  }
  return {};
}

void SayView(DosServices& dos, const HostView& view) {
  Words words = CauseWords(view);
  if (!view.Remedy.empty()) words = words + Same(" - " + view.Remedy);
  Say(dos, view.HostPath, words);
}

// The words of a number when the host saw nothing of its own.
Words NumberWords(std::int16_t number) {
  switch (number) {
    case 53: return {"introuvable", "not found"};
    case 76: return {"dossier introuvable, ou remplac\xC3\xA9 pendant la passe", "folder not found, or replaced during the run"};
    case 75: return {"acc\xC3\xA8s refus\xC3\xA9 par le syst\xC3\xA8me", "access refused by the system"};
    case 70: return {"occup\xC3\xA9 ou verrouill\xC3\xA9 par un autre programme", "in use or locked by another program"};
    case 61: return {"plus de place sur le disque", "no space left on the disk"};
    case 67: return {"trop de fichiers ouverts, ou pas de place pour le fichier de travail",
                     "too many open files, or no room for the work file"};
    case 57: return {"erreur d'entr\xC3\xA9" "e-sortie du disque", "input/output error"};
    case 71: return {"support absent", "no medium"};
    case 72: return {"support non reconnu", "medium not recognised"};
    case 7:
    case 14: return {"m\xC3\xA9moire \xC3\xA9puis\xC3\xA9" "e", "out of memory"};
    case 6: return Words{"plus de ", "more than "} + Count(32767) + Words{" lignes \xC3\xA0 changer", " lines to change"};
    case 5:
      return Words{"une ligne chang\xC3\xA9" "e d\xC3\xA9passerait ", "a changed line would be over "} + Count(32767) +
             Words{" octets", " bytes"};
    default:
      return Words{"un d\xC3\xA9" "faut du programme lui-m\xC3\xAAme (erreur ", "a fault of the program itself (error "} +
             Same(std::to_string(number) + ")");
  }
}

// What the number tells of what the program was doing with the file.
FileUse UseOf(std::int16_t number) {
  return number == 75 || number == 70 ? FileUse::Replace : FileUse::Read;
}

// The qualified path of a name, or nothing when it has none.
std::optional<QualifiedName> Qualified(DosServices& dos, const Text& name) {
  if (WhyRefused(dos, name).Why != NameRefusal::Reason::None) return std::nullopt;
  return QualifyPath(dos, name);
}

// The qualified folder and last component of a name (the folder ends in a separator).
struct Split {
  std::string Folder;
  std::string Name;
};
std::optional<Split> SplitQualified(DosServices& dos, const Text& name) {
  const auto qualified = Qualified(dos, name);
  if (!qualified) return std::nullopt;
  const std::string& path = qualified->QualifiedPath.Str();
  return Split{path.substr(0, qualified->NameStart - 1), path.substr(qualified->NameStart - 1)};
}

// The host's path of an entry of a qualified folder (name empty: the folder itself).
std::string HostPathIn(DosServices& dos, const std::string& folder, const std::string& name) {
  return dos.ViewOf(folder + name, FileUse::Search).HostPath;
}

// The entry of a folder whose host name, read as a DOS keyboard types it, is the typed name: a
// long name typed in full, found so that its alias can be given.
std::optional<NameView> TypedInFull(DosServices& dos, const std::string& folder, std::string_view typed) {
  std::vector<NameView> names;
  if (!dos.ListNames(folder, names).Ok()) return std::nullopt;
  const std::string wanted = UpperAtoZ(typed);
  for (const NameView& entry : names)
    if (UpperAtoZ(Utf8ToCp850(entry.HostName)) == wanted) return entry;
  return std::nullopt;
}

std::optional<NameView> ByDosName(DosServices& dos, const std::string& folder, const std::string& dosName) {
  std::vector<NameView> names;
  if (!dos.ListNames(folder, names).Ok()) return std::nullopt;
  for (const NameView& entry : names)
    if (entry.DosName == UpperAtoZ(dosName)) return entry;
  return std::nullopt;
}

// The alias to type for a long name, or what keeps a hidden entry out of every search.
void SayTypedInFull(DosServices& dos, const std::string& folder, const NameView& entry) {
  if (entry.Skipped && !entry.Folder) {
    const HostView view = dos.ViewOf(folder + entry.DosName, FileUse::Read);
    if (view.Cause != HostCause::None) return SayView(dos, view);
    return Say(dos, view.HostPath, HiddenFile());
  }
  const std::string host = "\xC2\xAB" + entry.HostName + "\xC2\xBB";
  const std::string dosName = Utf8(entry.DosName);
  Say(dos, "",
      {"le nom long " + host + " s'\xC3\xA9" "crit " + dosName, "the long name " + host + " is written " + dosName});
}

// Why a component cannot be a DOS name, as far as the component itself tells.
Words WhyNoDosName(std::string_view component) {
  if (component.starts_with('.'))
    return {" (il commence par un point)", " (it begins with a dot)"};
  if (component.starts_with(' ')) return {" (il commence par une espace)", " (it begins with a blank)"};
  for (const char c : component) {
    if (ForbiddenInName(c)) {
      const std::string shown = "\xC2\xAB" + Utf8(std::string_view(&c, 1)) + "\xC2\xBB";
      return {" (le caract\xC3\xA8re " + shown + " n'y est pas permis)", " (the character " + shown + " is not allowed)"};
    }
  }
  return {" (plus de 8 caract\xC3\xA8res avant son point, ou deux points)",
          " (more than 8 characters before its dot, or two dots)"};
}

void ExplainRefusedName(DosServices& dos, RunState& run, bool inPass) {
  std::vector<Text> tried;
  if (inPass) {
    // The work file's name is longer than most: it may reach the limit where its original did not.
    tried.push_back(run.CurrentFile);
    tried.push_back(run.DirPrefix + Text(WorkFileName));
  } else {
    tried.push_back(run.DirPrefix + "*.*");
    tried.push_back(run.FileSpec());
  }
  for (const Text& name : tried) {
    const NameRefusal refusal = WhyRefused(dos, name);
    switch (refusal.Why) {
      case NameRefusal::Reason::None: continue;
      case NameRefusal::Reason::WorkingFolderTooLong: {
        const char letter = StartsWithDrive(name.View()) ? UpperAtoZ(static_cast<char>(name.At(1)))
                                                                     : static_cast<char>('A' + dos.CurrentDrive());
        std::string directory;
        dos.CurrentDirectory(static_cast<std::uint8_t>(letter - 'A'), directory);
        const std::string working = std::string{letter, ':', '\\'} + directory + (directory.empty() ? "" : "\\");
        return Say(dos, HostPathIn(dos, working, ""),
                   Words{"le chemin DOS du dossier courant fait ", "the current folder's DOS path is "} +
                       Count(refusal.Length) +
                       Words{" caract\xC3\xA8res, plus de 129", " characters long, over 129"});
      }
      case NameRefusal::Reason::TooLong:
        return Say(dos, Utf8(UpperAtoZ(name)),
                   Words{"un chemin DOS de ", "a DOS path of "} + Count(refusal.Length) +
                       Words{" caract\xC3\xA8res, plus de 129", " characters, over 129"});
      case NameRefusal::Reason::AboveRoot:
        return Say(dos, Utf8(UpperAtoZ(name)), {"monte au-dessus de la racine", "climbs above the root"});
      case NameRefusal::Reason::BadName:
        if (const auto entry = TypedInFull(dos, refusal.Folder.Str(), refusal.Component.View()))
          return SayTypedInFull(dos, refusal.Folder.Str(), *entry);
        return Say(dos, Utf8(refusal.Component),
                   Words{"un nom que la vue DOS ne peut pas tenir", "a name the DOS view cannot hold"} +
                       WhyNoDosName(refusal.Component.View()));
    }
  }
  Say(dos, "", {"nom de fichier refus\xC3\xA9 par la vue DOS", "a file name the DOS view refuses"});
}

void ExplainMissingDrive(DosServices& dos, RunState& run, bool inPass) {
  const Text& name = inPass ? run.CurrentFile : run.FileSpec();
  if (StartsWithDrive(name.View())) {
    const char letter = UpperAtoZ(static_cast<char>(name.At(1)));
    const int number = DriveOfLetter(letter);
    const bool exists = number >= 0 && dos.DriveFreeSpace(static_cast<std::uint8_t>(number)).Ok();
    if (!exists) {
      const std::string drive = Utf8(std::string_view(&letter, 1)) + ":";
      return Say(dos, "", {"le lecteur " + drive + " n'existe pas sur cet h\xC3\xB4te",
                           "there is no drive " + drive + " on this host"});
    }
  }
  Say(dos, "", {"le dossier courant n'existe plus", "the current folder no longer exists"});
}

void ExplainTooLongLine(DosServices& dos, RunState& run) {
  const auto qualified = Qualified(dos, run.CurrentFile);
  const std::string path = qualified ? dos.ViewOf(qualified->QualifiedPath.Str(), FileUse::Read).HostPath : "";
  const auto line = FirstLongLine(dos, run.CurrentFile);
  if (!line) return Say(dos, path, NumberWords(5));
  Words words = Words{"la ligne ", "line "} + Same(std::to_string(line->Number)) +
                Words{" fait ", " is "} + Count(line->Length) +
                Words{" octets, plus de ", " bytes long, over "} + Count(Text::MaxLength - 1);
  if (line->HoldsLf && qualified) {
    const std::string word = dos.ViewOf(qualified->QualifiedPath.Str(), FileUse::Read).ShellPath;
    words = words + Words{" - ses lignes finissent par LF seul: unix2dos ", " - its lines end in LF alone: unix2dos "} +
            Same(word);
  }
  Say(dos, path, words);
}

// A component of the prefix that is no folder: why, as the host names it. entry: the folder's
// entry of that DOS name, if any; last: nothing follows the component in the prefix.
void SayWhyNoFolder(DosServices& dos, const std::string& folder, const std::optional<NameView>& entry,
                    const std::string& typed, bool last) {
  if (entry) {
    const HostView view = dos.ViewOf(folder + entry->DosName, FileUse::Search);
    if (view.Cause != HostCause::None) return SayView(dos, view);
    if (!last) return Say(dos, view.HostPath, {"pas un dossier", "not a folder"});
    // A last component without a dot is a folder: the file of that name is written with a final dot.
    return Say(dos, view.HostPath,
               {"un fichier, pas un dossier - pour ce fichier, \xC3\xA9" "crivez " + entry->HostName + ".",
                "a file, not a folder - for this file, write " + entry->HostName + "."});
  }
  if (const auto full = TypedInFull(dos, folder, typed)) return SayTypedInFull(dos, folder, *full);
  const std::string path = HostPathIn(dos, folder, UpperAtoZ(typed));
  if (typed.find_first_of("*?") != std::string::npos)
    return Say(dos, path,
               {"pris pour un dossier, faute de point - pour tous les fichiers, \xC3\xA9" "crivez " + Utf8(typed) + ".*",
                "taken for a folder, having no dot - for every file, write " + Utf8(typed) + ".*"});
  Say(dos, path, {"dossier introuvable", "folder not found"});
}

// The folders of the prefix, one at a time: the first that leads nowhere is the cause, said
// (true); false when every one leads on.
bool SaidMissingFolder(DosServices& dos, const Text& prefix) {
  const std::string& text = prefix.Str();
  for (std::size_t from = StartsWithDrive(text) ? 2 : 0; from < text.size();) {
    std::size_t end = from;
    while (end < text.size() && !IsPathSeparator(text[end])) ++end;
    const std::string typed = text.substr(from, end - from);
    from = end + 1;
    if (typed.empty() || typed == "." || typed == "..") continue;
    const auto split = SplitQualified(dos, prefix.Left(static_cast<long>(end)));
    if (!split) {
      Say(dos, Utf8(prefix), NotFound());
      return true;
    }
    const auto entry = ByDosName(dos, split->Folder, split->Name);
    if (entry && entry->Folder) continue;
    SayWhyNoFolder(dos, split->Folder, entry, typed, from >= text.size());
    return true;
  }
  return false;
}

// The prefix's folder, which holds no plain file, said (true); false when it holds one.
bool SaidFolderWithoutFiles(DosServices& dos, const Text& prefix) {
  const auto folder = SplitQualified(dos, prefix + "*.*");
  if (!folder) {
    Say(dos, Utf8(prefix), NotFound());
    return true;
  }
  std::vector<NameView> names;
  if (!dos.ListNames(folder->Folder, names).Ok()) return false;
  for (const NameView& entry : names)
    if (!entry.Folder && !entry.Skipped) return false;
  Say(dos, HostPathIn(dos, folder->Folder, ""),
      {"aucun fichier ordinaire: les dossiers, les liens et les fichiers cach\xC3\xA9s sont pass\xC3\xA9s",
       "no plain file: folders, links and hidden files are passed over"});
  return true;
}

// The pattern itself matches nothing in a folder that holds plain files.
void SayWhyNothingMatches(DosServices& dos, RunState& run) {
  const Text& prefix = run.DirPrefix;
  const Text& spec = run.FileSpec();
  const std::string typed = spec.Str().substr(std::min(prefix.Length(), spec.Length()));
  const auto pattern = SplitQualified(dos, spec);
  if (!pattern || typed.empty()) return Say(dos, Utf8(spec), NotFound());
  const std::string path = HostPathIn(dos, pattern->Folder, UpperAtoZ(typed));
  if (typed.find_first_of("*?") != std::string::npos)
    return Say(dos, path, {"aucun fichier ordinaire ne correspond", "no plain file matches"});
  if (const auto entry = ByDosName(dos, pattern->Folder, pattern->Name)) {
    const HostView view = dos.ViewOf(pattern->Folder + entry->DosName, FileUse::Read);
    if (entry->Folder)
      return Say(dos, view.HostPath,
                 {"un dossier, pas un fichier - pour ses fichiers, \xC3\xA9" "crivez " + entry->HostName + "/",
                  "a folder, not a file - for its files, write " + entry->HostName + "/"});
    if (view.Cause != HostCause::None) return SayView(dos, view);
    if (entry->Skipped) return Say(dos, view.HostPath, HiddenFile());
  }
  if (const auto full = TypedInFull(dos, pattern->Folder, typed)) return SayTypedInFull(dos, pattern->Folder, *full);
  Say(dos, path, NotFound());
}

}  // namespace

void WriteErrorDetail(DosServices& dos, RunState& run, std::int16_t number) {
  const bool inPass = !run.CurrentFile.Empty();
  if (number == 64) return ExplainRefusedName(dos, run, inPass);
  if (number == 68) return ExplainMissingDrive(dos, run, inPass);
  if (number == 5 && inPass) return ExplainTooLongLine(dos, run);
  if (number == 5) {
    const std::string tail = dos.CommandTail();
    return Say(dos, "", Words{"la ligne de commande fait ", "the command line is "} + Count(tail.size()) +
                            Words{" octets, plus de ", " bytes long, over "} + Count(Text::MaxLength));
  }
  const HostView failed = dos.LastFailure();
  if (failed.Cause != HostCause::None) return SayView(dos, failed);
  if (inPass) {
    if (const auto qualified = Qualified(dos, run.CurrentFile)) {
      const HostView view = dos.ViewOf(qualified->QualifiedPath.Str(), UseOf(number));
      if (view.Cause != HostCause::None && number != 6) return SayView(dos, view);
      return Say(dos, view.HostPath, NumberWords(number));
    }
  }
  Say(dos, "", NumberWords(number));
}

void WriteMissingParameterDetail(DosServices& dos) {
  Say(dos, "", {"le texte de remplacement manque - orvandl CHERCHE REMPLACE [FICHIERS]",
                "the replacement text is missing - orvandl SEARCH REPLACE [SPEC]"});
}

void WritePathNotFoundDetail(DosServices& dos, RunState& run) {
  if (!SaidMissingFolder(dos, run.DirPrefix) && !SaidFolderWithoutFiles(dos, run.DirPrefix))
    SayWhyNothingMatches(dos, run);
}

}  // namespace orvandl
