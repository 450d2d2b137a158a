// The line rules and the forms of a file taken one byte at a time: what the line reader and the
// form's facts must give however they scan.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvandl {

// The lines of a file's bytes by the DOS rules, without terminators, and without a bound on their
// length.
std::vector<std::string> ReferenceLines(std::string_view bytes);

// The lines as the line writer puts them: each followed by CR LF.
std::string JoinedLines(const std::vector<std::string>& lines);

// The lines of a file of Unix lines, or of one line without an end: its end of text (the bytes
// before the first 1Ah) split at each LF. lastEnded tells whether the last line had its LF.
std::vector<std::string> ReferenceUnixLines(std::string_view bytes, bool& lastEnded);

// Unix lines written back: an LF after each but a last one that had none.
std::string JoinedUnixLines(const std::vector<std::string>& lines, bool lastEnded);

// A file's form: binary (a NUL anywhere, or a byte other than 1Ah after the first 1Ah); else its
// line ends, 'D' when its end of text holds a CR, 'U' when it holds an LF alone, 'N' for neither;
// UTF-8 when the command line came as UTF-8, the end of text is valid UTF-8, and it holds a byte
// of 80h or more or its lines are not DOS lines; mixed for DOS lines with an LF no CR precedes.
struct ReferenceForm {
  bool Binary = false;
  char Ends = 'D';
  bool Utf8 = false;
  bool Mixed = false;
};
ReferenceForm ReferenceFormOf(std::string_view bytes, bool utf8CommandLine);

// Whether the bytes are valid UTF-8, decoded strictly.
bool ValidUtf8(std::string_view bytes);

}  // namespace orvandl
