#pragma once
// The grid's model of a data window: the cells' texts, colours and tips from
// the cache of decoded cases, and the window of rows a very large file is
// shown through.

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dataview/PLIXDataCache.h"
#include "spss/PLIXData.h"
#include "spss/PLIXSort.h"

// The grid's view of the cache: one row per case, one column per variable; the
// row numbers are the vertical header. A file of more than GridCasesLimit
// cases is shown a window of WindowRows cases at a time, from FirstCase():
// Qt's row header keeps 8 bytes and an int pixel position per row, which
// about 100 million rows would overflow. The window moves with the view
// (the data window's case scroll bar); row numbers stay the case numbers.
class TPLIXDataModel : public QAbstractTableModel {
public:
  explicit TPLIXDataModel(QObject* parent = nullptr);

  static inline std::int64_t GridCasesLimit = 10'000'000;
  static inline int WindowRows = 1'000'000;
  // Decided by the cases found, and while indexing by the header's count too,
  // so that a large file is windowed from its first rows.
  bool Windowed() const { return Windowed_; }
  // The case of row 0, numbered from 0.
  std::int64_t FirstCase() const { return Base_; }
  // The cases there are rows for, in all windows together.
  std::int64_t CaseCount() const { return Cases_; }
  // Moves the window to start at `first` (kept within the cases); the rows
  // are reset, and with them the view's selection.
  void SetFirstCase(std::int64_t first);

  // Columns from the document's dictionary and rows from its case count (or
  // the order's, which stays); null: empty.
  void SetDocument(TPLIXData* document, TPLIXDataCache* cache);

  // The rows show the cases of `order` (file case numbers from 0, as a filter
  // and a sort leave them) in its order; null: every case in file order, the
  // `fileCases` of the document. The rows are reset. Every position the model
  // takes and gives (FirstCase, CaseCount, the caseIndex of the texts) counts
  // rows of the view; CaseOf turns one into the case of the file.
  void SetOrder(std::shared_ptr<const TPLIXCaseOrder> order, std::int64_t fileCases);
  const std::shared_ptr<const TPLIXCaseOrder>& Order() const { return Order_; }
  std::int64_t CaseOf(std::int64_t position) const {
    return Order_ && position >= 0 && static_cast<std::size_t>(position) < Order_->size()
               ? (*Order_)[static_cast<std::size_t>(position)]
               : position;
  }
  // The view's position of a file case; -1 when the order leaves it out.
  std::int64_t PositionOf(std::int64_t fileCase) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The texts of a case's cells, by case (from 0, wherever the window is):
  // The text shown: its value label when labels are shown and the value has
  // one, else ValueText.
  QString CellText(std::int64_t caseIndex, int column) const;
  // The value: a date or time in its format's text (blank when system-missing),
  // else the field without surrounding blanks and control characters, in UTF-8
  // from the file's encoding.
  QString ValueText(std::int64_t caseIndex, int column) const;
  // The value label of a cell, empty when it has none.
  QString LabelText(std::int64_t caseIndex, int column) const;
  // A value the file declares missing (user-missing; never system-missing).
  bool IsUserMissing(std::int64_t caseIndex, int column) const;

  // Rows (of the window) the document has not indexed yet (never shown while
  // the rows are the cases indexed so far): a placeholder, never read.
  bool Pending(int row) const;
  // Grows or shrinks the rows to the cases found, keeping the view where it
  // is; a grid that becomes windowed starts at its first case.
  void SetRowCount(std::int64_t cases);

  // Value labels in place of the values that have one.
  void SetShowLabels(bool show);
  bool ShowLabels() const { return ShowLabels_; }

  // The last error of reading a row on demand; empty when none.
  const std::string& ReadError() const { return ReadError_; }
  // Told once per new read error, after the status bar.
  std::function<void(std::exception_ptr)> OnReadError;

private:
  struct TColumn {
    QString Name;
    QString Label;
    Qt::Alignment Align;
    const TQOVSPSSVar* Var = nullptr;
    bool IsDate = false;
  };
  // The field of a cell as the case line holds it; null (after reporting) when it cannot be read.
  const std::string* Field(std::int64_t caseIndex, int column) const;
  TQOVSPSSLabelIndex Labels_;
  bool ShowLabels_ = false;
  TPLIXData* Document_ = nullptr;
  TPLIXDataCache* Cache_ = nullptr;
  std::shared_ptr<const TPLIXCaseOrder> Order_;
  std::string Encoding_;
  std::vector<TColumn> Columns_;
  int Rows_ = 0;
  std::int64_t Cases_ = 0;
  std::int64_t Base_ = 0;
  std::int64_t HeaderCases_ = -1;  // the dictionary's count, -1 when it has none
  bool Windowed_ = false;
  bool WindowFor(std::int64_t cases) const;
  // Rows of a window starting at Base_ over Cases_ cases.
  int WindowedRows() const;
  mutable std::string ReadError_;
};

// A tool tip of readable size for a cell's or a header's text: lines of at most
// kTipLineChars, broken at blanks where there are any, and at most kTipChars of
// the text; a longer one ends in "…" and, with `hint`, says where the whole
// text is shown. Markup in the text is shown as it is.
inline constexpr int kTipChars = 500;
inline constexpr int kTipLineChars = 80;
QString TipText(const QString& text, bool hint = true);
