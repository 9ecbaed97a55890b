// What a search run needs of its window, and nothing more. The desktop
// window, the command line and the tests each implement it; the run is the
// same code behind all three.
#pragma once

#include <string>

namespace quorvel {

// Texts are UTF-8. Every call is made from the thread that called
// PerformRun, also when the search runs on further threads; other code
// runs only inside ProcessPendingEvents.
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
  // Zerlegungen" checked), as of the moment of the call.
  virtual bool StrictOnly() = 0;
  // Carries out everything the user did since the last call, then returns
  // without waiting; a stop request made there shows up in Stopped().
  virtual void ProcessPendingEvents() = 0;
  virtual bool Stopped() = 0;
  virtual void SetStopped(bool Value) = 0;
};

} // namespace quorvel
