// The program's one window: the controls as stored, the start/stop toggle
// on Button1, and the window operations that a search run uses.
#pragma once

#include <QMainWindow>

#include <memory>

class QCheckBox;
class QLabel;
class QListWidget;
class QScrollArea;

namespace quorvel {

class AutoSelectEdit;
class PushButton;
class RunWindow;
struct RunSettings;
namespace detail {
struct SearchKnobs;
}

// A click on Button1 while idle performs a whole run inside the click; the
// run lets pending events through at its progress steps, at most once per
// million partitions, and between them every 20 to 30 ms (less often only
// where one such turn takes longer than 20 ms). A click carried out
// there re-enters Button1Click and only requests the stop, which the run
// reads at its next progress step.
class TForm1 : public QMainWindow {
  Q_OBJECT
public:
  explicit TForm1(QWidget* Parent = nullptr);
  ~TForm1() override;

  // How the runs of this window search (the pruned search on every core
  // the process may run on, passes paced by the clock, unless changed
  // here); the decimal separator always comes
  // from the system's locale.
  void SetRunSettings(const RunSettings& Settings);
  // With knobs that only tests turn (see detail::SearchKnobs).
  void SetRunSettings(const RunSettings& Settings, const detail::SearchKnobs& Knobs);

  // The operations this window offers to a run, on its own controls, for
  // whoever drives them without a run (the tests show the widest texts a
  // run for 2000 can write).
  std::unique_ptr<RunWindow> RunOperations();

  PushButton* Button1 = nullptr;
  QListWidget* ListBox1 = nullptr;
  AutoSelectEdit* Edit1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  QCheckBox* CheckBox1 = nullptr;

public slots:
  // Raises quorvel::Error when the run fails; the click dispatch shows it.
  void Button1Click();
  void FormActivate();

protected:
  void changeEvent(QEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

private:
  class RunView;

  void BuildControls();
  int Scaled(int StoredPixels) const;
  void FitOuterSize();
  void DispatchClick();

  // True when no run is active or a stop has been requested.
  bool Stopped = false;
  // Whether a run is executing; together with Stopped it tells the four
  // states apart (created, idle, running, stop requested).
  bool Running = false;
  bool Activated = false;
  bool CloseRequested = false;
  // Measured line height of the form's font; the stored geometry assumes 16.
  int LineHeight = 16;
  QScrollArea* Scroller = nullptr;
  std::unique_ptr<RunSettings> Settings;
  std::unique_ptr<detail::SearchKnobs> Knobs;
};

} // namespace quorvel
