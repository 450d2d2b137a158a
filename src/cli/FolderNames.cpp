// The names go to standard output in the console's encoding: a host name is shown in CP850, each
// byte it cannot show there as \xHH.
#include "FolderNames.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Cp850.h"
#include "DiskErrors.h"
#include "HostLines.h"
#include "NumberedError.h"
#include "QualifyPath.h"

namespace orvandl {

void ShowNames(Trap& trap, DosServices& dos) {
  trap.BreakCheck();
  const QualifiedName here = QualifyPath(dos, "");
  std::vector<NameView> names;
  const DosStatus listed = dos.ListNames(here.QualifiedPath.Str(), names);
  RaiseOnDeviceFailure(listed);
  if (!listed.Ok()) RaiseError(76);
  const char* skipped = dos.UserLanguage() == HostLanguage::French ? "cach\x82" : "hidden";
  for (const NameView& entry : names) {
    trap.BreakCheck();
    std::vector<std::string> rest;
    if (Cp850ToUtf8(entry.DosName) != entry.HostName) rest.push_back(ShownText(entry.HostName, TextOutput::Cp850));
    if (entry.Folder) rest.emplace_back("<REP>");
    if (entry.Skipped) rest.emplace_back(skipped);
    // An 8.3 name holds at most 12 characters: the rest stands in a column after them.
    std::string line = entry.DosName;
    if (!rest.empty()) line.resize(std::max<std::size_t>(line.size(), 12), ' ');
    for (const std::string& word : rest) line += "  " + word;
    PrintLine(dos, Text(line));
  }
  trap.BreakCheck();
  trap.EndProgram(ExitStatus::Done);
}

}  // namespace orvandl
