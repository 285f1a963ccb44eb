#pragma once
// The data window of one SPSS file: a virtual grid whose cells come from a cache
// of the cases decoded last, the indexing of the file at the first idle moment,
// and the export command.

#include <QAbstractTableModel>
#include <QAction>
#include <QTableView>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QLabel>
#include <QProgressDialog>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>

#include "dataview/PLIXCopy.h"
#include "dataview/PLIXDataCache.h"
#include "dataview/PLIXDataModel.h"
#include "dataview/PLIXDisplayText.h"
#include "dataview/PLIXFilePage.h"
#include "dataview/PLIXFindBar.h"
#include "dataview/PLIXVariablesPage.h"
#include "dataview/PLIXViewOrder.h"
#include "export/PLIXExport.h"
#include "foundation/QOVRegistry.h"
#include "shell/QOVChildFile.h"
#include "spss/PLIXData.h"

// Whether new data windows show value labels (View > Value labels); the main
// window keeps it in the settings.
bool& DataWindowsShowLabels();

// The export choices a new data window starts from (Dates as text, Text as
// UTF-8, the ways of writing numbers, the workbook's label choices, the folder
// exported to): the last ones accepted in any window; the
// main window keeps them in the settings.
struct TPLIXExportChoices {
  bool DatesAsText = false;
  bool TextAsUtf8 = false;
  // Absolute; empty before the first export.
  std::string Folder;
  bool ValuesAsShown = false;
  bool NumbersInFull = false;
  // The workbook's labels row and labels instead of codes.
  bool LabelsRow = false;
  bool ValueLabels = false;
};
TPLIXExportChoices& RememberedExportChoices();

// The encodings users chose for files, by absolute path, most recent first; a
// file opened again is read in its chosen encoding. The main window keeps them
// in the settings.
class TPLIXFileEncodings {
public:
  static constexpr int kMaxFiles = 100;
  // Empty when the file has none.
  std::string Find(const std::string& fileName) const;
  // An empty encoding forgets the file's choice.
  void Set(const std::string& fileName, const std::string& encoding);
  void Load(IQOVRegistry& registry, const std::string& settingsKey);
  void Save(IQOVRegistry& registry, const std::string& settingsKey) const;
  std::size_t Count() const { return Files_.size(); }

private:
  std::vector<std::pair<std::string, std::string>> Files_;
};
TPLIXFileEncodings& ChosenFileEncodings();

class TPLIXChildDataForm : public TQOVChildEditGenForm {
public:
  explicit TPLIXChildDataForm(QWidget* parent = nullptr);
  ~TPLIXChildDataForm() override;

  void FormCreate() override;
  void FormDestroy() override;
  void FirstIdle() override;

  // Only stores the name: nothing is read before the first idle moment.
  void LoadFile(const std::string& fileName) override;
  // The window shows its file and never writes it: no Save, no Save As, no backup.
  bool WritesFile() const override;
  bool BackupEnabled() const override;

  // Reads the dictionary, builds the columns and starts indexing the cases on
  // a thread of their own: the first rows show at once, the others as the
  // index reaches them. False (after telling the user) when the file cannot be
  // shown; the window then stays open, captioned, without columns.
  bool LoadDocument();
  // True while the cases are being indexed.
  bool Indexing() const { return Document && Document->Scanning(); }
  // The document is read and indexed (or failed to be): all rows are final.
  bool Loaded() const { return Document && !Document->Scanning(); }

  virtual void FileExportActionExecute();
  // The case export, then the variable export; errors are shown in an error box.
  // A file changed on disk since it was indexed is refused.
  void DoExport(const TPLIXExportSettings& settings);
  // The variables (dictionary indexes, in order) with a cell selected in the grid.
  std::vector<int> SelectedVariables() const;
  // Compares the file with what was indexed (device, inode, size, time); when
  // it changed, the window says so across its top and the text is returned.
  std::string CheckFileChanged();
  // When the window or the program is activated again.
  void CheckFileTime() override;
  // Progress of indexing and export, 0 to 1, on the status bar.
  void ExportProgress(double fraction);
  // A message across the top of the window (an unreadable file, rows that can no
  // longer be read, what the readers read around). The bar keeps where its text
  // comes from and asks again after a change of language; an empty text hides it.
  void ShowWindowMessage(std::function<std::string()> source);
  // The message of an error caught just now, built again in each language.
  void ShowWindowError(std::exception_ptr error);
  // What the readers read around (a file cut short, a damaged block), said in
  // the window's message bar and once on the status bar.
  void ShowReadWarnings();
  // Those warnings in the current language; none while the cases are indexed.
  std::vector<std::string> ReadWarnings() const;

  void SetTexts() override;

  // The selected cells as tab-separated lines, as the grid shows them; the
  // variable names come first when whole columns are selected. Empty when
  // progress stopped it.
  QString SelectionText(const TCopyProgress& progress = {}) const;
  // SelectionText to the clipboard (Ctrl+C, Edit > Copy). A selection of more
  // than QuietCopyCells cells shows its progress and can be cancelled; the
  // window keeps answering meanwhile. When the first rows show that the whole
  // text would take more than AskCopyBytes of memory, the user is asked first
  // (No is the default). False when cancelled or refused.
  bool CopySelection();
  std::int64_t QuietCopyCells = 200000;
  std::int64_t AskCopyBytes = std::int64_t(512) << 20;
  // Rows whose text the memory estimate is made from.
  static constexpr std::int64_t CopySampleRows = 256;
  // The progress dialog of a long copy while it runs; null otherwise.
  QProgressDialog* CopyProgress = nullptr;
  // Makes the case (numbered from 1 as in the file) current and visible;
  // false when there is none, or when the view's filter leaves it out (the
  // status bar says so and the filter stays). A case indexing has not
  // reached yet is waited for, with progress.
  bool GotoCase(std::int64_t number);
  // Edit > Go to case...: asks for the number.
  virtual void GotoCaseExecute();
  // The row of the current cell in the whole view (from 0), -1 when there is
  // none; the case of the file when the view shows file order, else
  // ViewOrder() gives the file's case of a row.
  std::int64_t CurrentCase() const;
  // The row of the view at the grid's top (from 0).
  std::int64_t TopCase() const;
  // Scrolls the grid so that the view's row (from 0) is its top row, moving a
  // windowed grid's window when the case is outside it or near its ends.
  void ShowCases(std::int64_t top);
  // The whole text of a cell, as the grid shows it, in a read-only viewer
  // with Copy (View > Cell contents, a double-click); false for no cell.
  bool ViewCellContents(const QModelIndex& index);
  // Value labels in place of values (View > Value labels).
  void ShowLabels(bool show);
  // Reads names, labels and strings again in another encoding (empty: the
  // declared one); false, after telling the user, when it cannot be used.
  bool ChooseEncoding(const std::string& encoding);
  // The encoding texts are read in; empty before a file is loaded.
  std::string UsedEncoding() const;
  // The variable page from the dictionary alone.
  void FillVariables();
  // The file page: what the file says about itself, and the cases found.
  void FillFile();
  // The data page, with the variable's column current and visible.
  void GotoVariable(int index);
  // Edit > Go to variable...: asks for a name or label, then shows its column selected.
  virtual void GotoVariableExecute();
  // Makes a cell found by the find bar current: the row of the view, the variable's column.
  void ShowFoundCell(std::int64_t row, int variable);

  // The cases in the order the grid shows them (file case numbers from 0),
  // as a filter and a sort leave them; null in file order.
  const TPLIXCaseOrder* ViewOrder() const { return ViewOrderBar->Order().get(); }
  // Sorts the view by the variable, or shows file order again (ClickedColumn's cycle of a header click).
  void SortColumn(int variable);
  // View > Sort ascending / descending: by the current cell's variable.
  void SortCurrentColumn(bool descending);
  // View > Sort cases...: several keys.
  virtual void SortCasesExecute();
  // View > Filter cases...
  virtual void FilterCasesExecute();
  // View > Show all cases: no filter, file order.
  void ShowAllCases();
  // The filter and the sort of the view, on their bar above the grid.
  TPLIXViewOrder* ViewOrderBar = nullptr;
  QAction* ViewSortAscendingAction = nullptr;
  QAction* ViewSortDescendingAction = nullptr;
  QAction* ViewSortCasesAction = nullptr;
  QAction* ViewFilterAction = nullptr;
  QAction* ViewShowAllAction = nullptr;

  // The window's Copy and Go to case, which the main window's Edit menu reaches.
  QAction* EditCopyAction = nullptr;
  QAction* EditGotoCaseAction = nullptr;
  // Edit > Find (the find bar), Find next, Find previous and Go to variable.
  QAction* EditFindAction = nullptr;
  QAction* EditFindNextAction = nullptr;
  QAction* EditFindPreviousAction = nullptr;
  QAction* EditGotoVariableAction = nullptr;
  // Above the grid, shown by Edit > Find.
  TPLIXFindBar* FindBar = nullptr;
  // View > Cell contents, enabled while there is a current cell.
  QAction* ViewCellContentsAction = nullptr;
  // Analyze > Frequencies of the selected columns (else the current one).
  QAction* AnalyzeFrequenciesAction = nullptr;
  // The variables Frequencies counts: whole columns selected, else those with a cell selected,
  // else the current cell's, else the first.
  std::vector<int> FrequencyVariables() const;
  QTabWidget* Pages = nullptr;
  QWidget* DataPage = nullptr;
  TPLIXVariablesPage* VariablesPage = nullptr;
  TPLIXFilePage* FilePage = nullptr;
  QLabel* EncodingLabel = nullptr;
  QTableWidget* VariableGrid = nullptr;
  QLabel* MessageLabel = nullptr;
  // Where the message bar's text comes from; empty when it shows none.
  std::function<std::string()> WindowMessage;
  QTableView* DataGrid = nullptr;
  // The scroll bar over all cases of a windowed grid (the grid's own then
  // spans its window only); hidden otherwise.
  QScrollBar* CaseBar = nullptr;
  TPLIXDataModel* DataModel = nullptr;
  std::unique_ptr<TPLIXDataCache> Cache;
  std::unique_ptr<TPLIXData> Document;
  std::unique_ptr<TPLIXExportSettings> ExportSettings;
  std::string LoadedFileName;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // A new order from the bar: the grid shows it from its top.
  void ViewOrderChanged();
  // The header's sort indicator follows the sort asked for.
  void ShowSortIndicator();
  // Makes the view's row (from 0) current, in the middle of the screen.
  void GotoRow(std::int64_t row);
  // Copy and Go to case enabled exactly when the grid has cells.
  void UpdateEditActions();
  // A changed file ends the export before it starts, in an error box; true then.
  bool RefuseChangedFile();
  // Follows the indexing: progress, rows that became readable, and its end.
  void ScanTick();
  // The end of indexing: the real case count, or the error that stopped it.
  bool FinishScanning();
  // Waits, showing progress in `dialog`, until the cases up to `row` are
  // indexed; false when cancelled.
  bool WaitForRow(std::int64_t row, QProgressDialog& dialog);
  void SelectFirstCell();
  // The cases there are as far as known: while indexing, the header's count
  // when it has one, for going to a case not reached yet.
  std::int64_t KnownCaseCount() const;
  // The rows are the first `cases` cases: the model follows, and a windowed
  // grid stays on the cases it showed.
  void UpdateRows(std::int64_t cases);
  // Starts a windowed grid's window at `first`, keeping the current cell when
  // the window still holds it.
  void MoveWindow(std::int64_t first);
  // Makes the case (from 0) current in `column`, when the window holds it.
  void PutCurrentCase(std::int64_t current, int column);
  // A windowed grid's window must move for its top row to be `top`: the case
  // is outside it, or near an end of it that is not the file's.
  bool WindowMustMove(std::int64_t top) const;
  // The grid's own scrolling moved: the window follows when it comes near an
  // end, and the case scroll bar shows where the grid is.
  void FollowGrid();
  void ShowCaseBar();
  // Rows that fit the grid's height.
  int PageRows() const;
  QTimer* ScanTimer_ = nullptr;
  int LastPosition_ = -1;
  bool FirstCellChosen_ = false;
  // An export dialog of this window was accepted: its names are the user's.
  bool ExportNamesChosen_ = false;
  bool MovingWindow_ = false;
};
