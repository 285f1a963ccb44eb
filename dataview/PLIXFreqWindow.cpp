/*
 * Shows frequency tables of chosen variables, one tab each, with statistics and a bar chart or
 * histogram. TPLIXFreqWindow counts all its variables on a worker thread through CountFrequencies,
 * polls progress every 50 ms, and on finishing hands each result to the panel with the same index.
 * TPLIXFreqPanel keeps its table and draws it through Fill, which builds the table, the statistics
 * and, through FillChart, a new chart; the helpers in the anonymous namespace set up and copy the
 * grids. A change of weighting cancels and counts again, and deleting a window stops and joins its
 * thread.
 */
#include "dataview/PLIXFreqWindow.h"

#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QSplitter>
#include <QSvgGenerator>
#include <QValueAxis>
#include <QVBoxLayout>

#include <algorithm>

#include "dataview/PLIXDisplayText.h"
#include "foundation/QOVDialogs.h"
#include "foundation/QOVFiles.h"
#include "foundation/QOVCodePage.h"
#include "foundation/QOVKernel.h"
#include "foundation/QOVLang.h"
#include "shell/QOVForm.h"
#include "spss/PLIXData.h"
#include "spss/QOVSPSSNumbers.h"

namespace {

QString Utf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QTableWidget* NewTable(QWidget* parent, const char* name) {
  auto* table = new QTableWidget(parent);
  table->setObjectName(name);
  table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  table->setWordWrap(false);
  table->verticalHeader()->hide();
  // Rows are the font's height plus 4 pixels, never less than 16.
  table->verticalHeader()->setDefaultSectionSize(qMax(16, table->fontMetrics().height() + 4));
  return table;
}

void SetCell(QTableWidget* table, int row, int column, const std::string& text, bool number) {
  auto* item = new QTableWidgetItem(Utf8(text));
  // Numbers are right-aligned, text left; the table takes ownership of the item.
  item->setTextAlignment((number ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  table->setItem(row, column, item);
}

// A table's cells as tab-separated lines after a line of its column titles.
QString TabText(const QTableWidget* table) {
  // Headers A and B with one row 1 and 2 give "A\tB\n1\t2\n"; a missing header or cell leaves its
  // place empty.
  QStringList lines;
  QStringList titles;
  for (int c = 0; c < table->columnCount(); ++c) {
    const QTableWidgetItem* h = table->horizontalHeaderItem(c);
    titles << (h ? h->text() : QString());
  }
  lines << titles.join('\t');
  for (int r = 0; r < table->rowCount(); ++r) {
    QStringList cells;
    for (int c = 0; c < table->columnCount(); ++c) {
      const QTableWidgetItem* item = table->item(r, c);
      cells << (item ? item->text() : QString());
    }
    lines << cells.join('\t');
  }
  return lines.join('\n') + '\n';
}

}  // namespace

// ---------------------------------------------------------------- panel

TPLIXFreqPanel::TPLIXFreqPanel(QWidget* parent) : QWidget(parent) {
  setObjectName("FreqPanel");
  auto* layout = new QVBoxLayout(this);
  TitleLabel = new QLabel(this);
  TitleLabel->setObjectName("TitleLabel");
  TitleLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont bold = TitleLabel->font();
  bold.setBold(true);
  TitleLabel->setFont(bold);
  layout->addWidget(TitleLabel);
  NoteLabel = new QLabel(this);
  NoteLabel->setObjectName("NoteLabel");
  NoteLabel->setWordWrap(true);
  layout->addWidget(NoteLabel);

  auto* split = new QSplitter(Qt::Horizontal, this);
  auto* left = new QWidget(split);
  auto* leftLayout = new QVBoxLayout(left);
  leftLayout->setContentsMargins(0, 0, 0, 0);
  TopBox = new QCheckBox(left);
  TopBox->setObjectName("TopBox");
  TopBox->setChecked(true);
  // Show makes it visible when there are more values than kTopRows; toggling it draws the table
  // again.
  TopBox->hide();
  connect(TopBox, &QCheckBox::toggled, this, [this] { Fill(); });
  leftLayout->addWidget(TopBox);
  Table = NewTable(left, "FreqTable");
  // The event filter gives the table, the statistics and the chart their own Ctrl+C.
  Table->installEventFilter(this);
  leftLayout->addWidget(Table, 1);
  auto* right = new QWidget(split);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  Stats = NewTable(right, "StatsTable");
  Stats->setColumnCount(2);
  Stats->horizontalHeader()->hide();
  Stats->installEventFilter(this);
  // Tall enough for 11 statistic rows before it scrolls.
  Stats->setMaximumHeight(Stats->verticalHeader()->defaultSectionSize() * 11 + 4);
  rightLayout->addWidget(Stats);
  Chart = new QChartView(new QChart, right);
  Chart->setObjectName("FreqChart");
  Chart->setRenderHint(QPainter::Antialiasing);
  Chart->setMinimumSize(320, 240);
  // The chart needs the focus to receive Ctrl+C.
  Chart->setFocusPolicy(Qt::StrongFocus);
  Chart->installEventFilter(this);
  rightLayout->addWidget(Chart, 1);
  SaveChartButton = new QPushButton(right);
  SaveChartButton->setObjectName("SaveChartButton");
  connect(SaveChartButton, &QPushButton::clicked, this, [this] { SaveChartAs(); });
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(SaveChartButton);
  rightLayout->addLayout(buttons);
  split->addWidget(left);
  split->addWidget(right);
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 2);
  // The table whole at first: its seven columns take the larger part.
  split->setSizes({640, 420});
  layout->addWidget(split, 1);
  SetTexts();
}

void TPLIXFreqPanel::Show(const TQOVSPSSVarList& dictionary, const TQOVSPSSLabelIndex& labels,
                          const TPLIXFreqTable& table) {
  // The dictionary and label index are borrowed and must outlive the panel; the table is kept for
  // later redraws.
  Dictionary_ = &dictionary;
  Labels_ = &labels;
  Table_ = table;
  const TQOVSPSSVar& var = *dictionary[static_cast<std::size_t>(table.Variable)];
  // Strings always get bars; a numeric variable gets bars only when its values are not binned and
  // it is nominal or ordinal or has at most kFewValues valid values, and a histogram otherwise.
  Bars_ = table.IsString || (!table.Binned && (var.Measure == kMeasureNominal || var.Measure == kMeasureOrdinal ||
                                                table.Valid.size() <= kFewValues));
  // A numeric variable's buckets show as a histogram's ranges, never that many rows.
  TopBox->setVisible(table.Valid.size() > kTopRows && (table.IsString || !table.Binned));
  Fill();
}

void TPLIXFreqPanel::SetTexts() {
  TopBox->setText(Utf8(Translate("<PLK>Tylko %s najczęstszych wartości, reszta zsumowana<ENU>Only the %s most "
                                 "frequent values, the rest summed",
                                 {std::to_string(kTopRows)})));
  SaveChartButton->setText(QText("<PLK>Zapisz wykres...<ENU>Save chart..."));
  Chart->setToolTip(QText("<PLK>Ctrl+C kopiuje wykres jako obraz<ENU>Ctrl+C copies the chart as a picture"));
  // Before the first Show there is nothing to draw.
  if (Dictionary_) Fill();
}

void TPLIXFreqPanel::Fill() {
  if (!Dictionary_) return;
  const TQOVSPSSVarList& dict = *Dictionary_;
  const TQOVSPSSVar& var = *dict[static_cast<std::size_t>(Table_.Variable)];
  QString title = DisplayText(var.Name, dict.Encoding);
  if (!var.Label.empty()) title += QStringLiteral(": ") + DisplayText(var.Label, dict.Encoding);
  TitleLabel->setText(title);
  QStringList notes;
  if (Table_.Weighted) {
    const TQOVSPSSVar& w = *dict[static_cast<std::size_t>(Table_.WeightVariable)];
    notes << Utf8(Translate("<PLK>Ważone zmienną %s.<ENU>Weighted by %s.", {ToUtf8(w.Name, dict.Encoding)}));
  }
  if (Table_.BadWeights)
    notes << QText("<PLK>Przypadki z wagą brakującą, zerową lub ujemną liczą się 0.<ENU>Cases whose weight is "
                   "missing, zero or negative count 0.");
  if (Table_.Binned)
    notes << (Table_.IsString ? QText("<PLK>Za wiele różnych wartości: te spoza listy są zsumowane.<ENU>Too many "
                                      "distinct values: those not listed are summed.")
                              : QText("<PLK>Za wiele różnych wartości: wiersze to przedziały (percentyle są "
                                      "dokładne).<ENU>Too many distinct values: the rows are ranges (the "
                                      "percentiles are exact)."));
  NoteLabel->setText(notes.join(' '));
  NoteLabel->setVisible(!notes.isEmpty());

  // Only the table is cut to the most frequent values; the statistics and chart use the whole
  // table.
  const TPLIXFreqTable shown =
      TopBox->isVisible() && TopBox->isChecked() ? TopRows(Table_, kTopRows) : Table_;
  const std::vector<TPLIXFreqLine> lines = FreqTableLines(dict, *Labels_, shown);
  std::vector<std::string> titles = FreqTableTitles();
  // An empty first title heads the block column.
  titles.insert(titles.begin(), std::string());
  // clear drops the headers as well, so they are set again below.
  Table->clear();
  Table->setColumnCount(static_cast<int>(titles.size()));
  QStringList headers;
  for (const std::string& t : titles) headers << Utf8(t);
  Table->setHorizontalHeaderLabels(headers);
  Table->setRowCount(static_cast<int>(lines.size()));
  for (int r = 0; r < static_cast<int>(lines.size()); ++r) {
    const TPLIXFreqLine& l = lines[static_cast<std::size_t>(r)];
    SetCell(Table, r, 0, l.Block, false);
    // Values are right-aligned only for numeric variables.
    SetCell(Table, r, 1, l.Value, !Table_.IsString);
    SetCell(Table, r, 2, l.Label, false);
    SetCell(Table, r, 3, l.Frequency, true);
    SetCell(Table, r, 4, l.Percent, true);
    SetCell(Table, r, 5, l.ValidPercent, true);
    SetCell(Table, r, 6, l.CumulativePercent, true);
  }
  Table->resizeColumnsToContents();

  const auto stats = FreqStatLines(var, Table_);
  Stats->clear();
  Stats->setRowCount(static_cast<int>(stats.size()));
  for (int r = 0; r < static_cast<int>(stats.size()); ++r) {
    SetCell(Stats, r, 0, stats[static_cast<std::size_t>(r)].first, false);
    SetCell(Stats, r, 1, stats[static_cast<std::size_t>(r)].second, true);
  }
  Stats->resizeColumnsToContents();
  // The statistics are hidden when there are none.
  Stats->setVisible(!stats.empty());
  FillChart();
}

void TPLIXFreqPanel::FillChart() {
  const TQOVSPSSVarList& dict = *Dictionary_;
  const TQOVSPSSVar& var = *dict[static_cast<std::size_t>(Table_.Variable)];
  // A new chart each time; the old one is deleted once it is replaced.
  auto* chart = new QChart;
  chart->legend()->hide();
  auto* set = new QBarSet(QText("<PLK>Liczebność<ENU>Frequency"));
  QStringList categories;
  if (Bars_) {
    // Bars show at most kMostBars values, each named by its value label or, lacking one, by its
    // value.
    const TPLIXFreqTable shown = TopRows(Table_, kMostBars);
    for (const TPLIXFreqRow& r : shown.Valid) {
      const std::string label = FreqLabelText(dict, *Labels_, shown, r);
      categories << DisplayText(label.empty() ? FreqValueText(var, r) : label, dict.Encoding);
      *set << r.Count;
    }
    chart->setTitle(QText("<PLK>Liczebności kategorii<ENU>Frequencies of the categories"));
  } else {
    // HistogramBins picks the number of bins from the valid total; each bar is named by its
    // range's low end.
    for (const TPLIXFreqRow& r : Histogram(Table_, HistogramBins(Table_.ValidTotal))) {
      categories << DisplayText(ShownNumber(var, r.Low), dict.Encoding);
      *set << r.Count;
    }
    chart->setTitle(QText("<PLK>Histogram<ENU>Histogram"));
  }
  auto* series = new QBarSeries;
  series->append(set);
  // A width of 1 makes the histogram's bars touch.
  if (!Bars_) series->setBarWidth(1.0);
  chart->addSeries(series);
  auto* axisX = new QBarCategoryAxis;
  axisX->append(categories);
  axisX->setTitleText(DisplayText(var.Name, dict.Encoding));
  // Slanted labels take long labels and many bars without cutting them short.
  qsizetype longest = 0;
  for (const QString& c : categories) longest = std::max(longest, c.size());
  axisX->setTruncateLabels(false);
  // More than 8 categories stand upright; otherwise they slant when the longest label's length
  // times the count exceeds 40, as 5 categories of up to 10 characters give 50.
  if (categories.size() > 8) axisX->setLabelsAngle(-90);
  else if (longest * categories.size() > 40) axisX->setLabelsAngle(-45);
  chart->addAxis(axisX, Qt::AlignBottom);
  series->attachAxis(axisX);
  auto* axisY = new QValueAxis;
  axisY->setTitleText(QText(Table_.Weighted ? "<PLK>Liczebność (ważona)<ENU>Frequency (weighted)"
                                            : "<PLK>Liczebność<ENU>Frequency"));
  axisY->setLabelFormat("%g");
  chart->addAxis(axisY, Qt::AlignLeft);
  series->attachAxis(axisY);
  // Called after the series is attached, so the rounded range covers the counts.
  axisY->applyNiceNumbers();
  QChart* old = Chart->chart();
  // setChart releases the old chart instead of deleting it, so it is deleted here, the
  // constructor's empty chart included.
  Chart->setChart(chart);
  delete old;
}

QString TPLIXFreqPanel::TableText() const { return TabText(Table); }

QImage TPLIXFreqPanel::ChartImage() const {
  // Each side is the larger of the view's and the minimum, so a 500 by 600 view gives 640 by 600.
  const QSize size = Chart->size().expandedTo(QSize(640, 400));
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  // The whole scene is scaled into the image.
  Chart->chart()->scene()->render(&painter, QRectF(QPointF(0, 0), size), Chart->chart()->sceneBoundingRect());
  return image;
}

void TPLIXFreqPanel::SaveChart(const std::string& fileName) const {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // The extension alone picks SVG; any other name gets a PNG.
  const bool svg = QString::fromStdString(fileName).endsWith(".svg", Qt::CaseInsensitive);
  if (svg) {
    const QSize size = Chart->size().expandedTo(QSize(640, 400));
    QSvgGenerator generator;
    generator.setOutputDevice(&buffer);
    generator.setSize(size);
    generator.setViewBox(QRect(QPoint(0, 0), size));
    generator.setTitle(TitleLabel->text());
    QPainter painter(&generator);
    Chart->chart()->scene()->render(&painter, QRectF(QPointF(0, 0), size), Chart->chart()->sceneBoundingRect());
    painter.end();
  } else if (!ChartImage().save(&buffer, "PNG")) {
    throw EQOVException("<PLK>Nie można utworzyć obrazu wykresu.<ENU>The chart's picture cannot be made.");
  }
  // The file is written from memory in one go with mode 0644; its errors, like the PNG one, go to
  // the caller.
  WriteFileAtomically(fileName, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), 0644);
}

void TPLIXFreqPanel::SaveChartAs() {
  if (!Dictionary_) return;
  const TQOVSPSSVar& var = *(*Dictionary_)[static_cast<std::size_t>(Table_.Variable)];
  std::string fileName;
  // filterIndex counts from 1: 1 is PNG, 2 is SVG.
  int filterIndex = 1;
  const std::string filter =
      Translate("<PLK>Obraz PNG (*.png)|*.png|Rysunek SVG (*.svg)|*.svg<ENU>PNG image (*.png)|*.png|SVG drawing "
                "(*.svg)|*.svg");
  // No default extension: the one of the filter chosen is added below.
  if (!SaveFileDialog(Translate("<PLK>Zapisz wykres<ENU>Save chart"), filter, "",
                      ToUtf8(var.Name, Dictionary_->Encoding) + ".png", &fileName, &filterIndex, ofOverwritePrompt))
    return;
  const bool svgChosen = filterIndex == 2;
  const QString name = QString::fromStdString(fileName);
  // A name with its own .png or .svg keeps it, and that extension, not the filter chosen, decides
  // the format in SaveChart.
  if (!name.endsWith(".png", Qt::CaseInsensitive) && !name.endsWith(".svg", Qt::CaseInsensitive))
    fileName += svgChosen ? ".svg" : ".png";
  try {
    SaveChart(fileName);
  } catch (const std::exception& e) {
    ShowMessageBox(this, QText("<PLK>Błąd<ENU>Error"), QString::fromUtf8(e.what()), QMessageBox::Critical,
                   QMessageBox::Ok);
  }
}

bool TPLIXFreqPanel::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Copy)) {
    // Ctrl+C is consumed in all three cases; anything else watched here is the frequency table.
    if (watched == Chart) QApplication::clipboard()->setImage(ChartImage());
    else if (watched == Stats) QApplication::clipboard()->setText(TabText(Stats));
    else QApplication::clipboard()->setText(TableText());
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------- window

TPLIXFreqWindow::TPLIXFreqWindow(QWidget* owner, const TPLIXData& document, std::vector<int> variables,
                                 TPLIXFreqFilter filter)
    : QWidget(owner, Qt::Window),
      Dictionary_(static_cast<TQOVSPSSVarList*>(document.Dictionary().CreateFrom().release())),
      Labels_(*Dictionary_),
      Source_(document.Source()),
      Variables_(std::move(variables)),
      Filter_(std::move(filter)) {
  // Labels_ is built from *Dictionary_ in the initializer list, which works only because members
  // are initialized in declaration order with Dictionary_ first.
  setObjectName("FreqWindow");
  resize(1120, 680);
  auto* layout = new QVBoxLayout(this);
  auto* top = new QHBoxLayout;
  WeightBox = new QCheckBox(this);
  WeightBox->setObjectName("WeightBox");
  // Weighting is on, and offered, only when the file names a weight variable.
  WeightBox->setChecked(Dictionary_->WeightVariable() != nullptr);
  WeightBox->setVisible(Dictionary_->WeightVariable() != nullptr);
  connect(WeightBox, &QCheckBox::toggled, this, [this] {
    // The running count is stopped and joined before Start, which does nothing while a thread is
    // joinable; Finish is skipped, and Start resets the state itself.
    Cancel();
    if (Worker_.joinable()) Worker_.join();
    Timer_->stop();
    Start();
  });
  top->addWidget(WeightBox);
  FilterLabel = new QLabel(this);
  FilterLabel->setObjectName("FilterLabel");
  // The filter line shows only when a filter is in force.
  FilterLabel->setVisible(!Filter_.Where.empty());
  top->addWidget(FilterLabel);
  top->addStretch(1);
  StatusLabel = new QLabel(this);
  StatusLabel->setObjectName("StatusLabel");
  top->addWidget(StatusLabel);
  Progress = new QProgressBar(this);
  Progress->setObjectName("Progress");
  Progress->setRange(0, 100);
  top->addWidget(Progress);
  CancelButton = new QPushButton(this);
  CancelButton->setObjectName("CancelButton");
  connect(CancelButton, &QPushButton::clicked, this, [this] { Cancel(); });
  top->addWidget(CancelButton);
  layout->addLayout(top);
  Pages = new QTabWidget(this);
  Pages->setObjectName("Pages");
  // One tab per variable in the order of Variables_, so tab i shows result i.
  for (int index : Variables_) {
    auto* panel = new TPLIXFreqPanel(Pages);
    Pages->addTab(panel, DisplayText((*Dictionary_)[static_cast<std::size_t>(index)]->Name, Dictionary_->Encoding));
  }
  layout->addWidget(Pages, 1);
  Timer_ = new QTimer(this);
  Timer_->setInterval(50);
  connect(Timer_, &QTimer::timeout, this, [this] { Poll(); });
  SetTexts();
}

TPLIXFreqWindow::~TPLIXFreqWindow() {
  // Asks the count to stop and waits, since a joinable thread at destruction ends the program and
  // the thread uses this window's members.
  Stop_.store(true, std::memory_order_relaxed);
  if (Worker_.joinable()) Worker_.join();
}

void TPLIXFreqWindow::Start() {
  // Does nothing while a count runs.
  if (Running()) return;
  Stop_.store(false);
  Done_.store(false);
  Fraction_.store(0);
  Error_ = nullptr;
  Cancelled_ = false;
  Result_.clear();
  TPLIXFreqOptions options;
  options.Weighted = WeightBox->isChecked();
  // Only the filter's selected cases are counted.
  options.Cases = Filter_.Selected;
  Progress->setValue(0);
  Progress->show();
  CancelButton->show();
  ShowStatus();
  Worker_ = std::thread([this, options] {
    try {
      // The worker writes Result_ or Error_ before the release store of Done_, so Poll's acquire
      // load sees them.
      Result_ = CountFrequencies(*Dictionary_, Source_, Variables_, options,
                                 [this](double f) { Fraction_.store(f, std::memory_order_relaxed); }, &Stop_);
    } catch (...) {
      Error_ = std::current_exception();
    }
    Done_.store(true, std::memory_order_release);
  });
  Timer_->start();
}

// Only raises the flag; the count sees it and ends, and Poll finishes as usual.
void TPLIXFreqWindow::Cancel() { Stop_.store(true, std::memory_order_relaxed); }

void TPLIXFreqWindow::Poll() {
  // A fraction of 0.4, for example, sets 40.
  Progress->setValue(static_cast<int>(Fraction_.load(std::memory_order_relaxed) * 100));
  if (Done_.load(std::memory_order_acquire)) Finish();
}

void TPLIXFreqWindow::Finish() {
  Timer_->stop();
  if (Worker_.joinable()) Worker_.join();
  Progress->hide();
  CancelButton->hide();
  if (Error_) {
    try {
      // A stop counts as cancelled, not as an error; any other error stays in Error_ for
      // ShowStatus, and in both cases the panels keep what they showed.
      std::rethrow_exception(Error_);
    } catch (const EKUVStopped&) {
      Cancelled_ = true;
      Error_ = nullptr;
    } catch (...) {
    }
  } else {
    // Only as many results as there are panels are shown.
    for (std::size_t i = 0; i < Result_.size() && i < static_cast<std::size_t>(PanelCount()); ++i)
      Panel(static_cast<int>(i))->Show(*Dictionary_, Labels_, Result_[i]);
  }
  ShowStatus();
  if (OnFinished) OnFinished();
}

void TPLIXFreqWindow::ShowStatus() {
  QString text;
  // Running stays true until the thread is joined, that is until Finish.
  if (Running()) {
    text = QText("<PLK>Liczenie...<ENU>Counting...");
  } else if (Cancelled_) {
    text = QText("<PLK>Przerwano.<ENU>Cancelled.");
  } else if (Error_) {
    try {
      std::rethrow_exception(Error_);
    } catch (const std::exception& e) {
      text = QString::fromUtf8(e.what());
    } catch (...) {
    }
  }
  StatusLabel->setText(text);
}

void TPLIXFreqWindow::SetTexts() {
  // Only the file name part of the source's name goes into the title.
  const QString file = QFileInfo(QString::fromStdString(Source_.Name())).fileName();
  setWindowTitle(Utf8(Translate("<PLK>Częstości - %s<ENU>Frequencies - %s", {file.toStdString()})));
  const TQOVSPSSVar* w = Dictionary_->WeightVariable();
  WeightBox->setText(Utf8(Translate("<PLK>Ważenie zmienną %s<ENU>Weight by %s",
                                    {w ? ToUtf8(w->Name, Dictionary_->Encoding) : std::string()})));
  CancelButton->setText(QText("<PLK>Przerwij<ENU>Cancel"));
  if (!Filter_.Where.empty()) {
    const QLocale locale;
    // Counts follow the user's locale, as in Filter: AGE > 60 (1,234 of 5,000 cases).
    FilterLabel->setText(Utf8(Translate("<PLK>Filtr: %s (%s z %s przypadków)<ENU>Filter: %s (%s of %s cases)",
                                        {Filter_.Where, locale.toString(static_cast<qlonglong>(Filter_.Shown)).toStdString(),
                                         locale.toString(static_cast<qlonglong>(Filter_.Cases)).toStdString()})));
  }
  for (int i = 0; i < PanelCount(); ++i) Panel(i)->SetTexts();
  ShowStatus();
}

// Every tab page is a panel added in the constructor.
TPLIXFreqPanel* TPLIXFreqWindow::Panel(int index) const { return static_cast<TPLIXFreqPanel*>(Pages->widget(index)); }
int TPLIXFreqWindow::PanelCount() const { return Pages->count(); }

TPLIXFreqWindow* OpenFrequencies(QWidget* owner, const TPLIXData& document, std::vector<int> variables,
                                 TPLIXFreqFilter filter) {
  auto* window = new TPLIXFreqWindow(owner, document, std::move(variables), std::move(filter));
  // The window deletes itself when closed, and its destructor stops the count.
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->show();
  // The count starts after the window is shown.
  window->Start();
  return window;
}

void CloseFrequencyWindows(QWidget* owner) {
  // Only windows directly owned by `owner`; deleting one stops and joins its count.
  for (TPLIXFreqWindow* w : owner->findChildren<TPLIXFreqWindow*>(Qt::FindDirectChildrenOnly)) delete w;
}

void SetFrequencyWindowTexts(QWidget* owner) {
  for (TPLIXFreqWindow* w : owner->findChildren<TPLIXFreqWindow*>(Qt::FindDirectChildrenOnly)) w->SetTexts();
}

void AddFrequenciesMenu(QWidget* widget, std::function<std::vector<int>(QPoint)> variablesAt,
                        std::function<void(std::vector<int>)> open) {
  widget->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(widget, &QWidget::customContextMenuRequested, widget, [widget, variablesAt, open](QPoint at) {
    std::vector<int> variables = variablesAt(at);
    // No variables at the point clicked: no menu.
    if (variables.empty()) return;
    QMenu menu(widget);
    QAction* item = menu.addAction(QText("<PLK>&Częstości...<ENU>&Frequencies..."));
    item->setObjectName("FrequenciesMenuItem");
    // The menu runs modally; `open` gets the variables only when the item is chosen.
    if (menu.exec(widget->mapToGlobal(at)) == item) open(std::move(variables));
  });
}
