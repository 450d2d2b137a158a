// The command tail has no quotes, so what the shell's quoting kept together must be refused here.
#include "HostArguments.h"

namespace orvandl {

HostLineText ArgumentRefusal(const std::vector<std::string>& arguments) {
  for (std::size_t index = 0; index < arguments.size(); ++index) {
    const std::string& argument = arguments[index];
    const std::string number = std::to_string(index + 1);
    if (argument.empty())
      return {"argument " + number + " vide - la ligne de commande n'a pas de guillemets",
              "argument " + number + " is empty - the command line has no quotes"};
    if (argument.find_first_of(" \t") != std::string::npos)
      return {"argument " + number + " avec espace ou tabulation - la ligne de commande n'a pas de guillemets",
              "argument " + number + " holds a blank or a tab - the command line has no quotes"};
  }
  return {};
}

HostLineText IgnoredArgumentsWarning(const std::vector<std::string>& arguments) {
  if (arguments.size() <= 3) return {};
  // Most often a pattern that the shell expanded into several names.
  return {"argument 4 (" + arguments[3] +
              ") et suivants ignor\xC3\xA9s - le shell d\xC3\xA9veloppe un motif sans guillemets: orvandl foo bar '*.ini'",
          "argument 4 (" + arguments[3] +
              ") and the ones after it ignored - the shell expands an unquoted pattern: orvandl foo bar '*.ini'"};
}

}  // namespace orvandl
