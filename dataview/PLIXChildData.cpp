#include "dataview/PLIXChildData.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QHBoxLayout>
#include <QScrollBar>
#include <QVBoxLayout>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QFont>
#include <QHelpEvent>
#include <QThread>
#include <QStyleOption>
#include <QTextDocument>
#include <QToolTip>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <future>

#include "dataview/PLIXAskText.h"
#include "dataview/PLIXCellText.h"
#include "dataview/PLIXFilterDialog.h"
#include "dataview/PLIXFreqWindow.h"
#include "dataview/PLIXSortDialog.h"
#include "dataview/PLIXGotoVariable.h"
#include "export/PLIXExportDialog.h"
#include "foundation/QOVCodePage.h"
#include "foundation/QOVDialogs.h"
#include "foundation/QOVFiles.h"
#include "foundation/QOVKernel.h"
#include "foundation/QOVLang.h"
#include "shell/QOVAppGUI.h"
#include "shell/QOVDialog.h"
#include "shell/QOVStatusbar.h"

bool& DataWindowsShowLabels() {
  static bool show = false;
  return show;
}

TPLIXExportChoices& RememberedExportChoices() {
  static TPLIXExportChoices choices;
  return choices;
}

TPLIXFileEncodings& ChosenFileEncodings() {
  static TPLIXFileEncodings files;
  return files;
}

std::string TPLIXFileEncodings::Find(const std::string& fileName) const {
  for (const auto& [file, encoding] : Files_)
    if (file == fileName) return encoding;
  return std::string();
}

void TPLIXFileEncodings::Set(const std::string& fileName, const std::string& encoding) {
  std::erase_if(Files_, [&fileName](const auto& entry) { return entry.first == fileName; });
  if (encoding.empty()) return;
  Files_.insert(Files_.begin(), {fileName, encoding});
  if (Files_.size() > kMaxFiles) Files_.resize(kMaxFiles);
}

void TPLIXFileEncodings::Load(IQOVRegistry& registry, const std::string& settingsKey) {
  Files_.clear();
  if (!registry.OpenKey(settingsKey, "Encodings", false)) return;
  TQOVKeyCloser closer(registry);
  const int count = std::clamp<int>(registry.ReadInteger("Count", 0), 0, kMaxFiles);
  for (int i = 0; i < count; ++i) {
    std::string file = registry.ReadString("File" + std::to_string(i), "");
    std::string encoding = registry.ReadString("Encoding" + std::to_string(i), "");
    if (!file.empty() && !encoding.empty() && Find(file).empty()) Files_.emplace_back(std::move(file), std::move(encoding));
  }
}

void TPLIXFileEncodings::Save(IQOVRegistry& registry, const std::string& settingsKey) const {
  // Written whole: entries dropped since the last run must not stay behind.
  registry.DeleteKeyTree(settingsKey + "Encodings");
  if (!registry.OpenKey(settingsKey, "Encodings", true)) return;
  TQOVKeyCloser closer(registry);
  registry.WriteInteger("Count", static_cast<std::int32_t>(Files_.size()));
  for (std::size_t i = 0; i < Files_.size(); ++i) {
    registry.WriteString("File" + std::to_string(i), Files_[i].first);
    registry.WriteString("Encoding" + std::to_string(i), Files_[i].second);
  }
}

namespace {

// With TABULIX_TRACE set, data windows say on standard error, with the wall
// clock, when they open a file, paint rows and end indexing: what the viewer
// benchmark times.
bool Tracing() {
  static const bool on = qEnvironmentVariableIsSet("TABULIX_TRACE");
  return on;
}

void Trace(const std::string& text) {
  if (!Tracing()) return;
  const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  std::fprintf(stderr, "tabulix-trace %.6f %s\n", now, text.c_str());
  std::fflush(stderr);
}

// Column names too long for their sections end in "…": cut, two long names that
// begin alike would read the same. Only the painted text is elided: a section
// sized to its contents measures the whole name.
class TDataGridHeader : public QHeaderView {
public:
  using QHeaderView::QHeaderView;

protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override {
    PaintedWidth_ = rect.width();
    QHeaderView::paintSection(painter, rect, logicalIndex);
    PaintedWidth_ = -1;
  }
  void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override {
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    if (PaintedWidth_ < 0) return;
    // The style draws the label inside a margin on either side.
    const int room = PaintedWidth_ - 2 * style()->pixelMetric(QStyle::PM_HeaderMargin, option, this);
    option->text = option->fontMetrics.elidedText(option->text, Qt::ElideRight, std::max(room, 0));
  }

private:
  mutable int PaintedWidth_ = -1;
};

// The grid's keys carry the selection with the current cell, as a spreadsheet's
// do: Qt's own leave it behind while Ctrl is held (Ctrl+Home, Ctrl+End), so
// that a copy afterwards took the cell left. Shift extends it from its anchor.
class TDataGridView : public QTableView {
public:
  using QTableView::QTableView;

protected:
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index, const QEvent* event) const override {
    if (event && event->type() == QEvent::KeyPress && selectionMode() == ExtendedSelection) {
      const auto* key = static_cast<const QKeyEvent*>(event);
      static constexpr int kMoves[] = {Qt::Key_Up,   Qt::Key_Down,   Qt::Key_Left,    Qt::Key_Right,
                                       Qt::Key_Home, Qt::Key_End,    Qt::Key_PageUp,  Qt::Key_PageDown};
      if ((key->modifiers() & Qt::ControlModifier) && std::ranges::find(kMoves, key->key()) != std::end(kMoves))
        return key->modifiers() & Qt::ShiftModifier ? QItemSelectionModel::SelectCurrent
                                                    : QItemSelectionModel::ClearAndSelect;
    }
    return QTableView::selectionCommand(index, event);
  }
};

}  // namespace

TPLIXChildDataForm::TPLIXChildDataForm(QWidget* parent) : TQOVChildEditGenForm(parent) {
  setObjectName("PLIXChildDataForm");
  HelpKeyword = "DataWindow";
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  MessageLabel = new QLabel(this);
  MessageLabel->setObjectName("MessageLabel");
  MessageLabel->setWordWrap(true);
  MessageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  MessageLabel->setMargin(6);
  MessageLabel->setStyleSheet("QLabel { background: #fff3cd; color: #7a0000; border-bottom: 1px solid #d0b060; }");
  MessageLabel->hide();
  layout->addWidget(MessageLabel);

  // Two pages, their tabs at the bottom as in the statistics packages: the
  // cases, and the variables as the dictionary describes them.
  Pages = new QTabWidget(this);
  Pages->setObjectName("Pages");
  Pages->setTabPosition(QTabWidget::South);
  Pages->setDocumentMode(true);
  layout->addWidget(Pages, 1);
  DataPage = new QWidget(Pages);
  DataPage->setObjectName("DataPage");
  auto* dataLayout = new QVBoxLayout(DataPage);
  dataLayout->setContentsMargins(0, 0, 0, 0);
  VariablesPage = new TPLIXVariablesPage(Pages);
  EncodingLabel = VariablesPage->EncodingLabel;
  VariableGrid = VariablesPage->VariableGrid;
  VariablesPage->OnGotoVariable = [this](int index) { GotoVariable(index); };
  Pages->addTab(DataPage, QString());
  Pages->addTab(VariablesPage, QString());
  FilePage = new TPLIXFilePage(Pages);
  Pages->addTab(FilePage, QString());

  DataGrid = new TDataGridView(DataPage);
  DataGrid->setHorizontalHeader(new TDataGridHeader(Qt::Horizontal, DataGrid));
  DataGrid->setObjectName("DataGrid");
  DataGrid->setWordWrap(false);
  DataGrid->setSortingEnabled(false);
  DataGrid->setCornerButtonEnabled(false);
  // Cells, whole rows (row header) and whole columns (column header) for copying.
  DataGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  DataGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DataGrid->setTextElideMode(Qt::ElideRight);
  // Uniform rows: the header never measures a row, so millions of cases cost
  // nothing until they are painted.
  // Scrolled by rows: a windowed grid's position is a case number.
  DataGrid->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  QHeaderView* rows = DataGrid->verticalHeader();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setDefaultSectionSize(qMax(16, DataGrid->fontMetrics().height() + 4));
  rows->setSectionsClickable(true);
  rows->setHighlightSections(false);
  QHeaderView* columns = DataGrid->horizontalHeader();
  columns->setSectionResizeMode(QHeaderView::Interactive);
  columns->setSectionsMovable(false);
  columns->setSectionsClickable(true);
  columns->setHighlightSections(false);
  columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // A large file's grid holds a window of its cases; this bar spans them all.
  CaseBar = new QScrollBar(Qt::Vertical, DataPage);
  CaseBar->setObjectName("CaseBar");
  CaseBar->hide();
  FindBar = new TPLIXFindBar(DataPage);
  dataLayout->addWidget(FindBar);
  ViewOrderBar = new TPLIXViewOrder(DataPage);
  dataLayout->addWidget(ViewOrderBar);
  auto* gridRow = new QHBoxLayout;
  gridRow->setContentsMargins(0, 0, 0, 0);
  gridRow->setSpacing(0);
  gridRow->addWidget(DataGrid, 1);
  gridRow->addWidget(CaseBar);
  dataLayout->addLayout(gridRow, 1);
  DataGrid->viewport()->installEventFilter(this);
  DataGrid->installEventFilter(this);

  DataModel = new TPLIXDataModel(this);
  DataModel->OnReadError = [this](std::exception_ptr error) { ShowWindowError(error); };
  DataModel->SetShowLabels(DataWindowsShowLabels());
  DataGrid->setModel(DataModel);
  setFocusProxy(DataGrid);
  connect(DataGrid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { FollowGrid(); });
  // A new height or row count changes what a screen of rows is.
  connect(DataGrid->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] {
    if (!MovingWindow_) ShowCaseBar();
  });
  connect(CaseBar, &QScrollBar::valueChanged, this, [this](int value) {
    if (!MovingWindow_) ShowCases(value);
  });

  FileExportAction->setEnabled(false);
  connect(FileExportAction, &QAction::triggered, this, [this] { FileExportActionExecute(); });
  // Copy and Go to case act on cells: enabled while the grid has some.
  EditCopyAction = findChild<QAction*>("EditCopyAction", Qt::FindDirectChildrenOnly);
  EditGotoCaseAction = NewChildAction("EditGotoCaseAction", "Edit");
  connect(EditCopyAction, &QAction::triggered, this, [this] { CopySelection(); });
  connect(EditGotoCaseAction, &QAction::triggered, this, [this] { GotoCaseExecute(); });
  EditFindAction = findChild<QAction*>("EditFindAction", Qt::FindDirectChildrenOnly);
  EditFindNextAction = findChild<QAction*>("EditFindNextAction", Qt::FindDirectChildrenOnly);
  EditFindPreviousAction = NewChildAction("EditFindPreviousAction", "Search");
  EditGotoVariableAction = NewChildAction("EditGotoVariableAction", "Edit");
  connect(EditFindAction, &QAction::triggered, this, [this] {
    Pages->setCurrentWidget(DataPage);
    FindBar->Open();
  });
  connect(EditFindNextAction, &QAction::triggered, this, [this] { FindBar->FindNext(); });
  connect(EditFindPreviousAction, &QAction::triggered, this, [this] { FindBar->FindPrevious(); });
  connect(EditGotoVariableAction, &QAction::triggered, this, [this] { GotoVariableExecute(); });
  FindBar->CurrentCell = [this] {
    const QModelIndex current = DataGrid->currentIndex();
    return current.isValid() ? std::pair<std::int64_t, int>(CurrentCase(), current.column())
                             : std::pair<std::int64_t, int>(-1, -1);
  };
  FindBar->LabelsShown = [this] { return DataModel->ShowLabels(); };
  FindBar->OnHit = [this](std::int64_t row, int variable) { ShowFoundCell(row, variable); };
  // The bar searches the rows as the view orders them (ViewOrderChanged).
  FindBar->SetViewOrder(nullptr);
  // The whole text of the current cell, or of the cell double-clicked.
  ViewCellContentsAction = NewChildAction("ViewCellContentsAction", "View");
  connect(ViewCellContentsAction, &QAction::triggered, this, [this] { ViewCellContents(DataGrid->currentIndex()); });
  connect(DataGrid, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) { ViewCellContents(index); });
  AnalyzeFrequenciesAction = NewChildAction("AnalyzeFrequenciesAction", "Analyze");
  // Frequencies count the cases the view's filter leaves.
  auto openFrequencies = [this](std::vector<int> variables) {
    if (!Document) return;
    const TPLIXViewRequest& view = ViewOrderBar->Request();
    TPLIXFreqFilter filter;
    if (ViewOrderBar->FilteredCases())
      filter = {view.Where, static_cast<std::int64_t>(ViewOrderBar->Order()->size()), ViewOrderBar->FileCases(),
                ViewOrderBar->FilteredCases()};
    OpenFrequencies(this, *Document, std::move(variables), std::move(filter));
  };
  connect(AnalyzeFrequenciesAction, &QAction::triggered, this, [this, openFrequencies] { openFrequencies(FrequencyVariables()); });
  // Sorting and filtering the view.
  ViewSortAscendingAction = NewChildAction("ViewSortAscendingAction", "Views");
  ViewSortDescendingAction = NewChildAction("ViewSortDescendingAction", "Views");
  ViewSortCasesAction = NewChildAction("ViewSortCasesAction", "Views");
  ViewFilterAction = NewChildAction("ViewFilterAction", "Views");
  ViewShowAllAction = NewChildAction("ViewShowAllAction", "Views");
  connect(ViewSortAscendingAction, &QAction::triggered, this, [this] { SortCurrentColumn(false); });
  connect(ViewSortDescendingAction, &QAction::triggered, this, [this] { SortCurrentColumn(true); });
  connect(ViewSortCasesAction, &QAction::triggered, this, [this] { SortCasesExecute(); });
  connect(ViewFilterAction, &QAction::triggered, this, [this] { FilterCasesExecute(); });
  connect(ViewShowAllAction, &QAction::triggered, this, [this] { ShowAllCases(); });
  ViewOrderBar->OnOrder = [this] { ViewOrderChanged(); };
  ViewOrderBar->OnRequest = [this] { ShowSortIndicator(); };
  ViewOrderBar->OnShowAll = [this] { ShowAllCases(); };
  // A plain click on a column's header sorts by it; Ctrl and Shift keep selecting columns.
  connect(DataGrid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int section) {
    if (QApplication::keyboardModifiers() == Qt::NoModifier) SortColumn(section);
  });
  AddFrequenciesMenu(DataGrid->horizontalHeader(), [this](QPoint at) {
    const int column = DataGrid->horizontalHeader()->logicalIndexAt(at);
    std::vector<int> chosen = FrequencyVariables();
    if (std::find(chosen.begin(), chosen.end(), column) == chosen.end()) chosen = {column};
    return Document && column >= 0 ? chosen : std::vector<int>();
  }, openFrequencies);
  AddFrequenciesMenu(VariablesPage->VariableGrid, [this](QPoint at) {
    const QTableWidget* grid = VariablesPage->VariableGrid;
    const int row = grid->rowAt(at.y());
    std::vector<int> chosen;
    for (const QModelIndex& index : grid->selectionModel()->selectedRows()) chosen.push_back(index.row());
    std::sort(chosen.begin(), chosen.end());
    if (std::find(chosen.begin(), chosen.end(), row) == chosen.end()) chosen = {row};
    return Document && row >= 0 ? chosen : std::vector<int>();
  }, openFrequencies);
  connect(DataGrid->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateEditActions(); });
  UpdateEditActions();
  // The model changes its columns only by a reset.
  connect(DataModel, &QAbstractItemModel::modelReset, this, [this] { UpdateEditActions(); });
  for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
    connect(DataModel, signal, this, [this] { UpdateEditActions(); });

  // Often enough for the rows to appear as they are indexed, seldom enough to cost nothing.
  ScanTimer_ = new QTimer(this);
  ScanTimer_->setInterval(40);
  connect(ScanTimer_, &QTimer::timeout, this, [this] { ScanTick(); });
}

TPLIXChildDataForm::~TPLIXChildDataForm() {
  // A search reads the document, which goes before the bar does.
  FindBar->SetDocument(nullptr);
  ReleaseForm();
  // The grid may still ask for cells while the widgets go; it must find no cache.
  DataModel->SetDocument(nullptr, nullptr);
}

void TPLIXChildDataForm::FormCreate() {
  Cache = std::make_unique<TPLIXDataCache>();
  ExportSettings = std::make_unique<TPLIXExportSettings>();
  ExportSettings->DatesAsText = RememberedExportChoices().DatesAsText;
  ExportSettings->TextAsUtf8 = RememberedExportChoices().TextAsUtf8;
  ExportSettings->ValuesAsShown = RememberedExportChoices().ValuesAsShown;
  ExportSettings->NumbersInFull = RememberedExportChoices().NumbersInFull;
  ExportSettings->LabelsRow = RememberedExportChoices().LabelsRow;
  ExportSettings->ValueLabels = RememberedExportChoices().ValueLabels;
  TQOVChildEditGenForm::FormCreate();
}

void TPLIXChildDataForm::FormDestroy() {
  TQOVChildEditGenForm::FormDestroy();
  ScanTimer_->stop();
  // Closing the window stops the indexing at once.
  if (Document && Document->Scanning()) {
    QElapsedTimer stopping;
    stopping.start();
    Document->CancelScan();
    ProgressEnd();
    Trace("stopped indexing ms=" + std::to_string(stopping.elapsed()));
  }
  ViewOrderBar->SetDocument(nullptr);  // its worker reads the document's file
  DataModel->SetDocument(nullptr, nullptr);
  if (Cache) Cache->SetDocument(nullptr);
  CloseFrequencyWindows(this);  // they read the document's file
  ExportSettings.reset();
  Cache.reset();
  Document.reset();
}

bool TPLIXChildDataForm::WritesFile() const { return false; }
bool TPLIXChildDataForm::BackupEnabled() const { return false; }

void TPLIXChildDataForm::LoadFile(const std::string& fileName) { LoadedFileName = fileName; }

void TPLIXChildDataForm::FirstIdle() {
  TQOVChildEditGenForm::FirstIdle();
  LoadDocument();
}

void TPLIXChildDataForm::ShowWindowMessage(std::function<std::string()> source) {
  WindowMessage = std::move(source);
  const std::string text = WindowMessage ? WindowMessage() : std::string();
  MessageLabel->setText(QString::fromStdString(text));
  MessageLabel->setVisible(!text.empty());
}

void TPLIXChildDataForm::ShowWindowError(std::exception_ptr error) {
  ShowWindowMessage([error] {
    // The framework's errors build their message again from its multi-language
    // text and arguments; any other says what it said.
    try {
      std::rethrow_exception(error);
    } catch (const EQOVException& e) {
      return e.BuildMessage();
    } catch (const std::exception& e) {
      return std::string(e.what());
    } catch (...) {
    }
    return std::string();
  });
}

bool TPLIXChildDataForm::LoadDocument() {
  if (!Cache) return false;
  Trace("open " + LoadedFileName);
  try {
    // The encoding the user chose for this file before, as long as it can still be used.
    std::string chosen = ChosenFileEncodings().Find(LoadedFileName);
    if (!IsKnownEncoding(chosen)) chosen.clear();
    // A large dictionary is read on a thread of its own while the window
    // keeps painting; input waits, so nothing acts on a half-open window.
    auto reading = std::async(std::launch::async, [name = LoadedFileName, chosen] {
      if (!chosen.empty()) {
        try {
          return std::make_unique<TPLIXData>(name, chosen);
        } catch (const std::exception&) {
        }
      }
      return std::make_unique<TPLIXData>(name);
    });
    if (reading.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
      ProgressBegin(ResolveText("<PLK>Wczytywanie danych...<ENU>Reading data..."), 0, 0);
      TQOVScopeExit end([] { ProgressEnd(); });
      while (reading.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    CloseFrequencyWindows(this);  // they read the document about to go
    ViewOrderBar->SetDocument(nullptr);
    DataModel->SetOrder(nullptr, 0);
    FindBar->SetViewOrder(nullptr);
    FindBar->SetDocument(nullptr);
    Document = reading.get();
  } catch (const std::exception& e) {
    ShowWindowError(std::current_exception());
    ErrorBox("%s", {e.what()});
    return false;
  }
  try {
    Document->StartScan();
  } catch (const std::exception& e) {
    ShowWindowError(std::current_exception());
    ErrorBox("%s", {e.what()});
    return false;
  }
  Cache->SetDocument(Document.get());
  DataModel->SetDocument(Document.get(), Cache.get());
  FindBar->SetDocument(Document.get());
  LastPosition_ = -1;
  ShowReadWarnings();  // the dictionary's, known before any case is read
  ProgressBegin(ResolveText("<PLK>Wczytywanie danych...<ENU>Reading data..."), 0, 100);
  ScanTimer_->start();
  // A date or time is read whole or not at all: its column fits its format's
  // text, measured on a sample (14 Oct 2012 12:30:05).
  const TQOVSPSSVarList& dict = Document->Dictionary();
  QHeaderView* header = DataGrid->horizontalHeader();
  for (int c = 0; c < DataModel->columnCount() && static_cast<std::size_t>(c) < dict.Count(); ++c) {
    const TQOVSPSSVar& var = *dict[static_cast<std::size_t>(c)];
    if (!HasDateTimeFormat(var)) continue;
    const QString sample = QString::fromStdString(DateTimeText(var, 13569552000.0 + 45005.0)).trimmed();
    header->resizeSection(c, std::max(header->defaultSectionSize(), DataGrid->fontMetrics().horizontalAdvance(sample) + 12));
  }
  FillVariables();
  FillFile();
  // A small file is indexed before the first paint; a large one paints its
  // first rows as soon as they are indexed, and the rest follows.
  QElapsedTimer waited;
  waited.start();
  while (!Document->ScanEnded() && Document->ReadyCount() < TKUVReaderSPSS::CheckpointEvery && waited.elapsed() < 150)
    QThread::msleep(1);
  if (Document->ScanEnded() && !FinishScanning()) return false;
  if (Indexing()) UpdateRows(Document->ReadyCount());
  ShowCaseBar();
  SelectFirstCell();
  DataGrid->setFocus();
  return true;
}

void TPLIXChildDataForm::SelectFirstCell() {
  // Once: a current cell lost later (a window moved away from it) is not put back at the top.
  if (FirstCellChosen_ || DataGrid->currentIndex().isValid() || DataModel->rowCount() == 0 ||
      DataModel->columnCount() == 0)
    return;
  FirstCellChosen_ = true;
  DataGrid->selectionModel()->setCurrentIndex(DataModel->index(0, 0),
                                              QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

std::int64_t TPLIXChildDataForm::KnownCaseCount() const {
  if (DataModel->Order()) return Document->CaseCount();
  if (!Indexing()) return DataModel->CaseCount();
  return std::max<std::int64_t>(DataModel->CaseCount(), Document->Dictionary().CaseCount);
}

// ---- The window of rows over a large file ----

std::int64_t TPLIXChildDataForm::CurrentCase() const {
  const QModelIndex current = DataGrid->currentIndex();
  return current.isValid() ? DataModel->FirstCase() + current.row() : -1;
}

// Scrolled by rows, the grid's scroll position is its top row (at the very end
// the grid shows part of the row above it, to end on a whole row).
std::int64_t TPLIXChildDataForm::TopCase() const {
  return DataModel->FirstCase() + std::max(DataGrid->verticalScrollBar()->value(), 0);
}

int TPLIXChildDataForm::PageRows() const {
  return std::max(DataGrid->viewport()->height() / std::max(DataGrid->verticalHeader()->defaultSectionSize(), 1), 1);
}

void TPLIXChildDataForm::UpdateRows(std::int64_t cases) {
  const std::int64_t top = TopCase();
  const std::int64_t current = CurrentCase();
  const int column = DataGrid->currentIndex().column();
  const std::int64_t first = DataModel->FirstCase();
  const bool windowed = DataModel->Windowed();
  MovingWindow_ = true;
  DataModel->SetRowCount(cases);
  MovingWindow_ = false;
  if (DataModel->Windowed() != windowed || DataModel->FirstCase() != first) {
    // The rows were laid out again: back to the cases and the cell shown before.
    DataGrid->doItemsLayout();
    PutCurrentCase(current, column);
    ShowCases(top);
  } else {
    ShowCaseBar();
  }
}

void TPLIXChildDataForm::PutCurrentCase(std::int64_t current, int column) {
  const std::int64_t row = current - DataModel->FirstCase();
  if (current >= 0 && row >= 0 && row < DataModel->rowCount() && column < DataModel->columnCount())
    DataGrid->selectionModel()->setCurrentIndex(DataModel->index(static_cast<int>(row), column),
                                                QItemSelectionModel::ClearAndSelect);
}

bool TPLIXChildDataForm::WindowMustMove(std::int64_t top) const {
  if (!DataModel->Windowed()) return false;
  // A quarter of a window kept on either side of the rows shown: keys and the
  // wheel never reach the window's end before the file's.
  const std::int64_t first = DataModel->FirstCase();
  const std::int64_t end = first + DataModel->rowCount();
  const std::int64_t margin = TPLIXDataModel::WindowRows / 4;
  const bool roomAbove = first == 0 || top - first >= margin;
  const bool roomBelow = end >= DataModel->CaseCount() || end - (top + PageRows()) >= margin;
  return top < first || top >= end || !roomAbove || !roomBelow;
}

void TPLIXChildDataForm::MoveWindow(std::int64_t first) {
  const std::int64_t current = CurrentCase();
  const int column = DataGrid->currentIndex().column();
  MovingWindow_ = true;
  QElapsedTimer moving;
  moving.start();
  DataModel->SetFirstCase(first);
  // The scroll range follows the new rows now, not at the next paint.
  DataGrid->doItemsLayout();
  if (Tracing()) Trace("window first=" + std::to_string(DataModel->FirstCase() + 1) + " ms=" + std::to_string(moving.elapsed()));
  PutCurrentCase(current, column);
  MovingWindow_ = false;
}

void TPLIXChildDataForm::ShowCases(std::int64_t top) {
  const std::int64_t cases = DataModel->CaseCount();
  top = std::clamp<std::int64_t>(top, 0, std::max<std::int64_t>(cases - 1, 0));
  if (WindowMustMove(top)) MoveWindow(top - TPLIXDataModel::WindowRows / 2);
  MovingWindow_ = true;
  DataGrid->verticalScrollBar()->setValue(static_cast<int>(top - DataModel->FirstCase()));
  MovingWindow_ = false;
  ShowCaseBar();
}

void TPLIXChildDataForm::FollowGrid() {
  if (MovingWindow_) return;
  if (WindowMustMove(TopCase())) ShowCases(TopCase());
  else ShowCaseBar();
}

void TPLIXChildDataForm::ShowCaseBar() {
  const bool windowed = DataModel->Windowed();
  // Set only on a change: a new policy lays the grid out again.
  const Qt::ScrollBarPolicy policy = windowed ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded;
  if (DataGrid->verticalScrollBarPolicy() != policy) DataGrid->setVerticalScrollBarPolicy(policy);
  if (CaseBar->isVisibleTo(DataPage) != windowed) CaseBar->setVisible(windowed);
  if (!windowed) return;
  // The rows the grid counts as a screen, so that both bars end together.
  const int own = DataGrid->verticalScrollBar()->maximum();
  const int page = own > 0 ? std::max(DataModel->rowCount() - own, 1) : PageRows();
  const std::int64_t last = std::max<std::int64_t>(DataModel->CaseCount() - page, 0);
  MovingWindow_ = true;
  CaseBar->setRange(0, static_cast<int>(std::min<std::int64_t>(last, INT_MAX)));
  CaseBar->setPageStep(page);
  CaseBar->setSingleStep(1);
  CaseBar->setValue(static_cast<int>(std::min<std::int64_t>(TopCase(), INT_MAX)));
  MovingWindow_ = false;
}

void TPLIXChildDataForm::ScanTick() {
  if (!Indexing()) {
    ScanTimer_->stop();
    return;
  }
  const bool ended = Document->ScanEnded();
  UpdateRows(Document->ReadyCount());
  SelectFirstCell();
  const int position = ProgressPercent(Document->ScanFraction());
  if (position != LastPosition_) {
    LastPosition_ = position;
    ProgressSetPosition(position);
    // Said again as it goes: a long indexing outlasts the hold of the text.
    StatusShowText(ResolveText("<PLK>Wczytywanie danych...<ENU>Reading data..."), WindowTextColor(), true, false);
  }
  if (ended) FinishScanning();
}

bool TPLIXChildDataForm::FinishScanning() {
  ScanTimer_->stop();
  // A search started while indexing holds the reader that finishing replaces:
  // it is stopped and forgotten first (F3 starts it again).
  FindBar->SetDocument(Document.get());
  try {
    Document->FinishScan();
  } catch (const std::exception& e) {
    ProgressEnd();
    // The cases indexed before the error stay on screen.
    UpdateRows(Document->ReadyCount());
    DataGrid->viewport()->update();
    ShowWindowError(std::current_exception());
    ErrorBox("%s", {e.what()});
    return false;
  }
  ProgressEnd();
  // The scan counted the cases that are really there.
  UpdateRows(Document->CaseCount());
  FillFile();
  Trace("indexed cases=" + std::to_string(Document->CaseCount()));
  DataGrid->viewport()->update();
  FileExportAction->setEnabled(true);
  ViewOrderBar->SetDocument(Document.get());
  UpdateEditActions();
  ShowReadWarnings();
  return true;
}

std::vector<std::string> TPLIXChildDataForm::ReadWarnings() const {
  std::vector<std::string> warnings;
  if (!Document) return warnings;
  // The readers keep their warnings as multi-language texts.
  for (const std::string& w : Document->Dictionary().Warnings) warnings.push_back(ResolveText(w));
  if (const TKUVReaderSPSS* reader = Document->Reader(); reader && !Document->Scanning())
    for (const std::string& w : reader->Warnings()) warnings.push_back(ResolveText(w));
  return warnings;
}

void TPLIXChildDataForm::ShowReadWarnings() {
  const std::vector<std::string> warnings = ReadWarnings();
  if (warnings.empty()) return;
  ShowWindowMessage([this] {
    std::string text;
    for (const std::string& w : ReadWarnings()) text += (text.empty() ? "" : "\n") + w;
    return text;
  });
  StatusShowText(warnings.front(), QColor(Qt::red), true, false);
  Trace("warning " + warnings.front());
}

bool TPLIXChildDataForm::WaitForRow(std::int64_t row, QProgressDialog& dialog) {
  while (Indexing() && row >= Document->ReadyCount() && !dialog.wasCanceled()) {
    dialog.setValue(static_cast<int>(Document->ScanFraction() * 1000));
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
  return !dialog.wasCanceled();
}

void TPLIXChildDataForm::ExportProgress(double fraction) {
  const int position = ProgressPercent(fraction);
  // The callback comes every ten cases; the screen changes only with the percent.
  if (position == LastPosition_) return;
  LastPosition_ = position;
  ProgressSetPosition(position);
  StatusRepaintNow();
  repaint();
}

bool TPLIXChildDataForm::eventFilter(QObject* watched, QEvent* event) {
  // Ctrl+C copies the whole selection as the grid shows it, not only the current cell.
  if (watched == DataGrid && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
    CopySelection();
    return true;
  }
  // Ctrl+Home and Ctrl+End go to the file's first and last case, not the window's.
  if (watched == DataGrid && event->type() == QEvent::KeyPress && DataModel->Windowed()) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Home || key->key() == Qt::Key_End) && key->modifiers() == Qt::ControlModifier) {
      GotoRow(key->key() == Qt::Key_Home ? 0 : DataModel->CaseCount() - 1);
      return true;
    }
  }
  // Only when tracing: every paint goes through here.
  if (Tracing() && watched == DataGrid->viewport() && event->type() == QEvent::Paint && DataModel->rowCount() > 0) {
    const int top = std::max(DataGrid->rowAt(0), 0);
    int bottom = DataGrid->rowAt(DataGrid->viewport()->height() - 1);
    if (bottom < 0) bottom = DataModel->rowCount() - 1;
    const std::int64_t first = DataModel->FirstCase();
    Trace("paint rows=" + std::to_string(first + top + 1) + "-" + std::to_string(first + bottom + 1) +
          (DataModel->Pending(bottom) ? " waiting" : " shown"));
  }
  // A cell too narrow for its text shows the whole text as tool tip.
  if (watched == DataGrid->viewport() && event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = DataGrid->indexAt(help->pos());
    if (index.isValid()) {
      // The value behind a label, or a user-missing value, tells itself first.
      const QString tip = DataModel->data(index, Qt::ToolTipRole).toString();
      if (!tip.isEmpty()) {
        QToolTip::showText(help->globalPos(), tip, DataGrid->viewport(), DataGrid->visualRect(index));
        return true;
      }
      const QString text = DataModel->data(index, Qt::DisplayRole).toString();
      const int room = DataGrid->visualRect(index).width() - 2 * DataGrid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) - 4;
      if (!text.isEmpty() && DataGrid->fontMetrics().horizontalAdvance(text) > room) {
        QToolTip::showText(help->globalPos(), TipText(text), DataGrid->viewport(), DataGrid->visualRect(index));
        return true;
      }
    }
    QToolTip::hideText();
    event->ignore();
    return true;
  }
  return TQOVChildEditGenForm::eventFilter(watched, event);
}

void TPLIXChildDataForm::UpdateEditActions() {
  const bool cells = DataModel->rowCount() > 0 && DataModel->columnCount() > 0;
  EditCopyAction->setEnabled(cells);
  EditGotoCaseAction->setEnabled(cells);
  for (QAction* find : {EditFindAction, EditFindNextAction, EditFindPreviousAction}) find->setEnabled(cells);
  EditGotoVariableAction->setEnabled(DataModel->columnCount() > 0);
  ViewCellContentsAction->setEnabled(cells && DataGrid->currentIndex().isValid());
  AnalyzeFrequenciesAction->setEnabled(Document && DataModel->columnCount() > 0);
  // The view is ordered once every case is indexed.
  const bool ordered = Loaded() && DataModel->columnCount() > 0;
  for (QAction* a : {ViewSortAscendingAction, ViewSortDescendingAction}) a->setEnabled(ordered && DataGrid->currentIndex().isValid());
  ViewSortCasesAction->setEnabled(ordered);
  ViewFilterAction->setEnabled(ordered);
  ViewShowAllAction->setEnabled(ordered && !ViewOrderBar->Wanted().Empty());
}

std::vector<int> TPLIXChildDataForm::FrequencyVariables() const {
  // Whole columns chosen by their headers first: a stray selected cell elsewhere does not add its column.
  std::vector<int> chosen;
  for (const QModelIndex& index : DataGrid->selectionModel()->selectedColumns()) chosen.push_back(index.column());
  std::sort(chosen.begin(), chosen.end());
  if (chosen.empty()) chosen = SelectedVariables();
  if (chosen.empty() && DataGrid->currentIndex().isValid()) chosen.push_back(DataGrid->currentIndex().column());
  if (chosen.empty() && DataModel->columnCount() > 0) chosen.push_back(0);
  return chosen;
}

std::string TPLIXChildDataForm::CheckFileChanged() {
  if (!Cache || !Cache->Document()) return {};
  try {
    Cache->CheckFileUnchanged();
    return {};
  } catch (const std::exception& e) {
    ShowWindowError(std::current_exception());
    return e.what();
  }
}

void TPLIXChildDataForm::CheckFileTime() {
  TQOVChildEditGenForm::CheckFileTime();
  CheckFileChanged();
}

namespace {

// Said where the export's progress shows, and why in an error box.
void ShowExportFailed(const std::string& why) {
  StatusShowText(ResolveText("<PLK>Eksport nie powiódł się.<ENU>The export failed."), QColor(Qt::red), true, false);
  ErrorBox("%s", {why});
}

}  // namespace

bool TPLIXChildDataForm::RefuseChangedFile() {
  const std::string changed = CheckFileChanged();
  if (changed.empty()) return false;
  ShowExportFailed(changed);
  return true;
}

void TPLIXChildDataForm::FileExportActionExecute() {
  if (!Document) return;
  // No names to choose for a file that cannot be exported.
  if (RefuseChangedFile()) return;
  // The names accepted last in this window stay as they were typed, also
  // after an export that failed. A window's first export starts in the folder
  // exported to last, while it is there, else beside the file.
  if (!ExportNamesChosen_) {
    const std::string& folder = RememberedExportChoices().Folder;
    const std::string name = FileName();
    const std::size_t slash = name.find_last_of('/');
    ExportSettings->DataFileName = !folder.empty() && DirectoryExists(folder)
                                       ? folder + "/" + name.substr(slash == std::string::npos ? 0 : slash + 1)
                                       : name;
    ExportSettings->VarsFileName = ExportSettings->DataFileName;
  }
  bool accepted = false;
  {
    TPLIXExportDialog* dialog = CreateForm<TPLIXExportDialog>(this);
    struct TFree {
      TPLIXExportDialog* Form;
      ~TFree() { FreeForm(Form); }
    } guard{dialog};
    dialog->PartPanel->SetChoices(&Document->Dictionary(), SelectedVariables(), ViewOrderBar->Order(),
                                  Document->CaseCount());
    dialog->LoadSettings(*ExportSettings, ExportNamesChosen_);
    accepted = dialog->exec() == QDialog::Accepted;
  }
  if (!accepted) return;
  ExportNamesChosen_ = true;
  const std::string& written = ExportSettings->ExportData ? ExportSettings->DataFileName : ExportSettings->VarsFileName;
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::absolute(written, error).parent_path();
  RememberedExportChoices() = {ExportSettings->DatesAsText, ExportSettings->TextAsUtf8,
                               error ? RememberedExportChoices().Folder : folder.lexically_normal().string(),
                               ExportSettings->ValuesAsShown, ExportSettings->NumbersInFull,
                               ExportSettings->LabelsRow, ExportSettings->ValueLabels};
  // The export keeps the event loop waiting; let the screen lose the dialog first.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  DoExport(*ExportSettings);
}

std::vector<int> TPLIXChildDataForm::SelectedVariables() const {
  // Ranges, not indexes: a whole column of millions of cases is one range.
  std::vector<int> columns;
  for (const QItemSelectionRange& range : DataGrid->selectionModel()->selection())
    for (int c = range.left(); c <= range.right(); ++c)
      if (std::find(columns.begin(), columns.end(), c) == columns.end()) columns.push_back(c);
  std::sort(columns.begin(), columns.end());
  return columns;
}

void TPLIXChildDataForm::DoExport(const TPLIXExportSettings& settings) {
  if (!Document) return;
  // The export reads the cases again where indexing found them: in another
  // file they are other bytes, or none.
  if (RefuseChangedFile()) return;
  std::vector<std::string> warnings;
  TExportUi ui;
  ui.ProgressBegin = [this](const std::string& text, int min, int max) {
    LastPosition_ = -1;
    ProgressBegin(text, min, max);
  };
  ui.ProgressSetPosition = [this](int position) { ExportProgress(position / 100.0); };
  ui.ProgressEnd = [] { ProgressEnd(); };
  ui.Warning = [&warnings](const std::string& text) { warnings.push_back(text); };
  try {
    ::DoExport(settings, *Document, FileName(), ui);
  } catch (const std::exception& e) {
    ShowExportFailed(e.what());
    return;
  }
  // The end of an export is said where its progress was shown; an export
  // that read around damage or changed values never ends as merely finished.
  if (warnings.empty())
    StatusShowText(ResolveText("<PLK>Eksport zakończony.<ENU>Export finished."), WindowTextColor(), true, false);
  else
    StatusShowText(Translate("<PLK>Eksport zakończony z ostrzeżeniem: %s<ENU>Export finished with a warning: %s",
                             {warnings.front()}),
                   QColor(Qt::red), true, false);
  if (!warnings.empty()) {
    std::string text;
    for (const std::string& w : warnings) text += (text.empty() ? "" : "\n") + w;
    MsgBox(text, ResolveText("<PLK>Ostrzeżenie<ENU>Warning"), QMessageBox::Warning, QMessageBox::Ok);
  }
}

// ---- Pages, copying, encodings ----

void TPLIXChildDataForm::SetTexts() {
  TQOVChildEditGenForm::SetTexts();
  Pages->setTabText(0, QText("<PLK>Dane<ENU>Data"));
  Pages->setTabText(1, QText("<PLK>Zmienne<ENU>Variables"));
  Pages->setTabText(2, QText("<PLK>Plik<ENU>File"));
  VariablesPage->SetTexts();
  FilePage->SetTexts();
  ViewOrderBar->SetTexts();
  FindBar->SetTexts();
  if (Document) FillVariables();
  if (Document) FillFile();
  // The message bar says its text again in the new language.
  if (WindowMessage) ShowWindowMessage(WindowMessage);
  SetFrequencyWindowTexts(this);
}

std::string TPLIXChildDataForm::UsedEncoding() const { return Document ? Document->Dictionary().Encoding : std::string(); }

void TPLIXChildDataForm::FillVariables() { VariablesPage->Fill(Document ? &Document->Dictionary() : nullptr); }

void TPLIXChildDataForm::FillFile() {
  FilePage->Fill(Document ? &Document->Dictionary() : nullptr, Loaded() ? Document->CaseCount() : -1);
}

void TPLIXChildDataForm::GotoVariable(int index) {
  if (index < 0 || index >= DataModel->columnCount()) return;
  Pages->setCurrentWidget(DataPage);
  const QModelIndex current = DataGrid->currentIndex();
  const QModelIndex target = DataModel->index(current.isValid() ? current.row() : 0, index);
  if (!target.isValid()) {
    DataGrid->horizontalHeader()->setOffsetToSectionPosition(index);
    return;
  }
  DataGrid->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
  DataGrid->scrollTo(target);
  DataGrid->setFocus();
}

void TPLIXChildDataForm::GotoVariableExecute() {
  if (!Document || DataModel->columnCount() == 0) return;
  const int index = AskVariable(this, Document->Dictionary());
  if (index < 0) return;
  GotoVariable(index);
  // The whole column selected, its cell in the current row still current.
  DataGrid->selectionModel()->select(DataModel->index(0, index),
                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Columns);
}

void TPLIXChildDataForm::ShowFoundCell(std::int64_t row, int variable) {
  const bool typing = FindBar->isAncestorOf(QApplication::focusWidget());
  // A hit is a row of the view; Go to case takes the file's case number.
  const TPLIXCaseOrder* order = ViewOrder();
  if (order && (row < 0 || row >= static_cast<std::int64_t>(order->size()))) return;
  if (!GotoCase((order ? (*order)[static_cast<std::size_t>(row)] : row) + 1)) return;
  const QModelIndex target = DataModel->index(DataGrid->currentIndex().row(), variable);
  DataGrid->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
  DataGrid->scrollTo(target);
  // Enter in the bar goes on finding.
  if (typing) FindBar->TextEdit->setFocus();
}

QString TPLIXChildDataForm::SelectionText(const TCopyProgress& progress) const {
  return ::SelectionText(*DataGrid, *DataModel, progress);
}

bool TPLIXChildDataForm::CopySelection() {
  return CopyCells(this, *DataGrid, *DataModel, {QuietCopyCells, AskCopyBytes, CopySampleRows}, &CopyProgress);
}

bool TPLIXChildDataForm::GotoCase(std::int64_t number) {
  if (number < 1 || number > KnownCaseCount() || DataModel->columnCount() == 0) return false;
  if (!DataModel->Order() && number > DataModel->CaseCount()) {
    // Further than indexing has reached: wait for it, showing how far it is.
    QProgressDialog dialog(this);
    ShowProgressWindow(dialog, "WaitProgressDialog", "<PLK>Wczytywanie danych<ENU>Reading data",
                       "<PLK>Czekanie na odczytanie przypadku...<ENU>Waiting for the case to be read...");
    if (!WaitForRow(number - 1, dialog)) return false;
    if (Indexing()) UpdateRows(Document->ReadyCount());
    if (number > DataModel->CaseCount()) return false;  // the file holds fewer cases than its header says
  }
  std::int64_t row = number - 1;
  if (DataModel->Order()) {
    row = DataModel->PositionOf(number - 1);
    if (row < 0) {
      // The filter stays: the user chose it; the status bar says why nothing moved.
      StatusShowText(Translate("<PLK>Przypadek %s nie spełnia warunku filtru.<ENU>Case %s is left out by the filter.",
                               {std::to_string(number)}),
                     QColor(Qt::red), true, false);
      return false;
    }
  }
  GotoRow(row);
  return true;
}

void TPLIXChildDataForm::GotoRow(std::int64_t position) {
  if (position < 0 || position >= DataModel->CaseCount() || DataModel->columnCount() == 0) return;
  Pages->setCurrentWidget(DataPage);
  const int column = DataGrid->currentIndex().isValid() ? DataGrid->currentIndex().column() : 0;
  // A windowed grid first brings the case into its window, in the middle of the screen.
  const std::int64_t row = position - DataModel->FirstCase();
  if (DataModel->Windowed() && (row < 0 || row >= DataModel->rowCount())) ShowCases(position - PageRows() / 2);
  const QModelIndex target = DataModel->index(static_cast<int>(position - DataModel->FirstCase()), column);
  DataGrid->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
  DataGrid->scrollTo(target, QAbstractItemView::PositionAtCenter);
  DataGrid->setFocus();
}

void TPLIXChildDataForm::SortColumn(int variable) {
  if (!Loaded() || variable < 0 || variable >= DataModel->columnCount()) return;
  // Clicks follow what was asked last, also while it is still being computed.
  ViewOrderBar->Start(ClickedColumn(ViewOrderBar->Wanted(), variable));
  ShowSortIndicator();
}

void TPLIXChildDataForm::SortCurrentColumn(bool descending) {
  const QModelIndex current = DataGrid->currentIndex();
  if (!Loaded() || !current.isValid()) return;
  TPLIXViewRequest request = ViewOrderBar->Wanted();
  request.Sort = {{current.column(), descending}};
  ViewOrderBar->Start(request);
}

namespace {

// Shows a dialog of class T made by `load` and, when it ends with OK, hands it to `accept`; freed either way.
template <class T>
void RunDialog(QWidget* owner, const std::function<void(T&)>& load, const std::function<void(T&)>& accept) {
  T* dialog = CreateForm<T>(owner);
  struct TFree {
    T* Form;
    ~TFree() { FreeForm(Form); }
  } guard{dialog};
  load(*dialog);
  if (dialog->exec() == QDialog::Accepted) accept(*dialog);
}

}  // namespace

void TPLIXChildDataForm::SortCasesExecute() {
  if (!Loaded()) return;
  RunDialog<TPLIXSortDialog>(
      this, [this](TPLIXSortDialog& d) { d.Load(Document->Dictionary(), ViewOrderBar->Wanted().Sort); },
      [this](TPLIXSortDialog& d) {
        TPLIXViewRequest request = ViewOrderBar->Wanted();
        request.Sort = d.Keys();
        ViewOrderBar->Start(request);
      });
}

void TPLIXChildDataForm::FilterCasesExecute() {
  if (!Loaded()) return;
  RunDialog<TPLIXFilterDialog>(
      this, [this](TPLIXFilterDialog& d) { d.Load(Document->Dictionary(), ViewOrderBar->Wanted().Where); },
      [this](TPLIXFilterDialog& d) {
        TPLIXViewRequest request = ViewOrderBar->Wanted();
        request.Where = d.Condition();
        ViewOrderBar->Start(request);
      });
}

void TPLIXChildDataForm::ShowAllCases() {
  if (Document) ViewOrderBar->Start({});
}

void TPLIXChildDataForm::ViewOrderChanged() {
  const int column = std::max(DataGrid->currentIndex().column(), 0);
  MovingWindow_ = true;
  DataModel->SetOrder(ViewOrderBar->Order(), Document ? Document->CaseCount() : 0);
  FindBar->SetViewOrder(ViewOrder());
  DataGrid->doItemsLayout();
  MovingWindow_ = false;
  // The view starts again from its top, the column kept.
  ShowCases(0);
  if (DataModel->rowCount() > 0 && column < DataModel->columnCount())
    DataGrid->selectionModel()->setCurrentIndex(DataModel->index(0, column), QItemSelectionModel::ClearAndSelect);
  ShowSortIndicator();
  UpdateEditActions();
}

void TPLIXChildDataForm::ShowSortIndicator() {
  QHeaderView* header = DataGrid->horizontalHeader();
  const std::vector<TPLIXSortKey>& keys = ViewOrderBar->Wanted().Sort;
  header->setSortIndicatorShown(!keys.empty());
  // The first key decides first: it carries the arrow.
  if (!keys.empty())
    header->setSortIndicator(keys.front().Variable, keys.front().Descending ? Qt::DescendingOrder : Qt::AscendingOrder);
  UpdateEditActions();
}

bool TPLIXChildDataForm::ViewCellContents(const QModelIndex& index) {
  if (!index.isValid() || DataModel->Pending(index.row())) return false;
  const std::int64_t caseIndex = DataModel->FirstCase() + index.row();
  const QString name = DataModel->headerData(index.column(), Qt::Horizontal, Qt::DisplayRole).toString();
  const QString about = QString::fromStdString(Translate("<PLK>Przypadek %s, zmienna %s<ENU>Case %s, variable %s",
                                                         {std::to_string(DataModel->CaseOf(caseIndex) + 1), FromQString(name)}));
  ShowCellText(this, about, DataModel->CellText(caseIndex, index.column()));
  return true;
}

void TPLIXChildDataForm::GotoCaseExecute() {
  const std::int64_t rows = KnownCaseCount();
  if (rows == 0) return;
  const std::int64_t current = CurrentCase();
  QString answer = QString::number(current >= 0 ? DataModel->CaseOf(current) + 1 : 1);
  const std::string prompt = FillMarkers(ResolveText("<PLK>&Numer przypadku (1-%s):<ENU>Case &number (1-%s):"),
                                        {std::to_string(rows)});
  if (!AskText(this, "<PLK>Przejdź do przypadku<ENU>Go to case", prompt, answer, [rows](const QString& text) {
        bool ok = false;
        const qlonglong n = text.toLongLong(&ok);
        return ok && n >= 1 && n <= rows;
      }))
    return;
  GotoCase(answer.toLongLong());
}

void TPLIXChildDataForm::ShowLabels(bool show) { DataModel->SetShowLabels(show); }

bool TPLIXChildDataForm::ChooseEncoding(const std::string& encoding) {
  if (!Document) return false;
  if (!encoding.empty() && !IsKnownEncoding(encoding)) {
    ErrorBox("<PLK>Kodowanie \"%s\" jest nieznane.<ENU>The encoding \"%s\" is not known.", {encoding});
    return false;
  }
  // The dictionary is read again from the file: it must still be the file indexed.
  try {
    Cache->CheckFileUnchanged();
  } catch (const std::exception& e) {
    ShowWindowError(std::current_exception());
    ErrorBox("%s", {e.what()});
    return false;
  }
  const std::int64_t current = CurrentCase();
  const int column = DataGrid->currentIndex().column();
  const std::int64_t top = TopCase();
  // The grid lets go of the old dictionary before it is replaced.
  DataModel->SetDocument(nullptr, nullptr);
  bool done = true;
  try {
    Document->Reencode(encoding);
    // Remembered under its canonical name; the declared one needs no record.
    ChosenFileEncodings().Set(LoadedFileName, encoding.empty() ? std::string() : UsedEncoding());
  } catch (const std::exception& e) {
    done = false;
    ErrorBox("%s", {e.what()});
  }
  // The cached fields are the file's bytes, whatever they are read as; the cache
  // keeps them, and its check that the file is still the one indexed.
  DataModel->SetDocument(Document.get(), Cache.get());
  FillVariables();
  FillFile();
  // The same cases on screen, a windowed grid's window included: the window
  // first, then the cell, then the scrolling again, which the cell moved.
  ShowCases(top);
  PutCurrentCase(current, column);
  ShowCases(top);
  return done;
}
