// ConsoleWindow: the window operations of a run, for quorvel-cli.
#include "ConsoleWindow.h"

#include "quorvel/Error.h"

#include <new>
#include <utility>

namespace quorvel::cli {

namespace {

constexpr const char* RefusedLine = "Unable to insert a line";

} // namespace

ConsoleWindow::ConsoleWindow(std::string Input, bool StrictOnly, std::FILE* Progress, bool InPlace,
                             const volatile std::sig_atomic_t* StopRequest)
    : InputField(std::move(Input)), StrictOnlyChecked(StrictOnly), ProgressOut(Progress),
      ProgressInPlace(InPlace), StopRequested(StopRequest) {}

// There is no button to label; a signal is the stop button whatever it says.
void ConsoleWindow::SetButtonCaption(const std::string&) {}

std::string ConsoleWindow::InputText() {
  return InputField;
}

void ConsoleWindow::SetInputText(const std::string& Text) {
  InputField = Text;
}

void ConsoleWindow::ClearList() {
  ListLines.clear();
}

// The only way the list can refuse a line here is running out of memory;
// the user sees that as the list's own message.
void ConsoleWindow::AppendLine(const std::string& Line) {
  try {
    ListLines.push_back(Line);
  } catch (const std::bad_alloc&) {
    throw Error(RefusedLine);
  }
}

void ConsoleWindow::InsertLine(int Position, const std::string& Line) {
  if (Position < 0 || static_cast<std::size_t>(Position) > ListLines.size())
    throw Error(RefusedLine);
  try {
    ListLines.insert(ListLines.begin() + Position, Line);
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
  std::string Line = ProgressText + "  " + Text;
  if (ProgressInPlace) {
    Line = "\r" + Line + "\x1b[K";
    ProgressLineOpen = true;
  } else {
    Line += '\n';
  }
  std::fputs(Line.c_str(), ProgressOut);
  std::fflush(ProgressOut);
}

bool ConsoleWindow::StrictOnly() {
  return StrictOnlyChecked;
}

// A stop request by signal is the click on "Abbruch" that waited for this
// pass.
void ConsoleWindow::ProcessPendingEvents() {
  if (StopRequested != nullptr && *StopRequested != 0)
    SetStopped(true);
}

bool ConsoleWindow::Stopped() {
  return StoppedFlag;
}

void ConsoleWindow::SetStopped(bool Value) {
  StoppedFlag = Value;
}

void ConsoleWindow::EndProgressLine() {
  if (!ProgressLineOpen)
    return;
  std::fputs("\n", ProgressOut);
  std::fflush(ProgressOut);
  ProgressLineOpen = false;
}

} // namespace quorvel::cli
