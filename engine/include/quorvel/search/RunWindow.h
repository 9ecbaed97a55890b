// What a search run needs of its window, and nothing more. The desktop
// window, the command line and the tests each implement it; the run is the
// same code behind all three.
#pragma once

#include <string>

namespace quorvel {

// Texts are UTF-8. Every call is made from the thread that called
// PerformRun, also when the search runs on further threads; other code
// runs only inside ProcessPendingEvents and AnswerBetweenPasses.
class RunWindow {
public:
  virtual ~RunWindow() = default;

  virtual void SetButtonCaption(const std::string& Caption) = 0;
  virtual std::string InputText() = 0;
  virtual void SetInputText(const std::string& Text) = 0;
  virtual void ClearList() = 0;
  // Both raise Error("Unable to insert a line") when the list refuses one.
  virtual void AppendLine(const std::string& Line) = 0;
  virtual void InsertLine(int Position, const std::string& Line) = 0;
  virtual void SetProgressText(const std::string& Text) = 0;
  virtual void SetTimeText(const std::string& Text) = 0;
  // Whether only strict decompositions are listed ("nur strenge
  // Zerlegungen" checked), as of the last pass over pending events (or of
  // the run's start before its first pass).
  virtual bool StrictOnly() = 0;
  // A pass: carries out everything the user did since the last call, then
  // returns without waiting; a stop request made there shows up in
  // Stopped().
  virtual void ProcessPendingEvents() = 0;
  // Between passes, at least every few tens of milliseconds while a run
  // lasts: lets the window repaint and carry out what the user did, as a
  // pass does, and returns without waiting. The run reads none of it until
  // its next pass: a stop or a change of the check box made here takes
  // effect there, exactly as if it had been made in that pass, so what a
  // run writes is the same as without these calls.
  virtual void AnswerBetweenPasses() = 0;
  virtual bool Stopped() = 0;
  virtual void SetStopped(bool Value) = 0;
};

} // namespace quorvel
