// The run's window on a terminal: the list kept for standard output, or
// each decomposition's parts written there as it is found; progress and
// time redrawn on one line of a terminal as they change; Ctrl-C or SIGTERM
// in place of the stop button.
#pragma once

#include "quorvel/search/RunWindow.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace quorvel::cli {

// What a console window is made of.
struct ConsoleSetup {
  // The input field's text.
  std::string Input;
  // The check box "nur strenge Zerlegungen".
  bool StrictOnly = true;
  // The terminal on which each progress step rewrites one line, with "\r"
  // and clear-to-end; null for no progress.
  std::FILE* Progress = nullptr;
  // Raised asynchronously (by a signal handler) to ask for the stop; it is
  // looked at only when the run processes pending events.
  const volatile std::sig_atomic_t* StopRequest = nullptr;
  // Where each listed decomposition goes at once, as its parts separated
  // by single spaces; when null, the list is kept for WriteList.
  std::FILE* PartsOut = nullptr;
};

class ConsoleWindow final : public RunWindow {
public:
  explicit ConsoleWindow(ConsoleSetup TheSetup);

  void SetButtonCaption(const std::string& Caption) override;
  std::string InputText() override;
  void SetInputText(const std::string& Text) override;
  void ClearList() override;
  void AppendLine(const std::string& Line) override;
  void InsertLine(int Position, const std::string& Line) override;
  void SetProgressText(const std::string& Text) override;
  void SetTimeText(const std::string& Text) override;
  bool StrictOnly() override;
  void ProcessPendingEvents() override;
  void AnswerBetweenPasses() override;
  bool Stopped() override;
  void SetStopped(bool Value) override;

  // Writes the list, one line each; false when Out refuses it.
  bool WriteList(std::FILE* Out) const;
  // The errno of the first write to PartsOut that failed, 0 if none did.
  // A failed write stops the run at its next pass, like a stop request.
  int PartsWriteError() const { return PartsError; }
  // Ends a line left open by in-place progress, so that what follows (an
  // error message, the shell's prompt) starts on a line of its own.
  void EndProgressLine();

private:
  ConsoleSetup Setup;
  // The list: its first lines one by one (the run inserts its summary
  // there), the appended ones in one text, each ending in '\n', which holds
  // millions of lines in little more than their characters.
  std::vector<std::string> Heading;
  std::string Body;
  std::size_t BodyLines = 0;
  std::string ProgressText;
  int PartsError = 0;
  bool ProgressLineOpen = false;
  // Idle, as the window is once shown: the caller may start a run at once.
  bool StoppedFlag = true;
};

// The parts of a result line (" 6, 3, 2,  (streng)" gives "6 3 2").
std::string PartsOfLine(const std::string& Line);

} // namespace quorvel::cli
