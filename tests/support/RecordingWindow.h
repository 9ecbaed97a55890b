// A window for tests: records what a run writes, and lets a test act at a
// chosen progress step the way a user's click would.
#pragma once

#include "quorvel/search/RunWindow.h"

#include <functional>
#include <string>
#include <vector>

namespace quorvel::testing {

class RecordingWindow : public RunWindow {
public:
  std::string Caption = "Berechnung";
  std::string Input = "80";
  std::vector<std::string> Lines;
  std::string Progress = "Partition";
  std::string Time = "Zeit";
  bool Strict = true;
  bool StopFlag = true;
  // Every progress text, in order, and the captions set.
  std::vector<std::string> ProgressTexts;
  std::vector<std::string> Captions;
  int PassCount = 0;
  // Runs in the N-th pass over pending events (counting from 1), as a
  // user's action would.
  std::function<void(RecordingWindow&, int)> DuringPass;
  // The calls between passes, and what runs in the N-th of them.
  int AnswerCount = 0;
  std::function<void(RecordingWindow&, int)> DuringAnswer;

  void SetButtonCaption(const std::string& Text) override {
    Caption = Text;
    Captions.push_back(Text);
  }
  std::string InputText() override { return Input; }
  void SetInputText(const std::string& Text) override { Input = Text; }
  void ClearList() override { Lines.clear(); }
  void AppendLine(const std::string& Line) override { Lines.push_back(Line); }
  void InsertLine(int Position, const std::string& Line) override {
    Lines.insert(Lines.begin() + Position, Line);
  }
  void SetProgressText(const std::string& Text) override {
    Progress = Text;
    ProgressTexts.push_back(Text);
  }
  void SetTimeText(const std::string& Text) override { Time = Text; }
  bool StrictOnly() override { return Strict; }
  void ProcessPendingEvents() override {
    ++PassCount;
    if (DuringPass)
      DuringPass(*this, PassCount);
  }
  void AnswerBetweenPasses() override {
    ++AnswerCount;
    if (DuringAnswer)
      DuringAnswer(*this, AnswerCount);
  }
  bool Stopped() override { return StopFlag; }
  void SetStopped(bool Value) override { StopFlag = Value; }
};

} // namespace quorvel::testing
