/*
 * Compares the message for each error number byte by byte with a fixed table, since these messages
 * go to the console as they stand. Numbers from 0 up give a text, with a common one for those that
 * have none of their own. A negative number is itself an error, which RaisedNumber turns into a
 * value to compare.
 */
#include "ErrorText.h"

#include <gtest/gtest.h>

#include "RaisedNumber.h"

namespace orvandl {
namespace {

// Some literals are split after a byte escape because a hex escape takes in every hex digit that
// follows: "\x82" "coul" in one piece would read the c as part of the byte. The closing full stops
// of 14, 58 and 62 belong to the text.
TEST(ErrorText, GivesTheExactBytesOfEveryNumber) {
  const struct { std::int16_t number; const char* text; } rows[] = {
      {5, "Appel de fonction interdit"},
      {6, "D\x82passement de capacit\x82"},
      {7, "M\x82moire insuffisante"},
      {14, "Espace de cha\x8Cne satur\x82."},
      {24, "D\x82lai d'attente du p\x82riph\x82rique \x82" "coul\x82"},
      {25, "D\x82" "faillance du p\x82riph\x82rique"},
      {27, "Papier \x82puis\x82"},
      {52, "Nom ou num\x82ro de fichier incorrect"},
      {53, "Fichier introuvable"},
      {54, "Mode d'acc\x8As au fichier incorrect"},
      {55, "Fichier d\x82j\x85 ouvert"},
      {57, "Erreur d'E/S du p\x82riph\x82rique"},
      {58, "Ce fichier existe d\x82j\x85."},
      {61, "Disque satur\x82"},
      {62, "L'entr\x82" "e d\x82passe la fin de fichier."},
      {64, "Nom de fichier incorrect"},
      {67, "Trop de fichiers"},
      {68, "P\x82riph\x82rique non disponible"},
      {70, "Acc\x8As refus\x82"},
      {71, "Disque non pr\x88t"},
      {72, "Disque d\x82" "fectueux"},
      {74, "Renommer sur disques diff\x82rents"},
      {75, "Erreur de chemin/d'acc\x8As au fichier"},
      {76, "Chemin d'acc\x8As introuvable"},
      {255, "Erreur non imprimable"},
      // Numbers without a text of their own.
      {0, "Erreur non imprimable"},
      {1, "Erreur non imprimable"},
      {8, "Erreur non imprimable"},
      {254, "Erreur non imprimable"},
      {4096, "Erreur non imprimable"},
      {32767, "Erreur non imprimable"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.number);
    EXPECT_EQ(Text(row.text), ErrorText(row.number));
  }
}

// The two ends of the negative range, -1 and -32768.
TEST(ErrorText, RaisesFiveForANegativeNumber) {
  EXPECT_EQ(5, RaisedNumber([] { ErrorText(-1); }));
  EXPECT_EQ(5, RaisedNumber([] { ErrorText(-32768); }));
}

}  // namespace
}  // namespace orvandl
