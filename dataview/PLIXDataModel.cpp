#include "dataview/PLIXDataModel.h"

#include <QColor>
#include <QFont>
#include <QTextDocument>

#include <algorithm>
#include <climits>
#include <string_view>

#include "dataview/PLIXDisplayText.h"
#include "foundation/QOVLang.h"
#include "shell/QOVAppGUI.h"
#include "spss/QOVSPSSNumbers.h"


namespace {

std::string_view TrimBlanks(std::string_view text) {
  std::size_t first = 0, last = text.size();
  while (first < last && static_cast<unsigned char>(text[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ') --last;
  return text.substr(first, last - first);
}

// The characters before `count`, not ending inside a pair of surrogates.
qsizetype WholeCharacters(const QString& text, qsizetype count) {
  return count > 0 && count < text.size() && text[count - 1].isHighSurrogate() ? count - 1 : count;
}

}  // namespace

QString TipText(const QString& text, bool hint) {
  const bool cut = text.size() > kTipChars;
  QStringList lines;
  for (QString rest : (cut ? text.left(WholeCharacters(text, kTipChars)) + QStringLiteral("…") : text).split('\n')) {
    // Broken at the last blank that leaves a full line, else within the word.
    while (rest.size() > kTipLineChars) {
      qsizetype at = rest.lastIndexOf(' ', kTipLineChars);
      if (at <= 0) at = WholeCharacters(rest, kTipLineChars);
      lines << rest.left(at);
      rest = rest.mid(rest[at] == ' ' ? at + 1 : at);
    }
    lines << rest;
  }
  QString tip = lines.join('\n');
  if (cut && hint)
    tip += "\n\n" + QText("<PLK>Cały tekst: Widok > Zawartość komórki albo dwuklik na komórce.<ENU>The whole text: "
                           "View > Cell contents, or a double-click on the cell.");
  // A value is shown as it is, also one that looks like markup.
  if (Qt::mightBeRichText(tip)) tip = "<p style='white-space:pre'>" + tip.toHtmlEscaped() + "</p>";
  return tip;
}

TPLIXDataModel::TPLIXDataModel(QObject* parent) : QAbstractTableModel(parent) {}

void TPLIXDataModel::SetShowLabels(bool show) {
  if (show == ShowLabels_) return;
  ShowLabels_ = show;
  if (Rows_ > 0 && !Columns_.empty())
    emit dataChanged(index(0, 0), index(Rows_ - 1, static_cast<int>(Columns_.size()) - 1));
}

void TPLIXDataModel::SetDocument(TPLIXData* document, TPLIXDataCache* cache) {
  beginResetModel();
  Document_ = document;
  Cache_ = cache;
  Columns_.clear();
  Rows_ = 0;
  Cases_ = 0;
  Base_ = 0;
  HeaderCases_ = -1;
  Windowed_ = false;
  Encoding_.clear();
  Labels_ = TQOVSPSSLabelIndex();
  if (document) {
    const TQOVSPSSVarList& dict = document->Dictionary();
    Encoding_ = dict.Encoding;
    Labels_.Build(dict);
    for (int i = 0; i < document->VariableCount(); ++i) {
      const TQOVSPSSVar& var = *dict[static_cast<std::size_t>(i)];
      TColumn column;
      column.Name = DisplayText(var.Name, Encoding_);
      column.Label = DisplayText(var.Label, Encoding_);
      column.Var = &var;
      column.IsDate = !var.IsString && HasDateTimeFormat(var);
      // Numbers line up on their last digit; strings follow the file's choice.
      if (!var.IsString) column.Align = Qt::AlignRight;
      else if (var.Alignment == 1) column.Align = Qt::AlignRight;
      else if (var.Alignment == 2) column.Align = Qt::AlignHCenter;
      else column.Align = Qt::AlignLeft;
      column.Align |= Qt::AlignVCenter;
      Columns_.push_back(std::move(column));
    }
    // While indexing goes on, the rows are the cases indexed so far: a grid
    // of the header's count would cost the view 8 bytes and some time per row
    // before the first paint.
    std::int64_t cases = document->CaseCount();
    if (document->Scanning()) cases = document->ReadyCount();
    if (Order_) cases = static_cast<std::int64_t>(Order_->size());
    Cases_ = std::max<std::int64_t>(cases, 0);
    HeaderCases_ = dict.CaseCount;
    Windowed_ = WindowFor(Cases_);
    Rows_ = WindowedRows();
  }
  endResetModel();
}

void TPLIXDataModel::SetOrder(std::shared_ptr<const TPLIXCaseOrder> order, std::int64_t fileCases) {
  beginResetModel();
  Order_ = std::move(order);
  Cases_ = Order_ ? static_cast<std::int64_t>(Order_->size()) : std::max<std::int64_t>(fileCases, 0);
  Base_ = 0;
  Windowed_ = WindowFor(Cases_);
  Rows_ = WindowedRows();
  endResetModel();
}

std::int64_t TPLIXDataModel::PositionOf(std::int64_t fileCase) const {
  if (!Order_) return fileCase >= 0 && fileCase < Cases_ ? fileCase : -1;
  // A filter without a sort keeps file order: a binary search finds the case.
  if (std::is_sorted(Order_->begin(), Order_->end())) {
    const auto at = std::lower_bound(Order_->begin(), Order_->end(), fileCase);
    return at != Order_->end() && *at == fileCase ? at - Order_->begin() : -1;
  }
  const auto at = std::find(Order_->begin(), Order_->end(), fileCase);
  return at != Order_->end() ? at - Order_->begin() : -1;
}

bool TPLIXDataModel::Pending(int row) const {
  return Document_ && Document_->Scanning() && Base_ + row >= Document_->ReadyCount();
}

int TPLIXDataModel::WindowedRows() const {
  if (!Windowed()) return Cases_ > INT_MAX ? INT_MAX : static_cast<int>(Cases_);
  return static_cast<int>(std::clamp<std::int64_t>(Cases_ - Base_, 0, WindowRows));
}

void TPLIXDataModel::SetFirstCase(std::int64_t first) {
  const std::int64_t base = Windowed() ? std::clamp<std::int64_t>(first, 0, std::max<std::int64_t>(Cases_ - WindowRows, 0)) : 0;
  beginResetModel();
  Base_ = base;
  Rows_ = WindowedRows();
  endResetModel();
}

bool TPLIXDataModel::WindowFor(std::int64_t cases) const {
  const bool indexing = Document_ && Document_->Scanning();
  return std::max(cases, indexing ? HeaderCases_ : -1) > GridCasesLimit;
}

void TPLIXDataModel::SetRowCount(std::int64_t cases) {
  Cases_ = std::max<std::int64_t>(cases, 0);
  if (WindowFor(Cases_) != Windowed_) {
    Windowed_ = !Windowed_;
    // Past the limit, the rows become a window (and the reverse, should a
    // scan end with fewer cases than it had found); the caller puts it where
    // the view was.
    SetFirstCase(0);
    return;
  }
  if (Windowed() && Base_ > std::max<std::int64_t>(Cases_ - WindowRows, 0)) {
    SetFirstCase(Base_);
    return;
  }
  const int rows = WindowedRows();
  if (rows > Rows_) {
    beginInsertRows({}, Rows_, rows - 1);
    Rows_ = rows;
    endInsertRows();
  } else if (rows < Rows_) {
    beginRemoveRows({}, rows, Rows_ - 1);
    Rows_ = rows;
    endRemoveRows();
  }
}

int TPLIXDataModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Rows_; }

int TPLIXDataModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(Columns_.size());
}

const std::string* TPLIXDataModel::Field(std::int64_t caseIndex, int column) const {
  if (!Cache_) return nullptr;
  try {
    if (!Order_) return &Cache_->GetCell(caseIndex, column);
    const std::int64_t fileCase = CaseOf(caseIndex);
    if (Cache_->FindEntry(fileCase) < 0) {
      // The rows painted next are this one and those below it: their cases
      // are read together, not a block of the file around each.
      const std::size_t at = static_cast<std::size_t>(std::clamp<std::int64_t>(caseIndex, 0, Cases_));
      const std::size_t count = std::min<std::size_t>(TPLIXDataCache::kBlock, Order_->size() - at);
      Cache_->Fetch(std::span<const std::int64_t>(Order_->data() + at, count));
    }
    return &Cache_->GetCell(fileCase, column);
  } catch (const std::exception& e) {
    // Painting cannot stop for a message box; the status bar and the window say
    // what failed, once painting is over (widgets must not change in mid-paint).
    if (ReadError_ != e.what()) {
      ReadError_ = e.what();
      QMetaObject::invokeMethod(
          const_cast<TPLIXDataModel*>(this),
          [this, text = ReadError_, error = std::current_exception()] {
            StatusShowText(text, QColor(Qt::red), false, false);
            if (OnReadError) OnReadError(error);
          },
          Qt::QueuedConnection);
    }
    return nullptr;
  }
}

QString TPLIXDataModel::ValueText(std::int64_t caseIndex, int column) const {
  if (!Cache_) return QString();
  const std::string* field = Field(caseIndex, column);
  if (!field) return QStringLiteral("?");
  if (column >= 0 && static_cast<std::size_t>(column) < Columns_.size()) {
    const TColumn& c = Columns_[static_cast<std::size_t>(column)];
    if (c.IsDate) {
      const double x = CellNumber(*field);
      if (IsSystemMissing(x)) return QString();
      char text[320];
      const std::size_t n = DateTimeTextTo(*c.Var, x, text);
      // No date text (a value before the calendar began): the number as stored.
      if (n > 0) return QString::fromLatin1(text, static_cast<qsizetype>(n));
    } else if (c.Var && !c.Var->IsString) {
      // Numbers in their print formats, by the one rendering every view uses.
      const double x = CellNumber(*field);
      if (IsSystemMissing(x)) return QString();
      if (x == x) {
        char text[128];
        return QString::fromLatin1(text, static_cast<qsizetype>(ShownNumberTo(*c.Var, x, text)));
      }
    }
  }
  return DisplayText(TrimBlanks(*field), Encoding_);
}

QString TPLIXDataModel::LabelText(std::int64_t caseIndex, int column) const {
  if (!Cache_ || column < 0 || static_cast<std::size_t>(column) >= Columns_.size()) return QString();
  if (!Labels_.HasLabels(static_cast<std::size_t>(column))) return QString();
  const std::string* field = Field(caseIndex, column);
  if (!field) return QString();
  const std::string* label = Labels_.FindCell(static_cast<std::size_t>(column), *field);
  return label ? DisplayText(*label, Encoding_) : QString();
}

QString TPLIXDataModel::CellText(std::int64_t caseIndex, int column) const {
  if (ShowLabels_) {
    const QString label = LabelText(caseIndex, column);
    if (!label.isEmpty()) return label;
  }
  return ValueText(caseIndex, column);
}

bool TPLIXDataModel::IsUserMissing(std::int64_t caseIndex, int column) const {
  if (!Cache_ || column < 0 || static_cast<std::size_t>(column) >= Columns_.size()) return false;
  const TQOVSPSSVar* var = Columns_[static_cast<std::size_t>(column)].Var;
  if (!var || var->MissingCount == 0) return false;
  const std::string* field = Field(caseIndex, column);
  if (!field) return false;
  if (!var->IsString) {
    const double x = CellNumber(*field);
    return !IsSystemMissing(x) && x == x && var->IsMissing(x);
  }
  // A string's missing values are its first eight bytes, compared without trailing blanks.
  std::string_view value(*field);
  if (value.size() > 8) {
    std::string_view rest = value.substr(8);
    if (rest.find_first_not_of(' ') != std::string_view::npos) return false;
    value = value.substr(0, 8);
  }
  while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  for (int i = 0; i < std::min<int>(var->MissingCount, 3); ++i)
    if (value == TQOVSPSSVar::StringText(var->MissingValues[static_cast<std::size_t>(i)])) return true;
  return false;
}

QVariant TPLIXDataModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (Pending(index.row())) {
    // Not indexed yet: a grey mark until the index reaches the row.
    if (role == Qt::DisplayRole) return QStringLiteral("…");
    if (role == Qt::ForegroundRole) return QColor(Qt::gray);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
    return {};
  }
  const std::int64_t k = Base_ + index.row();
  if (role == Qt::DisplayRole) return CellText(k, index.column());
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Columns_[static_cast<std::size_t>(index.column())].Align);
  if (role == Qt::ForegroundRole || role == Qt::FontRole) {
    if (!IsUserMissing(k, index.column())) return {};
    if (role == Qt::ForegroundRole) return QColor(Qt::gray);
    QFont font;
    font.setItalic(true);
    return font;
  }
  if (role == Qt::ToolTipRole) {
    // The value behind a label, and why a grey value is grey.
    QString tip;
    if (ShowLabels_ && !LabelText(k, index.column()).isEmpty()) tip = ValueText(k, index.column());
    if (IsUserMissing(k, index.column())) {
      const QString missing = QText("<PLK>brak danych użytkownika<ENU>user-missing");
      tip = tip.isEmpty() ? ValueText(k, index.column()) + " (" + missing + ")" : tip + " (" + missing + ")";
    }
    return tip.isEmpty() ? QVariant() : QVariant(TipText(tip));
  }
  return {};
}

QVariant TPLIXDataModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation == Qt::Vertical) {
    // The case's number in the file, also in a sorted or filtered view.
    if (role == Qt::DisplayRole) return QString::number(CaseOf(Base_ + section) + 1);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
    return {};
  }
  if (section < 0 || static_cast<std::size_t>(section) >= Columns_.size()) return {};
  const TColumn& column = Columns_[static_cast<std::size_t>(section)];
  if (role == Qt::DisplayRole) return column.Name;
  // A name too long for its column is elided; the tip has it whole, with its label.
  if (role == Qt::ToolTipRole) return TipText(column.Label.isEmpty() ? column.Name : column.Name + '\n' + column.Label, false);
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
  return {};
}

