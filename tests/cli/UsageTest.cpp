/*
 * Checks what ShowUsage prints and how it ends the program: the full help screen with exit code 0
 * for an empty message, or the message alone with 1. Shown catches the ProcessEnded it throws and
 * returns it, while the text is read from the SimulatedDos.
 */
#include "Usage.h"

#include <gtest/gtest.h>

#include "SimulatedDos.h"

namespace orvandl {
namespace {

// The bytes are CP850. Some literals are split after \x82 because a following c would be read as
// part of the escape.
const char* const HelpScreen =
    "Orvandel 1.01 - (c) 2026 les d\x82veloppeurs d'ORVANDL, licence MIT\r\n"
    "\r\n"
    "Informations:\r\n"
    "  Tel et FAX             aucun\r\n"
    "  E-Mail                 aucune\r\n"
    "  Site Web               voir le fichier README\r\n"
    "\r\n"
    "ORVANDL <Chaine \x85 rechercher> <Remplacer par> [R\x82pertoire]\r\n"
    "Options:\r\n"
    "  <Chaine \x85 rechercher>: Chaine \x85 rechercher.\r\n"
    "  <Remplacer par>      : Chaine qui remplacera la chaine \x85 rechercher.\r\n"
    "  [R\x82pertoire]         : Sp\x82" "cification des fichiers (Exemple: C:\\JEUX\\*.INI).\r\n"
    "\r\n"
    "ORVANDL Remplace une chaine par une autre dans les fichiers sp\x82" "cifi\x82s.\r\n"
    "ATTENTION: Tous ce qui est remplac\x82 est mis en majuscule.\r\n";

ProcessEnded Shown(SimulatedDos& dos, const Text& message) {
  Trap trap(dos);
  int closes = 0;
  // The handler counts its calls; it must have run exactly once by the time the process ends.
  trap.ArmErrorTrap([&] { ++closes; });
  try {
    ShowUsage(trap, dos, message);
  } catch (const ProcessEnded& end) {
    EXPECT_EQ(1, closes);
    return end;
  }
  ADD_FAILURE() << "ShowUsage returned";
  return {};
}

TEST(ShowUsage, PrintsTheFifteenLinesOfTheHelpScreenAndExitsWithZero) {
  SimulatedDos dos;
  EXPECT_EQ(0, Shown(dos, "").ExitCode);
  EXPECT_EQ(HelpScreen, dos.ConsoleOutput());
}

TEST(ShowUsage, PrintsAMessageAloneWithItsTrailingBlankAndExitsWithOne) {
  SimulatedDos dos;
  EXPECT_EQ(1, Shown(dos, "Erreur: chemin introuvable - ").ExitCode);
  EXPECT_EQ("Erreur: chemin introuvable - \r\n", dos.ConsoleOutput());
}

TEST(ShowUsage, TheValuesOfTheInformationLinesStartInColumn26) {
  SimulatedDos dos;
  Shown(dos, "");
  const std::string& out = dos.ConsoleOutput();
  for (const char* value : {"aucun\r\n", "aucune\r\n", "voir le fichier README\r\n"}) {
    const std::size_t at = out.find(std::string("  ") + value);
    ASSERT_NE(std::string::npos, at);
    // Adding 2 skips the blanks searched for with the value. The distance from the line's start
    // counts from zero, so 25 is column 26.
    EXPECT_EQ(25u, at + 2 - (out.rfind("\n", at) + 1)) << value;
  }
}

}  // namespace
}  // namespace orvandl
