// The run's window on a terminal: the list kept in memory for standard
// output, progress and time written to a stream as they change, and Ctrl-C
// or SIGTERM in place of the stop button.
#pragma once

#include "quorvel/RunWindow.h"

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

namespace quorvel::cli {

class ConsoleWindow final : public RunWindow {
public:
  // Input: the input field's text. StrictOnly: the check box's state.
  // Progress: where each progress step is written; InPlace rewrites one line
  // with "\r" and clear-to-end, for a terminal, instead of one line a step.
  // StopRequest: raised asynchronously (by a signal handler) to ask for the
  // stop; it is looked at only when the run processes pending events.
  ConsoleWindow(std::string Input, bool StrictOnly, std::FILE* Progress, bool InPlace,
                const volatile std::sig_atomic_t* StopRequest);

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
  bool Stopped() override;
  void SetStopped(bool Value) override;

  const std::vector<std::string>& Lines() const { return ListLines; }
  // Ends a line left open by in-place progress, so that what follows (an
  // error message, the shell's prompt) starts on a line of its own.
  void EndProgressLine();

private:
  std::string InputField;
  bool StrictOnlyChecked;
  std::FILE* ProgressOut;
  bool ProgressInPlace;
  const volatile std::sig_atomic_t* StopRequested;
  std::vector<std::string> ListLines;
  std::string ProgressText;
  bool ProgressLineOpen = false;
  // Idle, as the window is once shown: the caller may start a run at once.
  bool StoppedFlag = true;
};

} // namespace quorvel::cli
