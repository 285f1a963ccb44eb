/*
 * Runs the find bar's searches on a worker thread while the grid stays live. Start gathers the
 * options and the current cell, keeps the last TPLIXFind while the options and encoding stay the
 * same, and starts a thread that calls Next; the thread sets Hit_ or Error_ and then Done_. A 30
 * ms timer polls the progress fraction and Done_, and Finish joins the thread, shows a note and
 * hands a hit to OnHit. Stop asks the search to end and finishes at once; SetDocument,
 * SetViewOrder, Close and the destructor call it first.
 */
#include "dataview/PLIXFindBar.h"

#include <QHBoxLayout>
#include <QKeyEvent>

#include "shell/QOVForm.h"

TPLIXFindBar::TPLIXFindBar(QWidget* parent) : QWidget(parent) {
  setObjectName("FindBar");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(6, 3, 6, 3);
  layout->setSpacing(6);
  FindLabel = new QLabel(this);
  FindLabel->setObjectName("FindLabel");
  layout->addWidget(FindLabel);
  TextEdit = new QLineEdit(this);
  TextEdit->setObjectName("FindTextEdit");
  TextEdit->setClearButtonEnabled(true);
  TextEdit->setMinimumWidth(160);
  FindLabel->setBuddy(TextEdit);
  layout->addWidget(TextEdit, 1);
  InLabel = new QLabel(this);
  InLabel->setObjectName("InLabel");
  layout->addWidget(InLabel);
  InCombo = new QComboBox(this);
  InCombo->setObjectName("InCombo");
  // Index 0 searches all variables, 1 only the current cell's variable; SetTexts names both.
  InCombo->addItem(QString());
  InCombo->addItem(QString());
  InLabel->setBuddy(InCombo);
  layout->addWidget(InCombo);
  WholeCellBox = new QCheckBox(this);
  WholeCellBox->setObjectName("WholeCellBox");
  layout->addWidget(WholeCellBox);
  MatchCaseBox = new QCheckBox(this);
  MatchCaseBox->setObjectName("MatchCaseBox");
  layout->addWidget(MatchCaseBox);
  // What the user sees is what they type: the grid's own text by default
  // (formats, dates, labels when shown); unchecked, numbers by their plain value.
  ShownTextBox = new QCheckBox(this);
  ShownTextBox->setObjectName("ShownTextBox");
  ShownTextBox->setChecked(true);
  layout->addWidget(ShownTextBox);
  PreviousButton = new QToolButton(this);
  PreviousButton->setObjectName("PreviousButton");
  PreviousButton->setArrowType(Qt::UpArrow);
  layout->addWidget(PreviousButton);
  NextButton = new QToolButton(this);
  NextButton->setObjectName("NextButton");
  NextButton->setArrowType(Qt::DownArrow);
  layout->addWidget(NextButton);
  Progress = new QProgressBar(this);
  Progress->setObjectName("FindProgress");
  // 0 to 1000, so the search's fraction shows in tenths of a percent.
  Progress->setRange(0, 1000);
  Progress->setTextVisible(false);
  Progress->setMaximumWidth(120);
  Progress->hide();
  layout->addWidget(Progress);
  NoteLabel = new QLabel(this);
  NoteLabel->setObjectName("NoteLabel");
  NoteLabel->setMinimumWidth(80);
  layout->addWidget(NoteLabel);
  CloseButton = new QToolButton(this);
  CloseButton->setObjectName("CloseButton");
  CloseButton->setText(QStringLiteral("✕"));
  CloseButton->setAutoRaise(true);
  layout->addWidget(CloseButton);

  connect(TextEdit, &QLineEdit::returnPressed, this, [this] { FindNext(); });
  connect(NextButton, &QToolButton::clicked, this, [this] { FindNext(); });
  connect(PreviousButton, &QToolButton::clicked, this, [this] { FindPrevious(); });
  connect(CloseButton, &QToolButton::clicked, this, [this] { Close(); });
  // A new text or option makes the last note stale.
  connect(TextEdit, &QLineEdit::textChanged, this, [this] { ShowNote(TNote::None); });
  Timer_ = new QTimer(this);
  // Done_ is checked every 30 ms on the main thread; the worker never touches the widgets.
  Timer_->setInterval(30);
  connect(Timer_, &QTimer::timeout, this, [this] { Poll(); });
  // Hidden until Open, or until a search starts.
  hide();
  SetTexts();
}

// A std::thread still joinable at destruction ends the program, so a running search is stopped and
// joined first.
TPLIXFindBar::~TPLIXFindBar() { Stop(); }

void TPLIXFindBar::SetTexts() {
  FindLabel->setText(QText("<PLK>&Znajdź:<ENU>&Find:"));
  InLabel->setText(QText("<PLK>&W:<ENU>&In:"));
  InCombo->setItemText(0, QText("<PLK>wszystkich zmiennych<ENU>all variables"));
  InCombo->setItemText(1, QText("<PLK>tej zmiennej<ENU>this variable"));
  WholeCellBox->setText(QText("<PLK>&Cała komórka<ENU>&Whole cell"));
  MatchCaseBox->setText(QText("<PLK>&Wielkość liter<ENU>Match &case"));
  ShownTextBox->setText(QText("<PLK>Widoczny &tekst<ENU>Shown &text"));
  ShownTextBox->setToolTip(QText(
      "<PLK>Zaznaczone: tekst taki, jak w siatce (formaty liczb, daty, etykiety wartości, gdy są pokazane). "
      "Niezaznaczone: wartości (liczby jako zwykłe cyfry, np. 1234.5 zamiast 1 234,50)."
      "<ENU>Checked: the text as the grid shows it (number formats, dates, value labels when they are shown). "
      "Unchecked: the values (numbers as plain digits, such as 1234.5 for 1,234.50)."));
  PreviousButton->setToolTip(QText("<PLK>Znajdź poprzedni (Shift+F3)<ENU>Find previous (Shift+F3)"));
  NextButton->setToolTip(QText("<PLK>Znajdź następny (Enter, F3)<ENU>Find next (Enter, F3)"));
  CloseButton->setToolTip(QText("<PLK>Zamknij (Esc)<ENU>Close (Esc)"));
  TextEdit->setPlaceholderText(QText("<PLK>tekst do znalezienia<ENU>text to find"));
  // Shows the current note again in the new language.
  ShowNote(Note_);
}

void TPLIXFindBar::SetDocument(TPLIXData* document) {
  // The worker uses Find_, built on the old document, so the search stops before Find_ is dropped
  // and the pointer changes.
  Stop();
  Find_.reset();
  Document_ = document;
  ShowNote(TNote::None);
}

void TPLIXFindBar::SetViewOrder(const TPLIXCaseOrder* order) {
  Stop();
  Find_.reset();
  // Find_ holds the old order, so it is dropped and the next search builds a new one.
  Order_ = order;
  ShowNote(TNote::None);
}

void TPLIXFindBar::Open() {
  show();
  TextEdit->setFocus(Qt::ShortcutFocusReason);
  TextEdit->selectAll();
}

void TPLIXFindBar::Close() {
  Stop();
  hide();
  ShowNote(TNote::None);
  // Hands the focus back to the widget the bar sits in.
  if (parentWidget()) parentWidget()->setFocus();
}

void TPLIXFindBar::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    Close();
    return;
  }
  if (event->key() == Qt::Key_F3) {
    if (event->modifiers() & Qt::ShiftModifier) FindPrevious();
    else FindNext();
    return;
  }
  // Shift+Enter searches backward; plain Enter in the text box goes through returnPressed instead.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && (event->modifiers() & Qt::ShiftModifier)) {
    FindPrevious();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool TPLIXFindBar::FindNext() { return Start(false); }
bool TPLIXFindBar::FindPrevious() { return Start(true); }

TPLIXFindOptions TPLIXFindBar::Options() const {
  TPLIXFindOptions o;
  o.Text = FromQString(TextEdit->text());
  o.WholeCell = WholeCellBox->isChecked();
  o.MatchCase = MatchCaseBox->isChecked();
  o.ShownText = ShownTextBox->isChecked();
  // Labels count only when the shown text is searched and the grid shows labels; without a
  // LabelsShown callback there are none.
  o.Labels = o.ShownText && LabelsShown && LabelsShown();
  return o;
}

bool TPLIXFindBar::Start(bool backward) {
  // A second search never starts while one is running.
  if (Running() || !Document_) return false;
  if (!isVisible()) Open();
  TPLIXFindOptions options = Options();
  // An empty text is searched only when Whole cell is checked; otherwise nothing starts.
  if (options.Text.empty() && !options.WholeCell) return false;
  // Without a CurrentCell callback the search starts from row 0 with no variable.
  const auto [row, variable] = CurrentCell ? CurrentCell() : std::pair<std::int64_t, int>(0, -1);
  // "This variable" applies only when there is a current variable; otherwise all variables are
  // searched.
  if (InCombo->currentIndex() == 1 && variable >= 0) options.Variable = variable;
  const TQOVSPSSVarList& dict = Document_->Dictionary();
  // The last search object is kept when every option and the dictionary's encoding match, so its
  // state carries over to this search; any difference builds a new one.
  const bool same = Find_ && options.Text == FindOptions_.Text && options.Variable == FindOptions_.Variable &&
                    options.WholeCell == FindOptions_.WholeCell && options.MatchCase == FindOptions_.MatchCase &&
                    options.ShownText == FindOptions_.ShownText && options.Labels == FindOptions_.Labels &&
                    dict.Encoding == FindEncoding_;
  if (!same) {
    Find_ = std::make_unique<TPLIXFind>(dict, Document_->Source(), options);
    Find_->Indexed = Document_->Reader();
    Find_->Order = Order_;
    FindOptions_ = options;
    FindEncoding_ = dict.Encoding;
  }
  // Set anew for each search; Poll reads the fraction on the main thread.
  Find_->OnProgress = [this](double f) { Fraction_.store(f, std::memory_order_relaxed); };
  Backward_ = backward;
  Done_.store(false);
  Fraction_.store(0);
  Error_ = nullptr;
  Hit_ = {};
  ShowNote(TNote::Searching);
  TPLIXFind* find = Find_.get();
  // A negative row starts at row 0 with no variable.
  const std::int64_t from = std::max<std::int64_t>(row, 0);
  const int at = row < 0 ? -1 : variable;
  // The thread holds the raw search pointer, so Find_ must live until Finish joins; each reset or
  // replacement of Find_ happens only after Stop or Finish, or while no thread runs.
  Worker_ = std::thread([this, find, from, at, backward] {
    try {
      Hit_ = find->Next(from, at, backward);
    } catch (...) {
      Error_ = std::current_exception();
    }
    // The release store makes Hit_ and Error_, written before it, visible to Poll's acquire load.
    Done_.store(true, std::memory_order_release);
  });
  Timer_->start();
  return true;
}

void TPLIXFindBar::Poll() {
  // A search that ends at once shows no progress bar at all.
  if (!Progress->isVisible() && Running()) Progress->show();
  // A fraction of 0.25, for example, sets 250 of 1000.
  Progress->setValue(static_cast<int>(Fraction_.load(std::memory_order_relaxed) * 1000));
  if (Done_.load(std::memory_order_acquire)) Finish();
}

void TPLIXFindBar::Stop() {
  // With no thread there is nothing to stop.
  if (!Worker_.joinable()) return;
  // Asks the worker to end early; Finish then blocks on the join until it does, and still shows a
  // hit if the search had found one already.
  if (Find_) Find_->Stop();
  Finish();
}

void TPLIXFindBar::Finish() {
  Timer_->stop();
  // Joined before Hit_ and Error_ are read, as the thread wrote them.
  if (Worker_.joinable()) Worker_.join();
  Progress->hide();
  if (Error_) {
    // A stopped search leaves its object stopped: the next one starts afresh.
    Find_.reset();
    try {
      // exchange clears Error_, so the error is reported once.
      std::rethrow_exception(std::exchange(Error_, nullptr));
    } catch (const EKUVStopped&) {
      ShowNote(TNote::Stopped);
    } catch (const std::exception& e) {
      // The message is kept because SetTexts shows the note again later.
      ErrorText_ = e.what();
      ShowNote(TNote::Error);
    }
    return;
  }
  if (!Hit_.Found) {
    ShowNote(TNote::NotFound);
    return;
  }
  // A hit past the end, or past the start when searching backward, says so; the row given to OnHit
  // is the view's row.
  ShowNote(Hit_.Wrapped ? TNote::Wrapped : TNote::None);
  if (OnHit) OnHit(Hit_.Row, Hit_.Variable);
}

void TPLIXFindBar::ShowNote(TNote note) {
  // Kept so SetTexts can show the same note in another language.
  Note_ = note;
  QString text;
  switch (note) {
    case TNote::None: break;
    case TNote::Searching: text = QText("<PLK>Szukanie...<ENU>Searching..."); break;
    case TNote::Wrapped:
      // Backward_ is the direction of the search that wrapped.
      text = Backward_ ? QText("<PLK>Szukanie przeszło na koniec<ENU>Search wrapped to the bottom")
                       : QText("<PLK>Szukanie wróciło na początek<ENU>Search wrapped to the top");
      break;
    case TNote::NotFound: text = QText("<PLK>Nie znaleziono<ENU>Not found"); break;
    case TNote::Stopped: text = QText("<PLK>Przerwano<ENU>Stopped"); break;
    case TNote::Error: text = QString::fromStdString(ErrorText_); break;
  }
  NoteLabel->setText(text);
  // Not found in red, as editors show it.
  NoteLabel->setStyleSheet(note == TNote::NotFound || note == TNote::Error ? "QLabel { color: #b00000; }" : QString());
}
