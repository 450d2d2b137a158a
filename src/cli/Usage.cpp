// The fifteen lines of the help screen.
#include "Usage.h"

namespace orvandl {

// Builds the banner and prints the screens that end a run. Each screen goes out through PrintLine
// with a break check before every step, and then the trap ends the program. Control never returns
// to the caller.
Text Banner() { return Text("Orvandel 1.01 - (c) 2026 les d\x82veloppeurs d'ORVANDL, licence MIT"); }

void ShowUsage(Trap& trap, DosServices& dos, const Text& message, const std::function<void()>& hostLines) {
  trap.BreakCheck();
  if (!message.Empty()) {
    trap.BreakCheck();
    PrintLine(dos, message);
    trap.BreakCheck();
    trap.Explain(hostLines);
    trap.BreakCheck();
    trap.EndProgram(ExitStatus::Refused);
  }
  // A literal is split where a c follows \x82: a hex escape takes in every hex digit after it, so
  // \x82c would be read as one number too large for a char.
  const Text lines[] = {
      Banner(),
      "",
      "Informations:",
      "  Tel et FAX             aucun",
      "  E-Mail                 aucune",
      "  Site Web               voir le fichier README",
      "",
      "ORVANDL <Chaine \x85 rechercher> <Remplacer par> [R\x82pertoire]",
      "Options:",
      "  <Chaine \x85 rechercher>: Chaine \x85 rechercher.",
      "  <Remplacer par>      : Chaine qui remplacera la chaine \x85 rechercher.",
      "  [R\x82pertoire]         : Sp\x82" "cification des fichiers (Exemple: C:\\JEUX\\*.INI).",
      "",
      "ORVANDL Remplace une chaine par une autre dans les fichiers sp\x82" "cifi\x82s.",
      "ATTENTION: Tous ce qui est remplac\x82 est mis en majuscule.",
  };
  for (const Text& line : lines) {
    trap.BreakCheck();
    PrintLine(dos, line);
  }
  trap.BreakCheck();
  // Also reached with an empty hostLines, as for a plain /?.
  trap.Explain(hostLines);
  trap.BreakCheck();
  trap.EndProgram(ExitStatus::Done);
}

void ShowVersion(Trap& trap, DosServices& dos) {
  trap.BreakCheck();
  PrintLine(dos, Banner());
  trap.BreakCheck();
  trap.EndProgram(ExitStatus::Done);
}

}  // namespace orvandl
