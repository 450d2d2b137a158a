// The command tail has no quotes, so what the shell's quoting kept together must be refused here.
#include "HostArguments.h"

namespace orvandl {

std::string ArgumentRefusal(const std::vector<std::string>& arguments) {
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    const char* problem = nullptr;
    if (argument.empty())
      problem = " vide";
    else if (argument.find_first_of(" \t") != std::string::npos)
      problem = " avec espace ou tabulation";
    if (problem)
      return "Erreur: argument " + std::to_string(index + 1) + problem +
             " - la ligne de commande n'a pas de guillemets";
  }
  return "";
}

std::string IgnoredArgumentsWarning(const std::vector<std::string>& arguments) {
  if (arguments.size() <= 3) return "";
  // Most often a pattern that the shell expanded into several names.
  return "Attention: argument 4 (" + arguments[3] +
         ") et suivants ignor\x82s - le shell d\x82veloppe un motif sans guillemets: orvandl foo bar \"*.ini\"";
}

}  // namespace orvandl
