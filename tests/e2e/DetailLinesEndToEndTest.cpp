// The detail line on standard error after each error line or usage message, in both languages;
// the exit code and standard output stay what they were. And --names.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "ProgramLines.h"
#include "RunOrvandl.h"
#include "ScratchDir.h"

namespace orvandl {
namespace {

namespace fs = std::filesystem;

// Runs the program in scratch folders and compares its exit code, standard output and standard
// error with exact expected text. A table of rows drives the first test: each row prepares a
// folder, gives the arguments and holds one expected output for both languages but a detail line
// for each. The remaining tests build their own folders, for a working folder nested too deep, for
// the listing of names and for the help. The language of a run comes only from the LC_ALL setting
// handed to it: C.UTF-8 gives the French details, en_US.UTF-8 the English ones.
const std::vector<std::string> French = {"LC_ALL=C.UTF-8"};
const std::vector<std::string> English = {"LC_ALL=en_US.UTF-8"};

// Replaces every "@" in the text, so a line that names the folder twice, as in "@: folder without
// write permission - chmod u+w @", gets it in both places. Each search starts again from the
// beginning, so the replacement must hold no "@" itself. The listing test passes a plain word
// instead of a folder.
std::string WithFolder(std::string text, const fs::path& folder) {
  for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, folder.string());
  return text;
}

// Takes the settings by value, so the shared language constants stay as they are while the row's
// own settings are appended after them.
std::vector<std::string> Plus(std::vector<std::string> settings, const std::vector<std::string>& more) {
  settings.insert(settings.end(), more.begin(), more.end());
  return settings;
}

// The rows are filled by position, so the order of the fields matters. The last two have defaults
// and most rows leave them out; a row that sets asAnotherUser must still write {} for the
// environment before it.
struct Case {
  const char* name;
  // Makes the folder's files; the run works in the folder it gives.
  std::function<fs::path(const ScratchDir&)> setup;
  std::vector<std::string> arguments;
  int exitCode;
  // Compared byte for byte in both language runs. Its accented letters are single code page 850
  // bytes, such as \x82 for é, while the detail lines on standard error are UTF-8, where é is
  // \xC3\xA9.
  std::string output;
  // Standard error in each language; "@" stands for the folder of the run.
  std::string french;
  std::string english;
  // Added after the language setting. The full disk row uses it to make write fail with ENOSPC, so
  // no disk has to be filled.
  std::vector<std::string> environment = {};
  // For rows that depend on permissions of a user other than the one running the tests; they are
  // skipped where the switch is not possible.
  bool asAnotherUser = false;
};

// Returns the folder itself, so a row that needs only plain files can use this as its whole setup.
// A name may include a subfolder, as "docs/.hidden" does.
fs::path Files(const ScratchDir& dir, std::initializer_list<std::pair<const char*, const char*>> files) {
  for (const auto& [name, bytes] : files) dir.Write(name, bytes);
  return dir.Path();
}

// Neither the banner nor the error prefix comes before this message, and nothing follows the dash,
// unlike the rows for folders, which name the folder there.
const std::string NotFoundHere = "Erreur: chemin introuvable - \r\n";
// Printed without the banner, unlike AccessError. The deep folder test expects the same message.
const std::string BadName = ErrorLine + "Nom de fichier incorrect.\r\n";
const std::string AccessError = Banner + ErrorLine + "Erreur de chemin/d'acc\x8As au fichier.\r\n";

// Builds the table anew on each call. Some literals are split, as in "\xC3\xA9" "crit", because a
// hex escape takes in every hex digit that follows: unsplit, the c of "crit" would become part of
// the escape.
std::vector<Case> Cases() {
  return {
      {"a read-only file",
       [](const ScratchDir& dir) {
         // Mode 0444 takes the write bit from the owner too, which is why the expected detail
         // proposes chmod u+w.
         chmod(dir.Write("ro.txt", "foo\r\n").c_str(), 0444);
         return dir.Path();
       },
       {"foo", "bar", "ro.txt"}, 1, AccessError,
       "orvandl: ro.txt: fichier en lecture seule - chmod u+w ro.txt\n",
       "orvandl: ro.txt: read-only file - chmod u+w ro.txt\n"},
      {"a read-only file with a blank in its name",
       [](const ScratchDir& dir) {
         // The blank has no place in the DOS name, so the argument is MYNOTE~1.TXT. The detail
         // gives the host name, and quotes it only inside the chmod command, where a shell would
         // otherwise split it.
         chmod(dir.Write("my notes.txt", "foo\r\n").c_str(), 0444);
         return dir.Path();
       },
       {"foo", "bar", "MYNOTE~1.TXT"}, 1, AccessError,
       "orvandl: my notes.txt: fichier en lecture seule - chmod u+w 'my notes.txt'\n",
       "orvandl: my notes.txt: read-only file - chmod u+w 'my notes.txt'\n"},
      {"a line too long for a text",
       [](const ScratchDir& dir) {
         dir.Write("long.txt", "a\r\nfoo" + std::string(40000, 'x') + "\r\n");
         return dir.Path();
       },
       {"foo", "bar", "long.txt"}, 1, Banner + ErrorLine + "Appel de fonction interdit.\r\n",
       "orvandl: long.txt: la ligne 2 fait 40 003 octets, plus de 32 766\n",
       "orvandl: long.txt: line 2 is 40,003 bytes long, over 32,766\n"},
      {"a missing file", [](const ScratchDir& dir) { return Files(dir, {{"a.txt", "foo\r\n"}}); },
       {"foo", "bar", "missing.txt"}, 1, NotFoundHere, "orvandl: MISSING.TXT: introuvable\n",
       "orvandl: MISSING.TXT: not found\n"},
      {"a symbolic link",
       [](const ScratchDir& dir) {
         dir.Write("a.txt", "foo\r\n");
         // The target is relative and exists beside the link, so the link is not a dangling one:
         // the refusal must come from its being a link.
         fs::create_symlink("a.txt", dir / "link.txt");
         return dir.Path();
       },
       {"foo", "bar", "link.txt"}, 1, NotFoundHere, "orvandl: link.txt: lien symbolique, qui n'est pas suivi\n",
       "orvandl: link.txt: a symbolic link, which is not followed\n"},
      {"a long name typed in full", [](const ScratchDir& dir) { return Files(dir, {{"my-long-notes.txt", "foo\r\n"}}); },
       {"foo", "bar", "my-long-notes.txt"}, 1, BadName,
       "orvandl: le nom long \xC2\xABmy-long-notes.txt\xC2\xBB s'\xC3\xA9" "crit MY-LON~1.TXT\n",
       "orvandl: the long name \xC2\xABmy-long-notes.txt\xC2\xBB is written MY-LON~1.TXT\n"},
      {"a long extension typed in full", [](const ScratchDir& dir) { return Files(dir, {{"notes.text", "foo\r\n"}}); },
       {"foo", "bar", "notes.text"}, 1, NotFoundHere,
       "orvandl: le nom long \xC2\xABnotes.text\xC2\xBB s'\xC3\xA9" "crit NOTES~1.TEX\n",
       "orvandl: the long name \xC2\xABnotes.text\xC2\xBB is written NOTES~1.TEX\n"},
      {"a long folder name typed in full",
       [](const ScratchDir& dir) { return Files(dir, {{"documents/a.txt", "foo\r\n"}}); },
       {"foo", "bar", "documents/a.txt"}, 1, "Erreur: chemin introuvable - DOCUMENTS/\r\n",
       "orvandl: le nom long \xC2\xAB" "documents\xC2\xBB s'\xC3\xA9" "crit DOCUME~1\n",
       "orvandl: the long name \xC2\xAB" "documents\xC2\xBB is written DOCUME~1\n"},
      {"a name with a dot in the middle", [](const ScratchDir& dir) { return Files(dir, {{"2.28.0.txt", "foo\r\n"}}); },
       {"foo", "bar", "2.28.0.txt"}, 1, BadName,
       "orvandl: le nom long \xC2\xAB" "2.28.0.txt\xC2\xBB s'\xC3\xA9" "crit 2280~1.TXT\n",
       "orvandl: the long name \xC2\xAB" "2.28.0.txt\xC2\xBB is written 2280~1.TXT\n"},
      {"a name the DOS view cannot hold", [](const ScratchDir& dir) { return Files(dir, {{"a.txt", "foo\r\n"}}); },
       {"foo", "bar", "a+b.txt"}, 1, BadName,
       "orvandl: A+B.TXT: un nom que la vue DOS ne peut pas tenir (le caract\xC3\xA8re \xC2\xAB+\xC2\xBB n'y est pas "
       "permis)\n",
       "orvandl: A+B.TXT: a name the DOS view cannot hold (the character \xC2\xAB+\xC2\xBB is not allowed)\n"},
      {"a hidden file", [](const ScratchDir& dir) { return Files(dir, {{".profile", "foo\r\n"}, {"a.txt", "x\r\n"}}); },
       {"foo", "bar", ".profile"}, 1, BadName,
       "orvandl: .profile: fichier cach\xC3\xA9, qu'aucune recherche ne prend\n",
       "orvandl: .profile: a hidden file, which no search takes\n"},
      {"a file without a dot, taken for a folder", [](const ScratchDir& dir) { return Files(dir, {{"Makefile", "foo\r\n"}}); },
       {"foo", "bar", "Makefile"}, 1, "Erreur: chemin introuvable - MAKEFILE\\\r\n",
       "orvandl: Makefile: un fichier, pas un dossier - pour ce fichier, \xC3\xA9" "crivez Makefile.\n",
       "orvandl: Makefile: a file, not a folder - for this file, write Makefile.\n"},
      {"a star alone", [](const ScratchDir& dir) { return Files(dir, {{"a.txt", "foo\r\n"}}); },
       {"foo", "bar", "*"}, 1, "Erreur: chemin introuvable - *\\\r\n",
       "orvandl: *: pris pour un dossier, faute de point - pour tous les fichiers, \xC3\xA9" "crivez *.*\n",
       "orvandl: *: taken for a folder, having no dot - for every file, write *.*\n"},
      {"a folder without plain files", [](const ScratchDir& dir) { return Files(dir, {{"docs/.hidden", "foo\r\n"}}); },
       {"foo", "bar", "docs"}, 1, "Erreur: chemin introuvable - DOCS\\\r\n",
       "orvandl: docs: aucun fichier ordinaire: les dossiers, les liens et les fichiers cach\xC3\xA9s sont "
       "pass\xC3\xA9s\n",
       "orvandl: docs: no plain file: folders, links and hidden files are passed over\n"},
      {"a missing folder", [](const ScratchDir& dir) { return Files(dir, {{"a.txt", "foo\r\n"}}); },
       {"foo", "bar", "nodir/*.txt"}, 1, "Erreur: chemin introuvable - NODIR/\r\n",
       "orvandl: NODIR: dossier introuvable\n", "orvandl: NODIR: folder not found\n"},
      {"a pattern that matches nothing", [](const ScratchDir& dir) { return Files(dir, {{"a.txt", "foo\r\n"}}); },
       {"foo", "bar", "*.ini"}, 1, NotFoundHere, "orvandl: *.INI: aucun fichier ordinaire ne correspond\n",
       "orvandl: *.INI: no plain file matches\n"},
      {"a missing replacement", [](const ScratchDir& dir) { return dir.Path(); }, {"foo"}, 1,
       "Param\x8Atre requis manquant\r\n",
       "orvandl: le texte de remplacement manque - orvandl CHERCHE REMPLACE [FICHIERS]\n",
       "orvandl: the replacement text is missing - orvandl SEARCH REPLACE [SPEC]\n"},
      {"another drive", [](const ScratchDir& dir) { return dir.Path(); }, {"foo", "bar", "q:x.txt"}, 1,
       ErrorLine + "P\x82riph\x82rique non disponible.\r\n",
       "orvandl: le lecteur Q: n'existe pas sur cet h\xC3\xB4te\n", "orvandl: there is no drive Q: on this host\n"},
      {"a full disk", [](const ScratchDir& dir) { return Files(dir, {{"f.txt", "foo\r\n"}}); }, {"foo", "bar"}, 1,
       Banner + ErrorLine + "Disque satur\x82.\r\n", "orvandl: ORVANDL.TMP: plus de place sur le disque\n",
       "orvandl: ORVANDL.TMP: no space left on the disk\n",
       WithShim({Failing("write", "1+", ENOSPC)})},
      {"a file the user may not read",
       [](const ScratchDir& dir) {
         // Mode 0200 leaves no read bit for anyone, so the other user cannot read the file.
         chmod(dir.Write("secret.txt", "foo\r\n").c_str(), 0200);
         // The folder is opened to everyone, so that the file's own mode is the only obstacle the
         // other user meets.
         chmod(dir.Path().c_str(), 0777);
         return dir.Path();
       },
       {"foo", "bar", "secret.txt"}, 1, Banner + ErrorLine + "Erreur de chemin/d'acc\x8As au fichier.\r\n",
       "orvandl: secret.txt: pas de droit de lecture\n", "orvandl: secret.txt: no read permission\n", {}, true},
      {"a file the user may not write",
       [](const ScratchDir& dir) {
         // Others may read this file but not write it. The user of the run does not own it, so the
         // expected detail proposes no chmod.
         chmod(dir.Write("theirs.txt", "foo\r\n").c_str(), 0644);
         chmod(dir.Path().c_str(), 0777);
         return dir.Path();
       },
       {"foo", "bar", "theirs.txt"}, 1, AccessError, "orvandl: theirs.txt: pas de droit d'\xC3\xA9" "criture\n",
       "orvandl: theirs.txt: no write permission\n", {}, true},
      {"a folder the user may not write",
       [](const ScratchDir& dir) {
         dir.Write("a.txt", "foo\r\n");
         // Folder and file go to the user of the run, who as owner could follow the chmod advice;
         // the file itself is no obstacle.
         chown(dir.Path().c_str(), OtherUser, OtherUser);
         chown((dir / "a.txt").c_str(), OtherUser, OtherUser);
         // Comes after the file is written, since 0555 lets the folder be listed and entered but
         // lets its owner add or remove nothing.
         chmod(dir.Path().c_str(), 0555);
         return dir.Path();
       },
       {"foo", "bar", "a.txt"}, 1, AccessError,
       "orvandl: @: dossier sans droit d'\xC3\xA9" "criture - chmod u+w @\n",
       "orvandl: @: folder without write permission - chmod u+w @\n", {}, true},
  };
}

// Runs each row once per language and expects the same exit code and output both times; only
// standard error may differ. The whole of standard error is compared, so a second detail line
// would fail the row as surely as a missing one.
TEST(EndToEnd, EachErrorIsFollowedByOneDetailLineInTheUsersLanguage) {
  for (const Case& row : Cases()) {
    SCOPED_TRACE(row.name);
    if (row.asAnotherUser && !CanRunAsAnotherUser()) continue;
    for (const bool french : {true, false}) {
      SCOPED_TRACE(french ? "French" : "English");
      // A new folder for each language, so that nothing the first run left behind can affect the
      // second.
      ScratchDir dir;
      const fs::path folder = row.setup(dir);
      RunOptions options;
      options.Environment = Plus(french ? French : English, row.environment);
      options.User = row.asAnotherUser ? OtherUser : 0;
      const RunResult run = RunOrvandlWith(folder, row.arguments, options);
      EXPECT_EQ(row.exitCode, run.ExitCode);
      EXPECT_EQ(row.output, run.Output);
      EXPECT_EQ(WithFolder(french ? row.french : row.english, folder), run.Errors);
    }
  }
}

// Nests folders until the program refuses one, then checks the detail line of that first refusal.
// The scratch folder's own DOS length is not known here, so the reported length is checked against
// a range instead of one number.
TEST(EndToEnd, ADeepWorkingFolderNamesItselfAndTheLengthOfItsDosPath) {
  ScratchDir dir;
  fs::path folder = dir.Path();
  // One level of 8 characters adds 9 to the DOS path: deeper until the program refuses it.
  for (int depth = 0; depth < 40; ++depth) {
    folder /= "abcdefgh";
    fs::create_directory(folder);
    // Write takes a name relative to the scratch folder, so the folder's path and the separator
    // after it are cut off, leaving for example "abcdefgh/a.txt" at the first level.
    dir.Write((folder / "a.txt").string().substr(dir.Path().string().size() + 1), "x\r\n");
    const RunResult run = RunOrvandl(folder, {"foo", "bar"}, French);
    // The files hold only "x", so a run that accepts the folder finds nothing. Any other output is
    // taken as the refusal and must pass the checks below.
    if (run.Output == Banner + NotFound) continue;
    EXPECT_EQ(1, run.ExitCode);
    EXPECT_EQ(BadName, run.Output);
    std::smatch found;
    const std::regex line("orvandl: (.*): le chemin DOS du dossier courant fait ([0-9]+) caract\xC3\xA8res, plus de 129\n");
    // The match must cover all of standard error, which rules out extra lines. The groups in found
    // point into run.Errors, so run has to outlive them.
    ASSERT_TRUE(std::regex_match(run.Errors, found, line)) << run.Errors;
    EXPECT_EQ(folder.string(), found[1].str());
    const int length = std::stoi(found[2].str());
    // With steps of 9, the first length over the limit lies between 130 and 138. A larger one
    // would mean that a shorter path had already been over the limit and was accepted.
    EXPECT_GT(length, 129);
    EXPECT_LE(length - 9, 129);  // one level less was still within the limit
    const RunResult english = RunOrvandl(folder, {"foo", "bar"}, English);
    EXPECT_EQ(BadName, english.Output);
    EXPECT_EQ("orvandl: " + folder.string() + ": the current folder's DOS path is " + found[2].str() +
                  " characters long, over 129\n",
              english.Errors);
    return;
  }
  // Reached only if all 40 levels were accepted, though they alone add 360 characters, far over
  // 129.
  ADD_FAILURE() << "the program took a working folder of every depth";
}

TEST(EndToEnd, DoubleDashNamesListsTheFolderAsTheProgramSeesIt) {
  ScratchDir dir;
  // A.TXT and a.txt are two files only where the file system tells case apart. They compete for
  // one DOS name: A.TXT keeps it and a.txt is listed as A~1.TXT.
  for (const char* name : {"A.TXT", "a.txt", "my-long-notes.txt", "readme.txt", ".profile", "\xE2\x82\xAC.txt",
                           "caf\xC3\xA9.txt", "Makefile"})
    dir.Write(name, "x\r\n");
  fs::create_directory(dir / "docs");
  fs::create_directory(dir / ".config");
  fs::create_symlink("a.txt", dir / "link.txt");
  // The DOS name comes first, then the host name, which is left out when both are the same, as for
  // A.TXT. The "@" marks the link and the dot entries and is replaced by each language's word. In
  // the last line the backslashes are doubled because the program prints the bytes of the euro
  // sign, which code page 850 lacks, as visible escapes.
  const std::string expected =
      "A.TXT\r\n"
      "MAKEFILE      Makefile\r\n"
      "CAF\x82.TXT      caf\x82.txt\r\n"
      "DOCS          docs  <REP>\r\n"
      "LINK.TXT      link.txt  @\r\n"
      "README.TXT    readme.txt\r\n"
      "CONFIG~1      .config  <REP>  @\r\n"
      "PROFIL~1      .profile  @\r\n"
      "A~1.TXT       a.txt\r\n"
      "MY-LON~1.TXT  my-long-notes.txt\r\n"
      "_~1.TXT       \\xE2\\x82\\xAC.txt\r\n";
  const RunResult french = RunOrvandl(dir.Path(), {"--names"}, French);
  EXPECT_EQ(0, french.ExitCode);
  // The word is given in code page 850, like the rest of standard output.
  EXPECT_EQ(WithFolder(expected, "cach\x82"), french.Output);
  EXPECT_EQ("", french.Errors);
  // Only the word for hidden entries changes with the language; <REP> stays the same in English.
  EXPECT_EQ(WithFolder(expected, "hidden"), RunOrvandl(dir.Path(), {"--names"}, English).Output);
  // Followed by another word, it is a text to look for.
  EXPECT_EQ(Banner + NotFound, RunOrvandl(dir.Path(), {"--names", "x"}, French).Output);
}

TEST(EndToEnd, DoubleDashHelpMentionsTheHostsOwnWordsOnStandardError) {
  ScratchDir dir;
  const RunResult help = RunOrvandl(dir.Path(), {"--help"}, English);
  EXPECT_EQ(0, help.ExitCode);
  // Comparing with a /? run, rather than with a copy of the help text, keeps the two forms equal
  // whatever that text says.
  EXPECT_EQ(RunOrvandl(dir.Path(), {"/?"}, English).Output, help.Output);
  EXPECT_EQ("orvandl: also: orvandl --version (the banner alone), orvandl --names (the current folder as orvandl sees "
            "it: DOS names, host names)\n"
            "orvandl: to look first: ORVANDL_PREVIEW=1 orvandl ... shows every change and changes nothing\n",
            help.Errors);
  // The extra lines belong to --help alone; /? must leave standard error empty.
  EXPECT_EQ("", RunOrvandl(dir.Path(), {"/?"}, English).Errors);
}

}  // namespace
}  // namespace orvandl
