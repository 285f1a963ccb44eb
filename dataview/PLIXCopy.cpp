#include "dataview/PLIXCopy.h"

#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QStringList>

#include <algorithm>
#include <climits>
#include <vector>

#include "dataview/PLIXAskText.h"
#include "dataview/PLIXChildData.h"
#include "foundation/QOVDialogs.h"
#include "foundation/QOVLang.h"
#include "shell/QOVAppGUI.h"
#include "shell/QOVForm.h"

QString SelectionText(const QTableView& grid, const TPLIXDataModel& model, const TCopyProgress& progress) {
  QItemSelectionModel* selection = grid.selectionModel();
  QItemSelection ranges = selection->selection();
  if (ranges.isEmpty() && grid.currentIndex().isValid())
    ranges.select(grid.currentIndex(), grid.currentIndex());
  if (ranges.isEmpty()) return QString();
  int top = INT_MAX, left = INT_MAX, bottom = -1, right = -1;
  for (const QItemSelectionRange& r : ranges) {
    top = std::min(top, r.top());
    left = std::min(left, r.left());
    bottom = std::max(bottom, r.bottom());
    right = std::max(right, r.right());
  }
  const auto clean = [](QString text) {
    // A tab or line break inside a value would move the cells after it.
    for (QChar& c : text)
      if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text;
  };
  QString out;
  // Which columns are selected whole, asked once each: Qt looks at every row
  // of the model to answer. A column not selected in the top row is not.
  std::vector<bool> wholeColumn;
  bool wholeColumns = model.rowCount() > 1;
  for (int c = left; c <= right && wholeColumns; ++c) {
    const bool atTop = selection->isSelected(model.index(top, c));
    wholeColumn.push_back(atTop && selection->isColumnSelected(c));
    if (atTop && !wholeColumn.back()) wholeColumns = false;
  }
  if (wholeColumns) {
    QStringList names;
    for (int c = left; c <= right; ++c)
      names << (wholeColumn[static_cast<std::size_t>(c - left)]
                    ? clean(model.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString())
                    : QString());
    out += names.join('\t') + '\n';
  }
  // Whole columns are all their cases, also those outside a windowed grid's rows.
  const bool allCases = wholeColumns && model.Windowed();
  const std::int64_t base = model.FirstCase();
  const std::int64_t first = allCases ? 0 : base + top;
  const std::int64_t last = allCases ? model.CaseCount() - 1 : base + bottom;
  const std::int64_t total = last - first + 1;
  for (std::int64_t k = first; k <= last; ++k) {
    if (progress && (k - first) % 64 == 0 && !progress(k - first, total, out.size())) return QString();
    const int r = static_cast<int>(k - base);
    QStringList cells;
    for (int c = left; c <= right; ++c) {
      const bool chosen = allCases ? wholeColumn[static_cast<std::size_t>(c - left)]
                                   : selection->isSelected(model.index(r, c)) || ranges.contains(model.index(r, c));
      cells << (chosen ? clean(model.CellText(k, c)) : QString());
    }
    out += cells.join('\t') + '\n';
  }
  return out;
}

namespace {

// Asks whether to go on with a copy of `cells` cells taking about `bytes` of
// memory; No is the default.
bool CopyAnyway(QWidget* parent, std::int64_t cells, double bytes) {
  const std::int64_t megabytes = static_cast<std::int64_t>(bytes / (1 << 20)) + 1;
  return ShowMessageBox(parent, QText("<PLK>Potwierdź<ENU>Confirm"),
                        QString::fromStdString(Translate(
                            "<PLK>Skopiowanie zaznaczonych komórek (%s) zajmie około %s MB pamięci. Eksport (Plik, "
                            "Eksportuj) zapisze dowolnie wiele przypadków do pliku. Czy mimo to skopiować?<ENU>Copying "
                            "the selected cells (%s) will take about %s MB of memory. Export (File, Export) writes any "
                            "number of cases to a file. Copy them anyway?",
                            {std::to_string(cells), std::to_string(megabytes)})),
                        QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                        QMessageBox::No) == QMessageBox::Yes;
}

}  // namespace

bool CopyCells(QWidget* parent, const QTableView& grid, const TPLIXDataModel& model, const TPLIXCopyLimits& limits,
               QProgressDialog** shown) {
  QItemSelectionModel* selection = grid.selectionModel();
  std::int64_t cells = 0;
  for (const QItemSelectionRange& r : selection->selection())
    cells += static_cast<std::int64_t>(r.height()) * r.width();
  // A windowed grid's whole columns are all the file's cases.
  if (model.Windowed() && model.rowCount() > 0)
    cells = std::max(cells, model.CaseCount() * static_cast<std::int64_t>(selection->selectedColumns().size()));
  if (cells <= limits.QuietCells) {
    const QString text = SelectionText(grid, model);
    if (!text.isEmpty()) QApplication::clipboard()->setText(text);
    return true;
  }
  // Whole columns of millions of cases take a while: the window shows how far
  // the copy is, keeps painting, and Cancel (or Esc) stops it.
  QProgressDialog dialog(parent);
  ShowProgressWindow(dialog, "CopyProgressDialog", "<PLK>Kopiowanie<ENU>Copying",
                     "<PLK>Kopiowanie zaznaczonych komórek do schowka...<ENU>Copying the selected cells to the clipboard...");
  if (shown) *shown = &dialog;
  struct TForget {
    QProgressDialog** Dialog;
    ~TForget() {
      if (Dialog) *Dialog = nullptr;
    }
  } forget{shown};
  QElapsedTimer sinceEvents;
  sinceEvents.start();
  bool refused = false;
  const QString text = SelectionText(grid, model, [&](std::int64_t done, std::int64_t total, std::int64_t chars) {
    // The dialog at once, then events every 50 ms: often enough to feel live,
    // seldom enough to cost nothing.
    if (done == 0 || sinceEvents.elapsed() >= 50) {
      dialog.setValue(static_cast<int>(done * 1000 / std::max<std::int64_t>(total, 1)));
      QCoreApplication::processEvents();
      sinceEvents.restart();
    }
    // The whole text is held twice (as the program keeps it, two bytes a
    // character, and as the clipboard hands it out): gigabytes for whole
    // columns of a hundred million cases, enough to bring the machine down.
    if (done == limits.SampleRows && !dialog.wasCanceled()) {
      const double bytes = static_cast<double>(chars) / static_cast<double>(done) * static_cast<double>(total) * 3;
      if (bytes > static_cast<double>(limits.AskBytes) && !CopyAnyway(&dialog, cells, bytes)) refused = true;
    }
    return !refused && !dialog.wasCanceled();
  });
  if (refused || dialog.wasCanceled() || text.isEmpty()) {
    StatusShowText(ResolveText("<PLK>Kopiowanie przerwane.<ENU>Copying cancelled."), WindowTextColor(), true, false);
    return false;
  }
  dialog.setLabelText(QText("<PLK>Przekazywanie do schowka...<ENU>Handing over to the clipboard..."));
  dialog.setValue(1000);
  QApplication::clipboard()->setText(text);
  return true;
}
