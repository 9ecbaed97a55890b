// ConsoleWindow: the window operations of a run, for quorvel-cli.
#include "ConsoleWindow.h"

#include "quorvel/Error.h"

#include <cerrno>
#include <new>
#include <utility>

namespace quorvel::cli {

namespace {

constexpr const char* RefusedLine = "Unable to insert a line";

} // namespace

ConsoleWindow::ConsoleWindow(ConsoleSetup TheSetup) : Setup(std::move(TheSetup)) {}

// There is no button to label; a signal is the stop button whatever it says.
void ConsoleWindow::SetButtonCaption(const std::string&) {}

std::string ConsoleWindow::InputText() {
  return Setup.Input;
}

void ConsoleWindow::SetInputText(const std::string& Text) {
  Setup.Input = Text;
}

void ConsoleWindow::ClearList() {
  Heading.clear();
  Body.clear();
  BodyLines = 0;
}

// The only way the list can refuse a line here is running out of memory;
// the user sees that as the list's own message. Streamed parts are not
// kept at all; once their output has failed, nothing more is written.
void ConsoleWindow::AppendLine(const std::string& Line) {
  if (Setup.PartsOut != nullptr) {
    if (PartsError != 0)
      return;
    const std::string Parts = PartsOfLine(Line) + '\n';
    if (std::fputs(Parts.c_str(), Setup.PartsOut) == EOF)
      PartsError = errno != 0 ? errno : EIO;
    return;
  }
  try {
    Body += Line;
    Body += '\n';
    ++BodyLines;
  } catch (const std::bad_alloc&) {
    throw Error(RefusedLine);
  }
}

// The run inserts only at the top, into the heading; a position further
// down splits the body there.
void ConsoleWindow::InsertLine(int Position, const std::string& Line) {
  if (Setup.PartsOut != nullptr)
    return;
  if (Position < 0 || static_cast<std::size_t>(Position) > Heading.size() + BodyLines)
    throw Error(RefusedLine);
  try {
    while (static_cast<std::size_t>(Position) > Heading.size()) {
      const std::size_t End = Body.find('\n');
      Heading.push_back(Body.substr(0, End));
      Body.erase(0, End + 1);
      --BodyLines;
    }
    Heading.insert(Heading.begin() + Position, Line);
  } catch (const std::bad_alloc&) {
    throw Error(RefusedLine);
  }
}

void ConsoleWindow::SetProgressText(const std::string& Text) {
  ProgressText = Text;
}

// The run sets the time text right after the progress text, at every
// progress step and at its end, so this is the one place where a step is
// complete and is written, with both texts, exactly once.
void ConsoleWindow::SetTimeText(const std::string& Text) {
  if (Setup.Progress == nullptr)
    return;
  const std::string Line = "\r" + ProgressText + "  " + Text + "\x1b[K";
  ProgressLineOpen = true;
  std::fputs(Line.c_str(), Setup.Progress);
  std::fflush(Setup.Progress);
}

bool ConsoleWindow::StrictOnly() {
  return Setup.StrictOnly;
}

// A stop request by signal is the click on "Abbruch" that waited for this
// pass; output that can no longer be written ends the run the same way.
void ConsoleWindow::ProcessPendingEvents() {
  if ((Setup.StopRequest != nullptr && *Setup.StopRequest != 0) || PartsError != 0)
    SetStopped(true);
}

// Between passes the streamed parts reach a pipe's reader, rather than
// only once the stream's buffer is full; a write that fails stops the run
// at its next pass.
void ConsoleWindow::AnswerBetweenPasses() {
  if (Setup.PartsOut != nullptr && PartsError == 0 && std::fflush(Setup.PartsOut) == EOF)
    PartsError = errno != 0 ? errno : EIO;
}

bool ConsoleWindow::Stopped() {
  return StoppedFlag;
}

void ConsoleWindow::SetStopped(bool Value) {
  StoppedFlag = Value;
}

bool ConsoleWindow::WriteList(std::FILE* Out) const {
  for (const std::string& Line : Heading)
    if (std::fputs(Line.c_str(), Out) == EOF || std::fputc('\n', Out) == EOF)
      return false;
  return Body.empty() || std::fwrite(Body.data(), 1, Body.size(), Out) == Body.size();
}

void ConsoleWindow::EndProgressLine() {
  if (!ProgressLineOpen)
    return;
  std::fputs("\n", Setup.Progress);
  std::fflush(Setup.Progress);
  ProgressLineOpen = false;
}

std::string PartsOfLine(const std::string& Line) {
  std::string Parts;
  std::size_t At = 0;
  for (;;) {
    const std::size_t Begin = Line.find_first_of("0123456789", At);
    if (Begin == std::string::npos)
      return Parts;
    const std::size_t End = Line.find_first_not_of("0123456789", Begin);
    if (End == std::string::npos || Line[End] != ',')
      return Parts; // the digits of no part end without their comma
    if (!Parts.empty())
      Parts += ' ';
    Parts.append(Line, Begin, End - Begin);
    At = End;
  }
}

} // namespace quorvel::cli
