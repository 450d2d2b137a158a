// The program's lines that tests of every level look for, in the CP850 bytes it writes.
#pragma once

#include <string>

namespace orvandl {

inline const std::string Banner = "Orvandel 1.01 - (c) 2026 les d\x82veloppeurs d'ORVANDL, licence MIT\r\n";
inline const std::string NotFound = "\r\nTexte non trouv\x82.\r\n";
// The start of the line that reports a numbered error.
inline const std::string ErrorLine = "L'erreur suivante c'est produite: ";

}  // namespace orvandl
