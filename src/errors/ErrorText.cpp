// The message table, as exact code page 850 bytes.
#include "ErrorText.h"

namespace orvandl {
namespace {

struct Message {
  std::int16_t Number;
  std::string_view Bytes;
};

constexpr Message Messages[] = {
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
};

}  // namespace

std::string_view ErrorTextBytes(std::int16_t number) {
  for (const Message& message : Messages)
    if (message.Number == number) return message.Bytes;
  return "Erreur non imprimable";
}

Text ErrorText(std::int16_t number) {
  if (number < 0) RaiseError(5);
  return Text(ErrorTextBytes(number));
}

}  // namespace orvandl
