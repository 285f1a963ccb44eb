#include "dataview/PLIXChildData.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QVBoxLayout>

#include <climits>
#include <exception>

#include "export/PLIXExportDialog.h"
#include "foundation/QOVCodePage.h"
#include "shell/QOVAppGUI.h"
#include "shell/QOVDialog.h"
#include "shell/QOVStatusbar.h"

// ---- Cache ----

TPLIXDataCache::TPLIXDataCache() { Keys_.fill(-1); }

void TPLIXDataCache::SetDocument(TPLIXData* document) {
  Document_ = document;
  Keys_.fill(-1);
  LastFilled_ = 0;
  LastHit_ = 0;
}

int TPLIXDataCache::FindEntry(std::int64_t row) {
  if (Keys_[LastHit_] == row) return LastHit_;
  for (int i = 0; i < kEntries; ++i)
    if (Keys_[i] == row) {
      LastHit_ = i;
      return i;
    }
  return -1;
}

const std::string& TPLIXDataCache::GetCell(std::int64_t row, int column) {
  static const std::string kNoDocument = "?";
  static const std::string kNone;
  if (!Document_) return kNoDocument;
  int entry = FindEntry(row);
  if (entry < 0) {
    LastFilled_ = (LastFilled_ + 1) % kEntries;
    entry = LastFilled_;
    Keys_[entry] = row;
    std::vector<std::string>& texts = Rows_[entry];
    texts.assign(static_cast<std::size_t>(Document_->VariableCount()), std::string());
    try {
      Document_->ReadCases(row, row, [this](std::string_view line) { StoreLine(line); });
    } catch (...) {
      // The entry holds no case now; it must not answer for the row later.
      Keys_[entry] = -1;
      throw;
    }
    LastHit_ = entry;
  }
  const std::vector<std::string>& texts = Rows_[entry];
  if (column < 0 || static_cast<std::size_t>(column) >= texts.size()) return kNone;
  return texts[static_cast<std::size_t>(column)];
}

void TPLIXDataCache::StoreLine(std::string_view line) {
  std::vector<std::string>& texts = Rows_[LastFilled_];
  const int count = Document_ ? Document_->VariableCount() : 0;
  texts.resize(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const std::size_t start = static_cast<std::size_t>(Document_->VariablePosition(i) - 1);
    const std::size_t width = static_cast<std::size_t>(Document_->VariableWidth(i));
    // A short line (never written by the reader) gives short fields, not a crash.
    texts[static_cast<std::size_t>(i)] = start < line.size() ? std::string(line.substr(start, width)) : std::string();
  }
}

// ---- Model ----

namespace {

std::string_view TrimBlanks(std::string_view text) {
  std::size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

bool IsAscii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

QString DisplayText(std::string_view text, const std::string& encoding) {
  if (IsAscii(text)) return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
  if (IsUtf8Encoding(encoding) || encoding.empty()) text = TrimPartialUtf8(text);
  return QString::fromStdString(ToUtf8(text, encoding));
}

TPLIXDataModel::TPLIXDataModel(QObject* parent) : QAbstractTableModel(parent) {}

void TPLIXDataModel::SetDocument(TPLIXData* document, TPLIXDataCache* cache) {
  beginResetModel();
  Document_ = document;
  Cache_ = cache;
  Columns_.clear();
  Rows_ = 0;
  Encoding_.clear();
  if (document) {
    const TQOVSPSSVarList& dict = document->Dictionary();
    Encoding_ = dict.Encoding;
    for (int i = 0; i < document->VariableCount(); ++i) {
      const TQOVSPSSVar& var = *dict[static_cast<std::size_t>(i)];
      TColumn column;
      column.Name = DisplayText(var.Name, Encoding_);
      column.Label = DisplayText(var.Label, Encoding_);
      // Numbers line up on their last digit; strings follow the file's choice.
      if (!var.IsString) column.Align = Qt::AlignRight;
      else if (var.Alignment == 1) column.Align = Qt::AlignRight;
      else if (var.Alignment == 2) column.Align = Qt::AlignHCenter;
      else column.Align = Qt::AlignLeft;
      column.Align |= Qt::AlignVCenter;
      Columns_.push_back(std::move(column));
    }
    const std::int64_t cases = document->CaseCount();
    Rows_ = cases < 0 ? 0 : cases > INT_MAX ? INT_MAX : static_cast<int>(cases);
  }
  endResetModel();
}

int TPLIXDataModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Rows_; }

int TPLIXDataModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(Columns_.size());
}

QString TPLIXDataModel::CellText(int row, int column) const {
  if (!Cache_) return QString();
  try {
    return DisplayText(TrimBlanks(Cache_->GetCell(row, column)), Encoding_);
  } catch (const std::exception& e) {
    // Painting cannot stop for a message box; the status bar says what failed.
    if (ReadError_ != e.what()) {
      ReadError_ = e.what();
      StatusShowText(ReadError_, QColor(Qt::red), false, false);
    }
    return QStringLiteral("?");
  }
}

QVariant TPLIXDataModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::DisplayRole) return CellText(index.row(), index.column());
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Columns_[static_cast<std::size_t>(index.column())].Align);
  return {};
}

QVariant TPLIXDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Vertical) {
    if (role == Qt::DisplayRole) return QString::number(static_cast<qint64>(section) + 1);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    return {};
  }
  if (section < 0 || static_cast<std::size_t>(section) >= Columns_.size()) return {};
  const TColumn& column = Columns_[static_cast<std::size_t>(section)];
  if (role == Qt::DisplayRole) return column.Name;
  if (role == Qt::ToolTipRole) return column.Label.isEmpty() ? column.Name : column.Label;
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
  return {};
}

// ---- Window ----

TPLIXChildDataForm::TPLIXChildDataForm(QWidget* parent) : TQOVFormT<QWidget>(parent) {
  setObjectName("PLIXChildDataForm");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  DataGrid = new QTableView(this);
  DataGrid->setObjectName("DataGrid");
  DataGrid->setWordWrap(false);
  DataGrid->setSortingEnabled(false);
  DataGrid->setCornerButtonEnabled(false);
  DataGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  DataGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DataGrid->setTextElideMode(Qt::ElideRight);
  // Uniform rows: the header never measures a row, so millions of cases cost
  // nothing until they are painted.
  QHeaderView* rows = DataGrid->verticalHeader();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  rows->setDefaultSectionSize(qMax(16, DataGrid->fontMetrics().height() + 4));
  rows->setSectionsClickable(false);
  rows->setHighlightSections(false);
  QHeaderView* columns = DataGrid->horizontalHeader();
  columns->setSectionResizeMode(QHeaderView::Interactive);
  columns->setSectionsMovable(false);
  columns->setSectionsClickable(false);
  columns->setHighlightSections(false);
  columns->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  layout->addWidget(DataGrid);

  DataModel = new TPLIXDataModel(this);
  DataGrid->setModel(DataModel);

  FileExportAction = new QAction(this);
  FileExportAction->setObjectName("FileExportAction");
  FileExportAction->setEnabled(false);
  connect(FileExportAction, &QAction::triggered, this, [this] { FileExportActionExecute(); });
  addAction(FileExportAction);
}

TPLIXChildDataForm::~TPLIXChildDataForm() {
  ReleaseForm();
  // The grid may still ask for cells while the widgets go; it must find no cache.
  DataModel->SetDocument(nullptr, nullptr);
}

void TPLIXChildDataForm::FormCreate() {
  Cache = std::make_unique<TPLIXDataCache>();
  ExportSettings = std::make_unique<TPLIXExportSettings>();
  TQOVFormT<QWidget>::FormCreate();
}

void TPLIXChildDataForm::FormDestroy() {
  TQOVFormT<QWidget>::FormDestroy();
  DataModel->SetDocument(nullptr, nullptr);
  ExportSettings.reset();
  Cache.reset();
  Document.reset();
}

void TPLIXChildDataForm::SetTexts() {
  TQOVFormT<QWidget>::SetTexts();
  SetActionTexts(FileExportAction, "<PLK>E&ksportuj...<ENU>Expor&t...",
                 "<PLK>Eksportuj plik do innych formatów<ENU>Export file to other formats");
}

void TPLIXChildDataForm::OpenFile(const std::string& fileName) {
  LoadFile(fileName);
  FileName_ = fileName;
  setWindowTitle(QString::fromStdString(fileName));
}

void TPLIXChildDataForm::LoadFile(const std::string& fileName) { LoadedFileName = fileName; }

void TPLIXChildDataForm::FirstIdle() {
  TQOVFormT<QWidget>::FirstIdle();
  if (!LoadDocument()) CloseWindow();
}

bool TPLIXChildDataForm::LoadDocument() {
  try {
    Document = std::make_unique<TPLIXData>(LoadedFileName);
  } catch (const std::exception& e) {
    ErrorBox("%s", {e.what()});
    return false;
  }
  DataModel->SetDocument(Document.get(), Cache.get());
  try {
    ScanData();
  } catch (const std::exception& e) {
    ErrorBox("%s", {e.what()});
    return false;
  }
  // The scan counted the cases that are really there.
  DataModel->SetDocument(Document.get(), Cache.get());
  FileExportAction->setEnabled(true);
  if (DataModel->rowCount() > 0 && DataModel->columnCount() > 0) {
    const QModelIndex first = DataModel->index(0, 0);
    DataGrid->selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
  }
  DataGrid->setFocus();
  return true;
}

void TPLIXChildDataForm::ScanData() {
  ProgressBegin(ResolveText("<PLK>Wczytywanie danych...<ENU>Reading data..."), 0, 100);
  struct TEnd {
    ~TEnd() { ProgressEnd(); }
  } end;
  LastPosition_ = -1;
  Document->Scan([this](double fraction) { ExportProgress(fraction); });
  Cache->SetDocument(Document.get());
}

void TPLIXChildDataForm::ExportProgress(double fraction) {
  const int position = ProgressPercent(fraction);
  // The callback comes every ten cases; the screen changes only with the percent.
  if (position == LastPosition_) return;
  LastPosition_ = position;
  ProgressSetPosition(position);
  if (auto* main = dynamic_cast<TQOVAppGUIForm*>(MainForm()); main && main->StatusbarPane)
    main->StatusbarPane->AsWidget()->repaint();
  repaint();
}

void TPLIXChildDataForm::CloseWindow() {
  if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) sub->close();
  else close();
}

void TPLIXChildDataForm::FileExportActionExecute() {
  if (!Document) return;
  ExportSettings->DataFileName = FileName_;
  ExportSettings->VarsFileName = FileName_;
  bool accepted = false;
  {
    TPLIXExportDialog* dialog = CreateForm<TPLIXExportDialog>(this);
    struct TFree {
      TPLIXExportDialog* Form;
      ~TFree() { FreeForm(Form); }
    } guard{dialog};
    dialog->LoadSettings(*ExportSettings);
    accepted = dialog->exec() == QDialog::Accepted;
  }
  if (!accepted) return;
  // The export keeps the event loop waiting; let the screen lose the dialog first.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  DoExport(*ExportSettings);
}

void TPLIXChildDataForm::DoExport(const TPLIXExportSettings& settings) {
  if (!Document) return;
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
    ::DoExport(settings, *Document, FileName_, ui);
  } catch (const std::exception& e) {
    ErrorBox("%s", {e.what()});
    return;
  }
  if (!warnings.empty()) {
    std::string text;
    for (const std::string& w : warnings) text += (text.empty() ? "" : "\n") + w;
    MsgBox(text, ResolveText("<PLK>Ostrzeżenie<ENU>Warning"), QMessageBox::Warning, QMessageBox::Ok);
  }
}
