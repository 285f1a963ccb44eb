#pragma once
// The data window's find bar: a strip above the grid (not a dialog) with the
// text to find, where to look and how to match. Enter and F3 find the next
// cell, Shift+F3 the previous one, round the end with a note; Esc stops a
// search and closes the bar. The search runs on a thread of its own and the
// grid goes on answering; each hit is handed to the window to show.

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "spss/PLIXData.h"
#include "spss/PLIXFind.h"
#include "spss/PLIXSort.h"

class TPLIXFindBar : public QWidget {
public:
  explicit TPLIXFindBar(QWidget* parent = nullptr);
  ~TPLIXFindBar() override;

  // The document searched (borrowed; null while there is none). A running
  // search stops first: call it before the document goes or is read anew.
  void SetDocument(TPLIXData* document);
  // The rows of the view in their order (case numbers), borrowed while set;
  // null: all cases in file order. A running search stops first.
  void SetViewOrder(const TPLIXCaseOrder* order);

  // Where a search starts: the current cell's row in the view and its
  // variable (dictionary index; -1 for none).
  std::function<std::pair<std::int64_t, int>()> CurrentCell;
  // Whether the grid shows value labels now.
  std::function<bool()> LabelsShown;
  // Shows a hit: the row of the view and the variable.
  std::function<void(std::int64_t row, int variable)> OnHit;

  // Shows the bar with the text selected and the focus in it.
  void Open();
  // Stops a running search and hides the bar.
  void Close();
  // Starts a search from the current cell; false when none can start (no
  // text, no document, one already running).
  bool FindNext();
  bool FindPrevious();
  // Stops a running search and waits for its thread.
  void Stop();
  bool Running() const { return Worker_.joinable(); }
  // What the note beside the buttons says ("Not found"...).
  QString Note() const { return NoteLabel->text(); }

  void SetTexts();

  QLabel* FindLabel = nullptr;
  QLineEdit* TextEdit = nullptr;
  QLabel* InLabel = nullptr;
  QComboBox* InCombo = nullptr;  // 0 all variables, 1 this variable
  QCheckBox* WholeCellBox = nullptr;
  QCheckBox* MatchCaseBox = nullptr;
  QCheckBox* ShownTextBox = nullptr;
  QToolButton* NextButton = nullptr;
  QToolButton* PreviousButton = nullptr;
  QProgressBar* Progress = nullptr;
  QLabel* NoteLabel = nullptr;
  QToolButton* CloseButton = nullptr;

protected:
  void keyPressEvent(QKeyEvent* event) override;

private:
  enum class TNote { None, Searching, Wrapped, NotFound, Stopped, Error };
  bool Start(bool backward);
  void Poll();
  void Finish();
  void ShowNote(TNote note);
  TPLIXFindOptions Options() const;

  TPLIXData* Document_ = nullptr;
  const TPLIXCaseOrder* Order_ = nullptr;
  // The search of the last options, kept while they stay: in a view order
  // its bitmap of matching cases serves every next search.
  std::unique_ptr<TPLIXFind> Find_;
  TPLIXFindOptions FindOptions_;
  std::string FindEncoding_;
  std::thread Worker_;
  std::atomic<bool> Done_{false};
  std::atomic<double> Fraction_{0};
  TPLIXFindHit Hit_;
  std::exception_ptr Error_;
  bool Backward_ = false;
  TNote Note_ = TNote::None;
  std::string ErrorText_;
  QTimer* Timer_ = nullptr;
};
