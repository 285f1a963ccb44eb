#include "dataview/PLIXChildData.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QVBoxLayout>

#include <QEvent>
#include <QHelpEvent>
#include <QToolTip>

#include <sys/stat.h>

#include <algorithm>
#include <climits>
#include <exception>

#include "export/PLIXExportDialog.h"
#include "foundation/QOVCodePage.h"
#include "foundation/QOVKernel.h"
#include "foundation/QOVLang.h"
#include "shell/QOVAppGUI.h"
#include "shell/QOVDialog.h"
#include "shell/QOVStatusbar.h"

// ---- Cache ----

TPLIXDataCache::TPLIXDataCache() { Keys_.fill(-1); }

void TPLIXDataCache::SetDocument(TPLIXData* document) {
  Document_ = document;
  Stamp_ = TFileStamp();
  // The file as it was indexed; any later change is noticed before a read.
  if (document) StampOf(document->FileName, Stamp_);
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

bool TPLIXDataCache::StampOf(const std::string& fileName, TFileStamp& stamp) {
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0) return false;
  stamp.Device = static_cast<unsigned long long>(st.st_dev);
  stamp.Inode = static_cast<unsigned long long>(st.st_ino);
  stamp.Size = static_cast<long long>(st.st_size);
  stamp.ModifiedSeconds = static_cast<long long>(st.st_mtim.tv_sec);
  stamp.ModifiedNanoseconds = static_cast<long long>(st.st_mtim.tv_nsec);
  return true;
}

void TPLIXDataCache::CheckFileUnchanged() const {
  TFileStamp now;
  if (StampOf(Document_->FileName, now) && now == Stamp_) return;
  throw EQOVException(
      "<PLK>Plik \"%s\" zmienił się na dysku (albo zniknął) od chwili otwarcia; dalszych wierszy nie można "
      "pokazać. Zamknij okno i otwórz plik ponownie.<ENU>The file \"%s\" has changed on disk (or is gone) since it "
      "was opened; no more rows can be shown. Close the window and open the file again.",
      TDynStringArr{Document_->FileName});
}

const std::string& TPLIXDataCache::GetCell(std::int64_t row, int column) {
  static const std::string kNoDocument = "?";
  static const std::string kNone;
  if (!Document_) return kNoDocument;
  int entry = FindEntry(row);
  if (entry < 0) {
    CheckFileUnchanged();
    // The block holding the row; rows already here are not read into a second entry.
    const std::int64_t count = Document_->CaseCount();
    const std::int64_t first = row - row % kBlock;
    const std::int64_t last = std::max(row, std::min(first + kBlock - 1, count - 1));
    std::int64_t next = first;
    ++ReadCount_;
    try {
      Document_->ReadCases(first, last, [&](std::string_view line) {
        const std::int64_t current = next++;
        if (current != row && FindEntry(current) >= 0) return;
        LastFilled_ = (LastFilled_ + 1) % kEntries;
        Keys_[LastFilled_] = -1;
        StoreLine(line);
        Keys_[LastFilled_] = current;
      });
    } catch (...) {
      // Cases delivered before the failure are whole; the missing row has no entry.
      throw;
    }
    entry = FindEntry(row);
    if (entry < 0) return kNone;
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
    // Painting cannot stop for a message box; the status bar and the window say
    // what failed, once painting is over (widgets must not change in mid-paint).
    if (ReadError_ != e.what()) {
      ReadError_ = e.what();
      QMetaObject::invokeMethod(
          const_cast<TPLIXDataModel*>(this),
          [this, text = ReadError_] {
            StatusShowText(text, QColor(Qt::red), false, false);
            if (OnReadError) OnReadError(text);
          },
          Qt::QueuedConnection);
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
  layout->addWidget(DataGrid, 1);
  DataGrid->viewport()->installEventFilter(this);

  DataModel = new TPLIXDataModel(this);
  DataModel->OnReadError = [this](const std::string& text) { ShowWindowMessage(text); };
  DataGrid->setModel(DataModel);
  setFocusProxy(DataGrid);

  FileExportAction->setEnabled(false);
  connect(FileExportAction, &QAction::triggered, this, [this] { FileExportActionExecute(); });
}

TPLIXChildDataForm::~TPLIXChildDataForm() {
  ReleaseForm();
  // The grid may still ask for cells while the widgets go; it must find no cache.
  DataModel->SetDocument(nullptr, nullptr);
}

void TPLIXChildDataForm::FormCreate() {
  Cache = std::make_unique<TPLIXDataCache>();
  ExportSettings = std::make_unique<TPLIXExportSettings>();
  TQOVChildEditGenForm::FormCreate();
}

void TPLIXChildDataForm::FormDestroy() {
  TQOVChildEditGenForm::FormDestroy();
  DataModel->SetDocument(nullptr, nullptr);
  if (Cache) Cache->SetDocument(nullptr);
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

void TPLIXChildDataForm::ShowWindowMessage(const std::string& text) {
  MessageLabel->setText(QString::fromStdString(text));
  MessageLabel->setVisible(!text.empty());
}

bool TPLIXChildDataForm::LoadDocument() {
  if (!Cache) return false;
  try {
    Document = std::make_unique<TPLIXData>(LoadedFileName);
  } catch (const std::exception& e) {
    ShowWindowMessage(e.what());
    ErrorBox("%s", {e.what()});
    return false;
  }
  DataModel->SetDocument(Document.get(), Cache.get());
  try {
    ScanData();
  } catch (const std::exception& e) {
    ShowWindowMessage(e.what());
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
  StatusRepaintNow();
  repaint();
}

bool TPLIXChildDataForm::eventFilter(QObject* watched, QEvent* event) {
  // A cell too narrow for its text shows the whole text as tool tip.
  if (watched == DataGrid->viewport() && event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    const QModelIndex index = DataGrid->indexAt(help->pos());
    if (index.isValid()) {
      const QString text = DataModel->data(index, Qt::DisplayRole).toString();
      const int room = DataGrid->visualRect(index).width() - 2 * DataGrid->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) - 4;
      if (!text.isEmpty() && DataGrid->fontMetrics().horizontalAdvance(text) > room) {
        QToolTip::showText(help->globalPos(), text, DataGrid->viewport(), DataGrid->visualRect(index));
        return true;
      }
    }
    QToolTip::hideText();
    event->ignore();
    return true;
  }
  return TQOVChildEditGenForm::eventFilter(watched, event);
}

void TPLIXChildDataForm::FileExportActionExecute() {
  if (!Document) return;
  ExportSettings->DataFileName = FileName();
  ExportSettings->VarsFileName = FileName();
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
    ::DoExport(settings, *Document, FileName(), ui);
  } catch (const std::exception& e) {
    StatusShowText(ResolveText("<PLK>Eksport nie powiódł się.<ENU>The export failed."), QColor(Qt::red), true, false);
    ErrorBox("%s", {e.what()});
    return;
  }
  // The end of an export is said where its progress was shown.
  StatusShowText(ResolveText("<PLK>Eksport zakończony.<ENU>Export finished."), WindowTextColor(), true, false);
  if (!warnings.empty()) {
    std::string text;
    for (const std::string& w : warnings) text += (text.empty() ? "" : "\n") + w;
    MsgBox(text, ResolveText("<PLK>Ostrzeżenie<ENU>Warning"), QMessageBox::Warning, QMessageBox::Ok);
  }
}
