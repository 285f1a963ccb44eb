#pragma once
// Analyze > Frequencies: a window for chosen variables of an open file, with
// a page per variable holding the frequency table, the statistics and a chart
// (bars of the categories, or a histogram of a scale variable). The counting
// runs on a worker thread with progress and Cancel.

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "spss/PLIXFrequencies.h"
#include "spss/QOVSPSS.h"

class TPLIXData;
class TKUVByteSource;
class QChartView;

// One variable's page.
class TPLIXFreqPanel : public QWidget {
  Q_OBJECT
public:
  explicit TPLIXFreqPanel(QWidget* parent = nullptr);

  // Shows the table of a variable of `dictionary`; both the dictionary and
  // the labels stay alive as long as the panel shows them.
  void Show(const TQOVSPSSVarList& dictionary, const TQOVSPSSLabelIndex& labels, const TPLIXFreqTable& table);
  // Everything again in the current language.
  void SetTexts();

  // The table as tab-separated lines after a line of titles, as Ctrl+C copies it.
  QString TableText() const;
  // The chart as a picture of its size on the screen (at least 640 x 400).
  QImage ChartImage() const;
  // The chart into a PNG or an SVG file (by its extension), whole or not at
  // all; raises EQOVException when it cannot be written.
  void SaveChart(const std::string& fileName) const;
  // Asks for a file through the dialogs' seam and saves the chart there.
  void SaveChartAs();

  // Bars of the categories rather than a histogram: for nominal and ordinal
  // variables, strings and any variable of few distinct values.
  bool ShowsBars() const { return Bars_; }
  // Tables longer than this offer to show only the most frequent values.
  static constexpr std::size_t kTopRows = 100;
  // Variables of at most this many distinct values get bars whatever their measure.
  static constexpr std::size_t kFewValues = 12;
  // Bars of at most this many categories (the most frequent); the rest are left out.
  static constexpr std::size_t kMostBars = 40;

  QLabel* TitleLabel = nullptr;
  QLabel* NoteLabel = nullptr;
  QCheckBox* TopBox = nullptr;
  QTableWidget* Table = nullptr;
  QTableWidget* Stats = nullptr;
  QChartView* Chart = nullptr;
  QPushButton* SaveChartButton = nullptr;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void Fill();
  void FillChart();
  const TQOVSPSSVarList* Dictionary_ = nullptr;
  const TQOVSPSSLabelIndex* Labels_ = nullptr;
  TPLIXFreqTable Table_;
  bool Bars_ = true;
};

// The cases a data window's filter leaves, which the counts take alone.
struct TPLIXFreqFilter {
  std::string Where;  // the condition, UTF-8; empty: every case
  std::int64_t Shown = 0, Cases = 0;
  std::shared_ptr<const std::vector<bool>> Selected;  // by file case number
};

// The window of one run: a page per variable, computed again when weighting
// is turned on or off.
class TPLIXFreqWindow : public QWidget {
  Q_OBJECT
public:
  // A top-level window owned by `owner`; it reads the document's bytes, so it
  // must go before the document (CloseFrequencyWindows).
  TPLIXFreqWindow(QWidget* owner, const TPLIXData& document, std::vector<int> variables, TPLIXFreqFilter filter = {});
  ~TPLIXFreqWindow() override;

  // Counts (again) on the worker thread, weighted as the check box says.
  void Start();
  // Stops the count; the pages keep what they showed.
  void Cancel();
  bool Running() const { return Worker_.joinable(); }
  void SetTexts();
  TPLIXFreqPanel* Panel(int index) const;
  int PanelCount() const;

  QLabel* StatusLabel = nullptr;
  // "Filter: AGE >= 60 (12,345 of 2,000,000 cases)"; hidden without a filter.
  QLabel* FilterLabel = nullptr;
  QCheckBox* WeightBox = nullptr;
  QProgressBar* Progress = nullptr;
  QPushButton* CancelButton = nullptr;
  QTabWidget* Pages = nullptr;
  // Called on the GUI thread when a count ended (done, cancelled or failed).
  std::function<void()> OnFinished;

private:
  void Poll();
  void Finish();
  void ShowStatus();
  // A copy: the document's own may be read again in another encoding meanwhile.
  std::unique_ptr<TQOVSPSSVarList> Dictionary_;
  TQOVSPSSLabelIndex Labels_;
  const TKUVByteSource& Source_;
  std::vector<int> Variables_;
  TPLIXFreqFilter Filter_;
  std::thread Worker_;
  std::atomic<bool> Stop_{false};
  std::atomic<bool> Done_{false};
  std::atomic<double> Fraction_{0};
  std::vector<TPLIXFreqTable> Result_;
  std::exception_ptr Error_;
  bool Cancelled_ = false;
  QTimer* Timer_ = nullptr;
};

// Opens a frequencies window of `owner` for the variables (dictionary indexes).
TPLIXFreqWindow* OpenFrequencies(QWidget* owner, const TPLIXData& document, std::vector<int> variables,
                                 TPLIXFreqFilter filter = {});
// The frequencies windows of an owner: closed before its document goes, told
// of a change of language.
void CloseFrequencyWindows(QWidget* owner);
void SetFrequencyWindowTexts(QWidget* owner);
// A context menu with "Frequencies..." on a widget: variablesAt tells which
// variables a click at a point is about (none: no menu), open opens them.
void AddFrequenciesMenu(QWidget* widget, std::function<std::vector<int>(QPoint)> variablesAt,
                        std::function<void(std::vector<int>)> open);
