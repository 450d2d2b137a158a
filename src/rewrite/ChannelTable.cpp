// The line reader and writer: channels, their block buffers, and the errors of every access.
#include "ChannelTable.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "ByteScan.h"
#include "DiskErrors.h"
#include "NumberedError.h"
#include "QualifyPath.h"

namespace orvandl {

namespace {

constexpr std::uint16_t DosBlockSize = 512;
constexpr std::uint16_t LargestBlockSize = 32768;
constexpr std::size_t LongestLine = Text::MaxLength - 1;

constexpr std::uint8_t Nul = 0x00;
constexpr std::uint8_t Lf = 0x0A;
constexpr std::uint8_t Cr = 0x0D;
constexpr std::uint8_t EndOfText = 0x1A;

// A refused read or write, once device failures have been raised.
[[noreturn]] void RaiseRefusedTransfer(const DosStatus& status) { RaiseError(AccessDeniedNumber(status)); }

// The checks both opens make of a qualified name before they look at the other channels.
void CheckForOpen(const QualifiedName& qualified, int channel) {
  if (qualified.HasWildcard) RaiseError(64);
  if (channel < 1 || channel > 255) RaiseError(52);
}

// The same, with the qualification first, in their order.
QualifiedName QualifyForOpen(DosServices& dos, const Text& name, int channel) {
  if (name.Empty()) RaiseError(52);
  QualifiedName qualified = QualifyPath(dos, name);
  CheckForOpen(qualified, channel);
  return qualified;
}

// An open refused, once device failures have been raised: otherwise is the number of a refusal
// with no number of its own, 53 for reading, 67 for writing.
[[noreturn]] void RaiseRefusedOpen(const DosStatus& status, std::int16_t otherwise) {
  switch (status.Code) {
    case DosCode::PathNotFound: RaiseError(76);
    case DosCode::TooManyOpenFiles: RaiseError(67);
    case DosCode::AccessDenied: RaiseError(AccessDeniedNumber(status));
    default: RaiseError(otherwise);
  }
}

void StoreInLine(Text& line, const std::uint8_t* bytes, std::size_t count) {
  line.Append(std::string_view(reinterpret_cast<const char*>(bytes), count));
}

}  // namespace

struct ChannelTable::Channel {
  Mode Direction = Mode::Input;
  DosHandle Handle = 0;
  // The file's qualified path, for the same-file rule.
  Text Name;
  std::unique_ptr<std::uint8_t[]> Buffer;
  std::uint16_t Fill = 0;
  // Input: the next byte to deliver; output: the number of bytes waiting.
  std::uint16_t Position = 0;
  bool DataMayRemain = false;
  bool TruncatePending = false;
  // Input: the rules by which lines end.
  LineEnds Rules = LineEnds::Dos;
  // Input: the line being read has just stored an LF, so a CR is an ordinary byte.
  bool AfterLf = false;
  // Input: ReadLinePiece gave a piece of a line, and more pieces of it follow.
  bool MorePieces = false;
  // Input: the line read last ended at its terminator, and how.
  bool Terminated = false;
  LineEnd LastEnd = LineEnd::None;
  // Input: what ReadOnForForm took, and its first bytes.
  std::uint64_t TakenForForm = 0;
  std::string FirstTakenForForm;
  // Input: the host has said that the file ends.
  bool PhysicalEnd = false;
  // Input: where the plain lines that PlainLines last found in the buffer end, so that taking
  // them a few at a time does not look at the rest again; 0 once the buffer is refilled. And
  // whether a byte of 80h or more is among them.
  std::uint16_t PlainEnd = 0;
  bool PlainHigh = false;
  // Input: the places of the pair that PlainLines last looked for in those lines, as positions
  // from PlacesFrom; known only while PlacesKnown.
  PairPlaces Places;
  PairSpec PlacesPair;
  std::uint16_t PlacesFrom = 0;
  bool PlacesKnown = false;
  // Input: the form that the bytes taken so far show.
  FormFacts Form;
};

// The answer of one write: a refusal, a device failure, or fewer bytes taken than asked (Short).
struct ChannelTable::WriteResult {
  DosStatus Status;
  bool Short = false;
  bool Failed() const { return !Status.Ok() || Short; }
};

ChannelTable::ChannelTable(DosServices& dos)
    : Dos(dos), BlockSize(std::clamp(dos.ChannelBlockSize(), DosBlockSize, LargestBlockSize)) {}

// The program ends through CloseAll; a table dropped with channels still open (a test, or a raise
// that bypassed the end) must not keep host handles, and a destructor may not raise.
ChannelTable::~ChannelTable() {
  for (int number = 1; number <= HighestOpen; ++number)
    if (Channels[number]) Dos.Close(Channels[number]->Handle);
}

void ChannelTable::OpenInput(const Text& name, int channel, LineEnds ends) {
  OpenInput(QualifyForOpen(Dos, name, channel), channel, ends);
}

void ChannelTable::OpenOutput(const Text& name, int channel) { OpenOutput(QualifyForOpen(Dos, name, channel), channel); }

void ChannelTable::OpenInput(const QualifiedName& name, int channel, LineEnds ends) {
  CheckForOpen(name, channel);
  QualifiedName qualified = name;
  if (Channels[channel]) RaiseError(55);
  // One file may be read on several channels, never while it is being written.
  for (int number = 1; number <= HighestOpen; ++number) {
    const auto& other = Channels[number];
    if (other && other->Direction == Mode::Output && other->Name == qualified.QualifiedPath) RaiseError(55);
  }

  DosHandle handle = 0;
  const DosStatus status = Dos.Open(qualified.QualifiedPath.Str(), OpenAccess::Read, handle);
  RaiseOnDeviceFailure(status);
  if (!status.Ok()) RaiseRefusedOpen(status, 53);
  AddChannel(channel, Mode::Input, handle, std::move(qualified.QualifiedPath));
  Channels[channel]->Rules = ends;
}

void ChannelTable::OpenOutput(const QualifiedName& name, int channel) {
  CheckForOpen(name, channel);
  QualifiedName qualified = name;
  if (Channels[channel]) RaiseError(55);
  if (IsOpenOn(qualified.QualifiedPath)) RaiseError(55);

  const std::string& path = qualified.QualifiedPath.Str();
  DosHandle handle = 0;
  const DosStatus opened = Dos.Open(path, OpenAccess::Write, handle);
  RaiseOnDeviceFailure(opened);
  if (opened.Code == DosCode::FileNotFound) {
    const DosStatus created = Dos.Create(path, handle);
    RaiseOnDeviceFailure(created);
    if (!created.Ok()) {
      if (created.Code == DosCode::AccessDenied) RaiseError(created.Reason == DosReason::CannotMakeEntry ? 67 : 75);
      RaiseError(created.Code == DosCode::FileNotFound ? 53 : 67);
    }
  } else if (!opened.Ok()) {
    RaiseRefusedOpen(opened, 67);
  }
  AddChannel(channel, Mode::Output, handle, std::move(qualified.QualifiedPath));
}

void ChannelTable::ReopenInput(const QualifiedName& name, int channel, LineEnds ends) {
  Channel& open = InputChannel(channel);
  bool same = false;
  const DosStatus status = Dos.Reread(open.Handle, name.QualifiedPath.Str(), same);
  RaiseOnDeviceFailure(status);
  if (!status.Ok() || !same || open.Name != name.QualifiedPath) {
    const DosHandle handle = open.Handle;
    Channels[channel].reset();
    RaiseOnDeviceFailure(Dos.Close(handle));
    return OpenInput(name, channel, ends);
  }
  // As a channel just opened, on the same handle and buffer.
  open.Fill = 0;
  open.Position = 0;
  open.DataMayRemain = true;
  open.Rules = ends;
  open.AfterLf = false;
  open.MorePieces = false;
  open.Terminated = false;
  open.PhysicalEnd = false;
  open.PlainEnd = 0;
  open.PlacesKnown = false;
  open.Form = FormFacts();
}

void ChannelTable::CheckOutput(const Text& name, int channel) {
  const QualifiedName qualified = QualifyForOpen(Dos, name, channel);
  if (Channels[channel]) RaiseError(55);
  if (IsOpenOn(qualified.QualifiedPath)) RaiseError(55);
  const DosStatus checked = Dos.CheckCreate(qualified.QualifiedPath.Str());
  RaiseOnDeviceFailure(checked);
  if (!checked.Ok()) RaiseRefusedOpen(checked, 67);
}

void ChannelTable::AddChannel(int channel, Mode mode, DosHandle handle, Text name) {
  try {
    auto added = std::make_unique<Channel>();
    // Room past the block, so that a scan of the last line in it may read sixteen bytes at a time.
    added->Buffer = std::make_unique_for_overwrite<std::uint8_t[]>(BlockSize + PlainLineSlack);
    std::memset(added->Buffer.get() + BlockSize, 0, PlainLineSlack);
    Channels[channel] = std::move(added);
    HighestOpen = std::max(HighestOpen, channel);
  } catch (const std::bad_alloc&) {
    // The handle would otherwise stay open with no channel to close it.
    RaiseOnDeviceFailure(Dos.Close(handle));
    RaiseError(7);
  }
  Channel& added = *Channels[channel];
  added.Direction = mode;
  added.Handle = handle;
  added.Name = std::move(name);
  added.DataMayRemain = mode == Mode::Input;
  added.TruncatePending = mode == Mode::Output;
}

ChannelTable::Channel& ChannelTable::OpenChannel(int channel) {
  if (channel < 1 || channel > 255 || !Channels[channel]) RaiseError(52);
  return *Channels[channel];
}

ChannelTable::Channel& ChannelTable::InputChannel(int channel) {
  Channel& open = OpenChannel(channel);
  if (open.Direction == Mode::Output) RaiseError(54);
  return open;
}

// The next block into the buffer, after the break check; 0 at the end of the file.
std::uint16_t ChannelTable::ReadBlock(Channel& channel) {
  if (BlockCheck) BlockCheck();
  std::uint16_t transferred = 0;
  const DosStatus status = Dos.Read(channel.Handle, channel.Buffer.get(), BlockSize, transferred);
  RaiseOnDeviceFailure(status);
  if (!status.Ok()) RaiseRefusedTransfer(status);
  if (transferred == 0) {
    channel.PhysicalEnd = true;
    return 0;
  }
  channel.Fill = transferred;
  channel.Position = 0;
  channel.PlainEnd = 0;
  channel.PlacesKnown = false;
  return transferred;
}

bool ChannelTable::ByteAvailable(Channel& channel) {
  if (!channel.DataMayRemain) return false;
  if (channel.Position == channel.Fill && ReadBlock(channel) == 0) {
    channel.DataMayRemain = false;
    return false;
  }
  // The 1Ah stays unread in the buffer, and the end holds for good.
  if (channel.Buffer[channel.Position] == EndOfText) {
    channel.DataMayRemain = false;
    return false;
  }
  return true;
}

bool ChannelTable::AtEnd(int channel) {
  Channel& open = OpenChannel(channel);
  if (open.Direction == Mode::Output) RaiseError(54);
  return !ByteAvailable(open);
}

// An output channel never has data remaining, so reading one meets the end at once (62).
void ChannelTable::ReadLine(int channel, Text& line) {
  Channel& open = OpenChannel(channel);
  if (!ByteAvailable(open)) RaiseError(62);
  line.Clear();
  open.AfterLf = false;
  open.MorePieces = false;
  open.Terminated = false;
  if (!TakeLine(open, line)) RaiseError(5);
}

bool ChannelTable::ReadLinePiece(int channel, Text& piece) {
  Channel& open = OpenChannel(channel);
  if (!open.MorePieces) {
    if (!ByteAvailable(open)) RaiseError(62);
    open.AfterLf = false;
    open.Terminated = false;
  }
  piece.Clear();
  open.MorePieces = !TakeLine(open, piece);
  return open.MorePieces;
}

// Takes the bytes of a line into line until the line ends (true), or until a byte that it must
// store finds the line full (false); that byte stays in the buffer. Every byte taken is told to
// the form's facts.
bool ChannelTable::TakeLine(Channel& open, Text& line) {
  const bool unixLines = open.Rules != LineEnds::Dos;
  // Each turn takes either a run of bytes that need no decision, in one append, or one byte that needs one.
  while (ByteAvailable(open)) {
    const std::uint8_t* buffer = open.Buffer.get();
    const std::uint8_t byte = buffer[open.Position];
    const std::size_t room = LongestLine - line.Length();
    if (!open.AfterLf) {
      bool high = false;
      const std::size_t run = FindLineByte(buffer + open.Position, open.Fill - open.Position, high);
      if (run > 0) {
        const std::size_t taken = std::min(run, room);
        StoreInLine(line, buffer + open.Position, taken);
        open.Form.AddPlain(buffer + open.Position, taken, high);
        open.Position = static_cast<std::uint16_t>(open.Position + taken);
        if (taken < run) return false;
        continue;
      }
    }
    if (byte == Nul) {
      ++open.Position;
      open.Form.AddLineByte(byte);
      open.AfterLf = false;
    } else if (unixLines && byte == Lf) {
      ++open.Position;
      open.Form.AddLineByte(byte);
      open.Terminated = true;
      open.LastEnd = LineEnd::Lf;
      return true;
    } else if (unixLines || byte == Lf || open.AfterLf) {
      // Right after an LF of DOS lines, and anywhere in Unix lines, a CR is an ordinary byte.
      if (room == 0) return false;
      ++open.Position;
      StoreInLine(line, &byte, 1);
      if (byte == Lf || byte == Cr) open.Form.AddLineByte(byte);
      else open.Form.AddPlain(&byte, 1, byte >= 0x80);
      open.AfterLf = byte == Lf;
    } else {
      EndLineAtCr(open);
      return true;
    }
  }
  open.LastEnd = LineEnd::None;
  return true;
}

// A CR ends the line and takes an LF that follows it along.
void ChannelTable::EndLineAtCr(Channel& open) {
  ++open.Position;
  open.Form.AddLineByte(Cr);
  open.LastEnd = LineEnd::Cr;
  if (ByteAvailable(open) && open.Buffer[open.Position] == Lf) {
    ++open.Position;
    open.Form.AddLineByte(Lf);
    open.LastEnd = LineEnd::CrLf;
  }
  open.Terminated = true;
}

bool ChannelTable::LineTerminated(int channel) { return InputChannel(channel).Terminated; }

LineEnd ChannelTable::LastLineEnd(int channel) { return InputChannel(channel).LastEnd; }

std::string_view ChannelTable::PlainLines(int channel) {
  Channel& open = OpenChannel(channel);
  if (open.MorePieces || !open.DataMayRemain) return {};
  const std::uint8_t* next = open.Buffer.get() + open.Position;
  if (open.PlainEnd <= open.Position) {
    const std::size_t left = open.Fill - open.Position;
    bool high = false;
    const std::size_t length =
        open.Rules == LineEnds::Dos ? PlainLinesLength(next, left, high) : PlainUnixLinesLength(next, left, high);
    KeepPlainLines(open, length, high);
    open.PlacesKnown = false;
  }
  return {reinterpret_cast<const char*>(next), static_cast<std::size_t>(open.PlainEnd - open.Position)};
}

// The lines and the pair's places are found in one pass over the block, once for every take.
std::string_view ChannelTable::PlainLines(int channel, const PairSpec& pair, PairPlaces& places) {
  Channel& open = OpenChannel(channel);
  places.Count = 0;
  places.LookedUpTo = 0;
  if (open.MorePieces || !open.DataMayRemain) return {};
  const std::uint8_t* next = open.Buffer.get() + open.Position;
  if (open.PlainEnd <= open.Position || !open.PlacesKnown || !(open.PlacesPair == pair)) {
    bool high = false;
    const std::size_t length = PlainLinesWithPairs(next, open.Fill - open.Position, open.Rules != LineEnds::Dos, pair,
                                                   open.Places, high);
    KeepPlainLines(open, length, high);
    open.PlacesPair = pair;
    open.PlacesFrom = open.Position;
    open.PlacesKnown = true;
  }
  // What the scan found holds for the lines not taken since.
  const std::size_t taken = open.Position - open.PlacesFrom;
  for (std::size_t place = 0; place < open.Places.Count; ++place)
    if (open.Places.At[place] >= taken)
      places.At[places.Count++] = static_cast<std::uint16_t>(open.Places.At[place] - taken);
  places.LookedUpTo = std::max(open.Places.LookedUpTo, taken) - taken;
  return {reinterpret_cast<const char*>(next), static_cast<std::size_t>(open.PlainEnd - open.Position)};
}

void ChannelTable::KeepPlainLines(Channel& open, std::size_t length, bool high) {
  // A block may hold a whole Unix line one byte longer than a text can: ReadLine raises for it.
  const std::uint8_t* next = open.Buffer.get() + open.Position;
  if (open.Rules != LineEnds::Dos && length > LongestLine &&
      static_cast<const std::uint8_t*>(std::memchr(next, Lf, length)) == next + LongestLine + 1)
    length = 0;
  open.PlainEnd = static_cast<std::uint16_t>(open.Position + length);
  open.PlainHigh = high;
}

void ChannelTable::TakePlainLines(int channel, std::size_t bytes) {
  Channel& open = OpenChannel(channel);
  const std::uint8_t* taken = open.Buffer.get() + open.Position;
  if (open.Rules == LineEnds::Dos) open.Form.AddPlainLines(taken, bytes, open.PlainHigh);
  else open.Form.AddUnixLines(taken, bytes, open.PlainHigh);
  open.Position = static_cast<std::uint16_t>(open.Position + bytes);
}

const FormFacts& ChannelTable::Facts(int channel) { return InputChannel(channel).Form; }

void ChannelTable::ReadOnForForm(int channel) {
  Channel& open = InputChannel(channel);
  open.DataMayRemain = false;
  open.MorePieces = false;
  const auto take = [&](const std::uint8_t* bytes, std::size_t count) {
    open.Form.AddBlock(bytes, count);
    open.TakenForForm += count;
    if (open.FirstTakenForForm.size() < 64)
      open.FirstTakenForForm.append(reinterpret_cast<const char*>(bytes), std::min<std::size_t>(count, 64));
  };
  take(open.Buffer.get() + open.Position, open.Fill - open.Position);
  open.Position = open.Fill;
  while (!open.PhysicalEnd && !open.Form.Binary())
    if (const std::uint16_t read = ReadBlock(open); read > 0) {
      take(open.Buffer.get(), read);
      open.Position = open.Fill;
    }
}

std::uint64_t ChannelTable::BytesAfterText(int channel, std::string& first, std::size_t shown) {
  const Channel& open = InputChannel(channel);
  first = open.FirstTakenForForm.substr(0, shown);
  return open.TakenForForm;
}

void ChannelTable::WriteLine(int channel, const Text& text, Terminator terminator) {
  Channel& open = OpenChannel(channel);
  if (open.Direction == Mode::Input) RaiseError(54);
  Put(channel, open, text.View());
  if (terminator == Terminator::CrLf) Put(channel, open, "\r\n");
  if (terminator == Terminator::Lf) Put(channel, open, "\n");
}

// Each of these lines is shorter than a block, so none would be written directly: putting them
// all at once flushes where putting them one by one would.
void ChannelTable::CopyPlainLines(int channel, std::string_view lines) {
  Channel& open = OpenChannel(channel);
  if (open.Direction == Mode::Input) RaiseError(54);
  Put(channel, open, lines, LongText::Buffered);
}

void ChannelTable::Put(int channel, Channel& open, std::string_view bytes, LongText longText) {
  const auto* next = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t left = bytes.size();
  // Bytes that fit never meet a full buffer, so they need none of the flush rules.
  if (left <= static_cast<std::size_t>(BlockSize - open.Position)) {
    if (left > 0) std::memcpy(open.Buffer.get() + open.Position, next, left);
    open.Position = static_cast<std::uint16_t>(open.Position + left);
    return;
  }
  while (left > 0) {
    if (open.Position == BlockSize) {
      RaiseOnWriteFailure(channel, FlushBuffer(open), OnRefusal::KeepChannel);
      if (left >= BlockSize && longText == LongText::WrittenDirectly) {
        // A long text skips the buffer; a text holds at most 32,767 bytes, so one write takes it.
        RaiseOnWriteFailure(channel, WriteBytes(open.Handle, next, static_cast<std::uint16_t>(left)),
                            OnRefusal::KeepChannel);
        return;
      }
    }
    const std::size_t taken = std::min<std::size_t>(left, BlockSize - open.Position);
    std::memcpy(open.Buffer.get() + open.Position, next, taken);
    open.Position = static_cast<std::uint16_t>(open.Position + taken);
    next += taken;
    left -= taken;
  }
}

ChannelTable::WriteResult ChannelTable::WriteBytes(DosHandle handle, const std::uint8_t* bytes,
                                                   std::uint16_t count) {
  std::uint16_t transferred = 0;
  const DosStatus status = Dos.Write(handle, bytes, count, transferred);
  // A host that holds bytes back reports the full disk it meets later as DiskFull.
  if (status.Device == 0 && status.Code == DosCode::DiskFull) return {DosStatus{}, true};
  return {status, status.Ok() && transferred < count};
}

// The truncation is marked done only once it succeeded, so that a flush tried again after a refusal
// (the end of the program retries it) still empties the file first.
ChannelTable::WriteResult ChannelTable::FlushBuffer(Channel& channel) {
  if (channel.TruncatePending) {
    WriteResult truncated = WriteBytes(channel.Handle, channel.Buffer.get(), 0);
    if (truncated.Failed()) return truncated;
    channel.TruncatePending = false;
  }
  if (channel.Position > 0) {
    WriteResult written = WriteBytes(channel.Handle, channel.Buffer.get(), channel.Position);
    if (written.Failed()) return written;
    channel.Position = 0;
  }
  return {};
}

void ChannelTable::RaiseOnWriteFailure(int channel, const WriteResult& result, OnRefusal onRefusal) {
  if (!result.Failed()) return;
  if (result.Short || onRefusal == OnRefusal::FreeChannel) {
    // The close's own answer is not looked at: the failure already met is what the user must hear of.
    Dos.Close(Channels[channel]->Handle);
    Channels[channel].reset();
  }
  if (result.Short) RaiseError(61);
  RaiseOnDeviceFailure(result.Status);
  RaiseRefusedTransfer(result.Status);
}

// Channels are visited in the order of their numbers; a failure frees the channel it struck, so
// that the end of the program, which closes the rest, does not meet it a second time.
void ChannelTable::CloseAll() {
  for (int number = 1; number <= HighestOpen; ++number) {
    if (!Channels[number]) continue;
    if (Channels[number]->Direction == Mode::Output)
      RaiseOnWriteFailure(number, FlushBuffer(*Channels[number]), OnRefusal::FreeChannel);
    const DosHandle handle = Channels[number]->Handle;
    Channels[number].reset();
    const DosStatus closed = Dos.Close(handle);
    RaiseOnDeviceFailure(closed);
    if (closed.Code == DosCode::DiskFull) RaiseError(61);
  }
  HighestOpen = 0;
}

bool ChannelTable::IsOpenOn(const Text& qualifiedPath) const {
  return std::any_of(Channels.begin() + 1, Channels.begin() + HighestOpen + 1,
                     [&](const auto& channel) { return channel && channel->Name == qualifiedPath; });
}

}  // namespace orvandl
