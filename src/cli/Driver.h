// The program's whole flow, from the armed trap to the end.
#pragma once

#include "CommandLine.h"
#include "DosServices.h"
#include "Int16.h"
#include "Text.h"

namespace orvandl {

// What the run knows, from start to end.
struct RunState {
  ArgWordsType ArgWords;
  // The same words as the user typed them, when the command line came as UTF-8.
  ArgWordsType Utf8Words;
  bool Utf8CommandLine = false;
  Text DirPrefix;
  Text CurrentFile;
  Int16 ChangeCount;
  bool AnyChange = false;

  Text& SearchText() { return ArgWords[0]; }
  Text& ReplaceText() { return ArgWords[1]; }
  Text& FileSpec() { return ArgWords[2]; }
};

// Runs the program on the services and ends the process; never returns.
[[noreturn]] void RunProgram(DosServices& dos);

}  // namespace orvandl
