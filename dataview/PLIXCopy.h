#pragma once
// Copying the grid's selected cells to the clipboard as tab-separated text.

#include <QProgressDialog>
#include <QString>
#include <QTableView>
#include <QWidget>

#include <cstdint>
#include <functional>

class TPLIXDataModel;

// Told how many of the selected rows are done and how many characters
// their text has so far; false stops the copy.
using TCopyProgress = std::function<bool(std::int64_t done, std::int64_t total, std::int64_t chars)>;

// The selected cells as tab-separated lines, as the grid shows them; the
// variable names come first when whole columns are selected. Empty when
// progress stopped it.
QString SelectionText(const QTableView& grid, const TPLIXDataModel& model, const TCopyProgress& progress = {});

struct TPLIXCopyLimits {
  // More cells than this show their progress and can be cancelled.
  std::int64_t QuietCells = 200000;
  // The user is asked first when the whole text would take more memory.
  std::int64_t AskBytes = std::int64_t(512) << 20;
  // Rows whose text the memory estimate is made from.
  std::int64_t SampleRows = 256;
};

// SelectionText to the clipboard; a long copy shows a progress window owned by
// `parent` (in *shown while it runs) and keeps the program answering. False
// when cancelled or refused.
bool CopyCells(QWidget* parent, const QTableView& grid, const TPLIXDataModel& model, const TPLIXCopyLimits& limits,
               QProgressDialog** shown = nullptr);
