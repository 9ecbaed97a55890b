// The window's controls as stored, its activation and close handling, the
// start/stop toggle, and the operations a run reaches the window through.
#include "TForm1.h"

#include "Controls.h"
#include "ErrorBox.h"
#include "ResultList.h"

#include "quorvel/AvailableCores.h"
#include "quorvel/Error.h"
#include "quorvel/search/RunWindow.h"
#include "quorvel/search/SearchRun.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QScreen>
#include <QScrollArea>

#include <algorithm>

namespace quorvel {

namespace {

// The stored outer bounds of the window, frame and title bar included.
constexpr int FormLeft = 192;
constexpr int FormTop = 122;
constexpr int FormWidth = 378;
constexpr int FormHeight = 500;
// What the progress and time texts leave free before Button1.
constexpr int TextGap = 4;
// Letters narrowed to less than this share of their width get hard to tell
// apart; a text that needs more is made smaller as well.
constexpr int NarrowestStretch = 60;

// Verdana as stored; DejaVu Sans is metrically close and ships with every
// Linux desktop, where Verdana usually is absent. 13 pixels at 96 dpi,
// scaled with the screen's density like any other font size.
QFont FormFont() {
  QFont Font;
  Font.setFamilies({QStringLiteral("Verdana"), QStringLiteral("DejaVu Sans")});
  Font.setStyleHint(QFont::SansSerif);
  const QScreen* Screen = QGuiApplication::primaryScreen();
  const qreal Dpi = Screen != nullptr ? Screen->logicalDotsPerInchY() : 96.0;
  Font.setPixelSize(std::max(1, qRound(13.0 * Dpi / 96.0)));
  return Font;
}

// The icon theme's, where the package has installed it; otherwise the
// sizes compiled in (ui/CMakeLists.txt), so that a run from the build tree
// shows it too. They are PNG, which Qt reads without a plug-in.
QIcon ProgramIcon() {
  QIcon Drawn;
  const QDir Sizes(QStringLiteral(":/icons"));
  for (const QString& Size : Sizes.entryList(QDir::Dirs))
    Drawn.addFile(Sizes.filePath(Size + QStringLiteral("/quorvel.png")));
  return QIcon::fromTheme(QStringLiteral("quorvel"), Drawn);
}

// Labels size themselves to their text, one line of the font high.
void FitToText(QLabel* Label) {
  Label->resize(Label->sizeHint().width(), Label->fontMetrics().height());
}

// The progress and time texts have the room up to Right, where Button1
// begins. A text too wide for it in the form's font (in a run for 2000 the
// millions examined grow to 12 digits) is drawn narrower, and only when
// that is not enough also smaller, until it fits: it is read whole instead
// of hiding behind the button. Narrowing keeps the digits as tall as the
// other texts, which reads better than a smaller size. A text that fits
// keeps the form's font, and the label stays one line of it high.
void FitToRoom(QLabel* Label, int Right) {
  const int Room = Right - Label->x();
  QFont Font = Label->parentWidget()->font();
  Label->setFont(Font);
  for (int Width = Label->sizeHint().width(); Width > Room; Width = Label->sizeHint().width()) {
    const int Stretch = Font.stretch() == QFont::AnyStretch ? 100 : Font.stretch();
    if (Stretch > NarrowestStretch)
      Font.setStretch(std::clamp(Stretch * Room / Width, NarrowestStretch, Stretch - 1));
    else if (Font.pixelSize() > 1)
      Font.setPixelSize(std::clamp(Font.pixelSize() * Room / Width, 1, Font.pixelSize() - 1));
    else
      break;
    Label->setFont(Font);
  }
  Label->resize(Label->sizeHint().width(), QFontMetrics(Label->parentWidget()->font()).height());
}

// The stored widths fit the captions in Verdana; a wider fallback font or
// a larger check mark in the style widens the control rather than clip it.
void WidenToCaption(QWidget* Control) {
  if (Control->width() < Control->sizeHint().width())
    Control->resize(Control->sizeHint().width(), Control->height());
}

QLabel* MakeLabel(const char* Name, const char* Text, QWidget* Parent) {
  auto* Label = new QLabel(QString::fromUtf8(Text), Parent);
  Label->setObjectName(QString::fromUtf8(Name));
  Label->setTextFormat(Qt::PlainText);
  return Label;
}

} // namespace

// The window operations of a run, each on the one control it names.
class TForm1::RunView final : public RunWindow {
public:
  explicit RunView(TForm1& Owner) : Form(Owner), StrictAtPass(Owner.CheckBox1->isChecked()) {}

  void SetButtonCaption(const std::string& Caption) override {
    Form.Button1->setText(QString::fromStdString(Caption));
  }
  std::string InputText() override { return Form.Edit1->text().toStdString(); }
  void SetInputText(const std::string& Text) override {
    Form.Edit1->setText(QString::fromStdString(Text));
  }
  void ClearList() override { Form.ListBox1->clear(); }
  void AppendLine(const std::string& Line) override { InsertLine(Form.ListBox1->count(), Line); }
  void InsertLine(int Position, const std::string& Line) override {
    const int Before = Form.ListBox1->count();
    if (Position < 0 || Position > Before)
      throw Error("Unable to insert a line");
    Form.ListBox1->insertItem(Position, QString::fromStdString(Line));
    if (Form.ListBox1->count() != Before + 1)
      throw Error("Unable to insert a line");
  }
  void SetProgressText(const std::string& Text) override { SetLabelText(Form.Label2, Text); }
  void SetTimeText(const std::string& Text) override { SetLabelText(Form.Label3, Text); }
  bool StrictOnly() override { return StrictAtPass; }
  void ProcessPendingEvents() override {
    List().LayOutAddedLines();
    QCoreApplication::processEvents();
    StrictAtPass = Form.CheckBox1->isChecked();
  }
  // A click on Button1 here sets Stopped, which the run reads at its next
  // pass; the box is read for the run at the next pass too.
  void AnswerBetweenPasses() override {
    List().LayOutAddedLines();
    QCoreApplication::processEvents();
  }
  bool Stopped() override { return Form.Stopped; }
  void SetStopped(bool Value) override { Form.Stopped = Value; }

private:
  ResultList& List() { return static_cast<ResultList&>(*Form.ListBox1); }
  void SetLabelText(QLabel* Label, const std::string& Text) {
    Label->setText(QString::fromStdString(Text));
    FitToRoom(Label, Form.Button1->x() - Form.Scaled(TextGap));
  }

  TForm1& Form;
  // The box as the last pass left it: a change made between passes applies
  // from the next pass on, as it would have had it waited for that pass.
  bool StrictAtPass;
};

TForm1::~TForm1() = default;

std::unique_ptr<RunWindow> TForm1::RunOperations() {
  return std::make_unique<RunView>(*this);
}

void TForm1::SetRunSettings(const RunSettings& NewSettings) {
  SetRunSettings(NewSettings, {});
}

void TForm1::SetRunSettings(const RunSettings& NewSettings, const detail::SearchKnobs& NewKnobs) {
  *Settings = NewSettings;
  *Knobs = NewKnobs;
}

TForm1::TForm1(QWidget* Parent)
    : QMainWindow(Parent), Settings(std::make_unique<RunSettings>()),
      Knobs(std::make_unique<detail::SearchKnobs>()) {
  Settings->Threads = AvailableCores();
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Quorvel"));
  setWindowIcon(ProgramIcon());
  // A sizeable frame, but no maximise button.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  setFont(FormFont());
  LineHeight = QFontMetrics(font()).height();
  QPalette White = palette();
  White.setColor(QPalette::Window, Qt::white);
  setPalette(White);

  BuildControls();
  move(Scaled(FormLeft), Scaled(FormTop));
  resize(Scaled(FormWidth), Scaled(FormHeight));

  connect(Button1, &QPushButton::clicked, this, &TForm1::DispatchClick);
}

// The controls sit at fixed positions on a canvas of the size they span.
// The canvas scrolls when the window is smaller than that and stays at the
// top left when it is larger, so resizing never moves or stretches them.
void TForm1::BuildControls() {
  Scroller = new QScrollArea(this);
  Scroller->setFrameShape(QFrame::NoFrame);
  Scroller->setFocusPolicy(Qt::NoFocus);
  Scroller->setWidgetResizable(false);
  Scroller->viewport()->setBackgroundRole(QPalette::Window);
  setCentralWidget(Scroller);
  // Parented at once, so that the labels measure their text in the form's
  // font when they size themselves.
  auto* Canvas = new QWidget(Scroller->viewport());

  Label1 = MakeLabel("Label1", "Zahl ", Canvas);
  Label1->move(Scaled(24), Scaled(20));
  Label2 = MakeLabel("Label2", "Partition", Canvas);
  Label2->move(Scaled(152), Scaled(12));
  Label3 = MakeLabel("Label3", "Zeit", Canvas);
  Label3->move(Scaled(152), Scaled(30));
  for (QLabel* Label : {Label1, Label2, Label3})
    FitToText(Label);

  Button1 = new PushButton(QStringLiteral("Berechnung"), Canvas);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setGeometry(Scaled(240), Scaled(16), Scaled(105), Scaled(25));
  Button1->setAutoDefault(false);
  Button1->setDefault(false);
  WidenToCaption(Button1);

  ListBox1 = new ResultList(Canvas);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  ListBox1->setGeometry(Scaled(16), Scaled(56), Scaled(329), Scaled(377));
  ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
  ListBox1->setSortingEnabled(false);

  Edit1 = new AutoSelectEdit(QStringLiteral("80"), Canvas);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setGeometry(Scaled(64), Scaled(16), Scaled(65), Scaled(24));

  CheckBox1 = new QCheckBox(QStringLiteral("nur strenge Zerlegungen"), Canvas);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  CheckBox1->setGeometry(Scaled(16), Scaled(440), Scaled(185), Scaled(17));
  CheckBox1->setTristate(false);
  CheckBox1->setChecked(true);
  WidenToCaption(CheckBox1);

  const QRect Extent = Canvas->childrenRect();
  Canvas->setFixedSize(Extent.right() + 1, Extent.bottom() + 1);

  Scroller->setWidget(Canvas);

  setTabOrder(Button1, ListBox1);
  setTabOrder(ListBox1, Edit1);
  setTabOrder(Edit1, CheckBox1);
  // Takes effect when the window is first activated.
  Button1->setFocus();
}

// The stored geometry holds for a font whose line measures 16 pixels.
int TForm1::Scaled(int StoredPixels) const {
  return (StoredPixels * LineHeight + 8) / 16;
}

// Qt sizes a window by its client area, but the stored size is the outer
// one. The frame is known only once the window manager has framed the
// window, so this waits for the first activation. A size or state asked
// for at start-up (-qwindowgeometry, maximised) is left alone.
void TForm1::FitOuterSize() {
  const QSize Outer(Scaled(FormWidth), Scaled(FormHeight));
  if (windowState() != Qt::WindowNoState || size() != Outer)
    return;
  const QSize Frame = frameGeometry().size() - geometry().size();
  if (Frame.width() > 0 || Frame.height() > 0)
    resize(Outer - Frame);
}

void TForm1::changeEvent(QEvent* Event) {
  QMainWindow::changeEvent(Event);
  // Qt reports every activation, also after another program or an error box
  // had the focus; the form itself is activated only the first time.
  if (Event->type() == QEvent::ActivationChange && isActiveWindow() && !Activated) {
    Activated = true;
    FitOuterSize();
    FormActivate();
  }
}

void TForm1::FormActivate() {
  Stopped = true;
}

void TForm1::Button1Click() {
  if (!Stopped) {
    Stopped = true;
    return;
  }
  // Stopped during a run: a stop was requested earlier in this same pass
  // over pending events. A run started here would nest inside the ending one.
  if (Running)
    return;

  Running = true;
  RunView View(*this);
  RunSettings ForThisRun = *Settings;
  ForThisRun.DecimalSeparator = QLocale::system().decimalPoint().toStdString();
  try {
    PerformRun(View, ForThisRun, *Knobs);
  } catch (...) {
    // The run ended early, past its own end sequence. Leaving the window
    // idle means the next click starts a run instead of stopping none.
    Button1->setText(QString::fromUtf8(StartCaption));
    Running = false;
    Stopped = true;
    throw;
  }
  Running = false;
  Stopped = true;
}

void TForm1::DispatchClick() {
  // Clicking a window activates it, so no click can find the form still
  // unactivated; without a window manager, though, no activation is ever
  // reported, and the first click would only leave the created state.
  if (!Activated) {
    Activated = true;
    FormActivate();
  }
  DispatchShowingErrors(this, [this] { Button1Click(); });
  // A close asked for during the run was held back until the run has ended.
  if (CloseRequested && !Running) {
    CloseRequested = false;
    close();
  }
}

// While a run executes, closing only takes note: the window stays shown and
// answers at every pass, and it closes once the run's click has returned.
// When idle it closes at once, and with it the program.
void TForm1::closeEvent(QCloseEvent* Event) {
  if (Running) {
    CloseRequested = true;
    Event->ignore();
    return;
  }
  QMainWindow::closeEvent(Event);
}

} // namespace quorvel
