/*
 * Computes and shows a data window's view order. A filter-and-sort request becomes a job that
 * copies the dictionary, parses the condition, builds the sort and a case scan, then runs
 * OrderCases on its own thread. A 50 ms timer polls on the GUI thread: it moves the progress bar,
 * and once the job's Done flag is set, Finish applies the result or reports its error. Cancel only
 * stops the scan and drops the job; the thread stays in Threads_ until Reap joins it. SetDocument,
 * also called from the destructor, joins them all. ShowState keeps the bar in step with both the
 * request in force and the running job.
 */
#include "dataview/PLIXViewOrder.h"

#include <QCollator>
#include <QHBoxLayout>
#include <QLocale>

#include <algorithm>

#include "foundation/QOVClasses.h"
#include "foundation/QOVCodePage.h"
#include "foundation/QOVDialogs.h"
#include "foundation/QOVLang.h"
#include "shell/QOVAppGUI.h"
#include "shell/QOVForm.h"
#include "spss/PLIXCaseScan.h"
#include "spss/PLIXCondition.h"

// Requests are equal when the condition text matches and the keys match one by one, in order, by
// variable and direction.
bool TPLIXViewRequest::operator==(const TPLIXViewRequest& other) const {
  if (Where != other.Where || Sort.size() != other.Sort.size()) return false;
  for (std::size_t i = 0; i < Sort.size(); ++i)
    if (Sort[i].Variable != other.Sort[i].Variable || Sort[i].Descending != other.Sort[i].Descending) return false;
  return true;
}

// Sorted by 3 ascending, a click on 3 gives 3 descending, another click gives no sort, and a click
// on 5 gives 5 ascending. A sort with several keys never counts as "by it", so a click restarts
// with one ascending key.
TPLIXViewRequest ClickedColumn(const TPLIXViewRequest& request, int variable) {
  TPLIXViewRequest next = request;
  const bool byIt = request.Sort.size() == 1 && request.Sort.front().Variable == variable;
  if (!byIt) next.Sort = {{variable, false}};
  else if (!request.Sort.front().Descending) next.Sort = {{variable, true}};
  else next.Sort.clear();
  return next;
}

// The default QLocale supplies the digit grouping, such as 12,345.
std::string CaseCountText(std::int64_t shown, std::int64_t cases) {
  const QLocale locale;
  return Translate("<PLK>%s z %s przypadków<ENU>%s of %s cases",
                   {locale.toString(static_cast<qlonglong>(shown)).toStdString(),
                    locale.toString(static_cast<qlonglong>(cases)).toStdString()});
}

// The lambda captures the collator through a shared_ptr, so every copy of the comparison keeps it
// alive as long as the sort holds one.
TPLIXCollation LocaleCollation(const std::string& encoding) {
  // One collator per sort, used by its worker thread alone; the values come
  // padded with blanks, which take no part.
  auto collator = std::make_shared<QCollator>(QLocale());
  // With numeric mode off, digits compare as characters, so "10" sorts before "9".
  collator->setNumericMode(false);
  return [collator, encoding](std::string_view a, std::string_view b) {
    auto text = [&encoding](std::string_view s) {
      while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
      return QString::fromStdString(ToUtf8(s, encoding));
    };
    return collator->compare(text(a), text(b));
  };
}

struct TPLIXViewOrder::TJob {
  std::unique_ptr<TQOVSPSSVarList> Dictionary;  // a copy: the document's may be read again meanwhile
  std::unique_ptr<TPLIXCondition> Where;
  std::unique_ptr<TPLIXSort> Sort;
  std::unique_ptr<TPLIXCaseScan> Scan;
  std::int64_t Cases = 0;
  // The worker writes this through OnProgress and Poll reads it; relaxed order is enough for a
  // progress value.
  std::atomic<double> Fraction{0};
  // The release store below and the acquire loads in Poll, Reap and Wait make Result and Error
  // visible before Done reads true.
  std::atomic<bool> Done{false};
  TPLIXCaseOrder Result;
  std::exception_ptr Error;

  void Run() {
    try {
      Scan->OnProgress = [this](double fraction) { Fraction.store(fraction, std::memory_order_relaxed); };
      // This runs on the worker thread; any exception, the stop included, is kept in Error and
      // rethrown by Finish on the GUI thread.
      Result = OrderCases(*Scan, Cases, Where.get(), Sort.get());
    } catch (...) {
      Error = std::current_exception();
    }
    Done.store(true, std::memory_order_release);
  }
};

TPLIXViewOrder::TPLIXViewOrder(QWidget* parent) : QWidget(parent) {
  setObjectName("ViewOrderBar");
  setAutoFillBackground(true);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(6, 2, 6, 2);
  InfoLabel = new QLabel(this);
  InfoLabel->setObjectName("ViewOrderLabel");
  InfoLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  Progress = new QProgressBar(this);
  Progress->setObjectName("ViewOrderProgress");
  Progress->setRange(0, 100);
  Progress->setMaximumWidth(200);
  Progress->setTextVisible(false);
  CancelButton = new QPushButton(this);
  CancelButton->setObjectName("ViewOrderCancelButton");
  CancelButton->setAutoDefault(false);
  ShowAllButton = new QPushButton(this);
  ShowAllButton->setObjectName("ViewOrderShowAllButton");
  ShowAllButton->setAutoDefault(false);
  row->addWidget(InfoLabel, 1);
  row->addWidget(Progress);
  row->addWidget(CancelButton);
  row->addWidget(ShowAllButton);
  connect(CancelButton, &QPushButton::clicked, this, [this] { Cancel(); });
  // Without an OnShowAll handler, Show all starts an empty request, which puts file order in force
  // at once.
  connect(ShowAllButton, &QPushButton::clicked, this, [this] {
    if (OnShowAll) OnShowAll();
    else Start({});
  });
  Timer_ = new QTimer(this);
  // At 50 ms, progress and completion are noticed about 20 times a second.
  Timer_->setInterval(50);
  connect(Timer_, &QTimer::timeout, this, [this] { Poll(); });
  SetTexts();
  ShowState();
}

// Going through SetDocument(nullptr) stops and joins every worker before the threads are
// destroyed, since a still-joinable std::thread ends the program when destroyed.
TPLIXViewOrder::~TPLIXViewOrder() { SetDocument(nullptr); }

void TPLIXViewOrder::SetDocument(const TPLIXData* document) {
  Cancel();
  // Waiting for every thread means nothing still reads the old document once it is replaced.
  Reap(true);
  Document_ = document;
  Request_ = {};
  Order_.reset();
  Filtered_.reset();
  FileCases_ = document ? document->CaseCount() : 0;
  ShowState();
}

bool TPLIXViewOrder::Start(const TPLIXViewRequest& request) {
  if (!Document_) return false;
  Cancel();
  if (request.Empty()) {
    Apply(request, nullptr);
    return true;
  }
  auto job = std::make_shared<TJob>();
  // The count is taken now for the scan; Apply reads it again for the bar.
  job->Cases = Document_->CaseCount();
  try {
    // Condition, sort and scan are all built against the job's own copy, which lives as long as
    // the job.
    job->Dictionary = CopyOf(Document_->Dictionary());
    if (!request.Where.empty()) job->Where = std::make_unique<TPLIXCondition>(request.Where, *job->Dictionary);
    if (!request.Sort.empty()) {
      job->Sort = std::make_unique<TPLIXSort>(*job->Dictionary, request.Sort);
      job->Sort->MemoryLimit = MemoryLimit;
      job->Sort->Collation = LocaleCollation(job->Dictionary->Encoding);
      // Refused before a case is read.
      job->Sort->CheckMemory(job->Cases);
    }
    job->Scan = std::make_unique<TPLIXCaseScan>(*job->Dictionary, Document_->Source(),
                                                OrderVariables(job->Where.get(), job->Sort.get()));
    // Once the file is indexed, both cores read it.
    if (const TKUVReaderSPSS* reader = Document_->Reader()) job->Scan->ShareIndex(*reader);
  } catch (const std::exception& e) {
    // The order in force stays, but any computation that was running has already been cancelled
    // above.
    ErrorBox("%s", {e.what()});
    return false;
  }
  // The job is held both here and beside its thread, so Cancel can drop Job_ while the thread
  // keeps its own reference.
  Job_ = job;
  JobRequest_ = request;
  // The thread starts only after every setup step has succeeded.
  Threads_.emplace_back(std::thread([job] { job->Run(); }), job);
  Timer_->start();
  ShowState();
  if (OnRequest) OnRequest();
  return true;
}

void TPLIXViewOrder::Cancel() {
  if (!Job_) return;
  // The thread ends soon (a sort already sorting ends when it has sorted) and is joined then.
  Job_->Scan->Stop();
  // Once Job_ is dropped, Poll no longer sees the job's result; Reap joins the thread later.
  // Request_ and Order_ are left untouched.
  Job_.reset();
  ShowState();
  if (OnRequest) OnRequest();
}

void TPLIXViewOrder::Reap(bool wait) {
  for (auto it = Threads_.begin(); it != Threads_.end();) {
    // With wait set, every thread is stopped and joined, running or not; otherwise only those
    // whose Done is set.
    if (wait || it->second->Done.load(std::memory_order_acquire)) {
      it->second->Scan->Stop();
      it->first.join();
      it = Threads_.erase(it);
    } else {
      ++it;
    }
  }
  // The timer stops once there is neither a job to poll nor a thread to join.
  if (!Job_ && Threads_.empty()) Timer_->stop();
}

// Sleeps in 2 ms steps on the calling thread without processing events, then lets Poll finish the
// job; with nothing running, Poll only reaps.
void TPLIXViewOrder::Wait() {
  while (Job_ && !Job_->Done.load(std::memory_order_acquire)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  Poll();
}

void TPLIXViewOrder::Poll() {
  if (Job_) {
    // While running, the scan's 0..1 fraction is shown as 0..95 percent, so 0.5 gives 47; the bar
    // stays short of full until the result is applied.
    if (Job_->Done.load(std::memory_order_acquire)) Finish();
    else Progress->setValue(static_cast<int>(Job_->Fraction.load(std::memory_order_relaxed) * 95));
  }
  Reap(false);
}

void TPLIXViewOrder::Finish() {
  // Job_ is emptied first, so ShowState and Running see no job, and Reap can join the finished
  // thread.
  std::shared_ptr<TJob> job = std::move(Job_);
  Job_.reset();
  Reap(false);
  if (job->Error) {
    ShowState();
    if (OnRequest) OnRequest();
    // A stopped scan (EKUVStopped) ends silently; other errors open an error box. In both cases
    // the order in force stays.
    try {
      std::rethrow_exception(job->Error);
    } catch (const EKUVStopped&) {
    } catch (const std::exception& e) {
      ErrorBox("%s", {e.what()});
    }
    return;
  }
  // The result is moved into a shared const order, so views may keep it while a later Apply
  // replaces it.
  Apply(JobRequest_, std::make_shared<const TPLIXCaseOrder>(std::move(job->Result)));
}

void TPLIXViewOrder::Apply(const TPLIXViewRequest& request, std::shared_ptr<const TPLIXCaseOrder> order) {
  Request_ = request;
  Order_ = std::move(order);
  // Clearing the cache makes FilteredCases rebuild from the new order.
  Filtered_.reset();
  if (Document_) FileCases_ = Document_->CaseCount();
  ShowState();
  if (OnOrder) OnOrder();
  if (OnRequest) OnRequest();
  const std::string count = CountText();
  // The status bar shows the count only under a filter; CountText is empty otherwise.
  if (!count.empty()) StatusShowText(count, WindowTextColor(), true, false);
}

std::string TPLIXViewOrder::CountText() const {
  if (!Order_ || Request_.Where.empty()) return std::string();
  return CaseCountText(static_cast<std::int64_t>(Order_->size()), FileCases_);
}

std::string TPLIXViewOrder::FilterText() const {
  if (!Order_ || Request_.Where.empty()) return std::string();
  return Translate("<PLK>Filtr: %s (%s)<ENU>Filter: %s (%s)", {Request_.Where, CountText()});
}

std::shared_ptr<const std::vector<bool>> TPLIXViewOrder::FilteredCases() const {
  if (!Order_ || Request_.Where.empty()) return nullptr;
  if (!Filtered_) {
    // One flag per file case, built on first use and kept until Apply or SetDocument clears it.
    // Order {4, 0} with 5 cases gives true, false, false, false, true. Case numbers outside the
    // file are skipped, and a negative FileCases_ gives an empty vector.
    auto cases = std::make_shared<std::vector<bool>>(static_cast<std::size_t>(std::max<std::int64_t>(FileCases_, 0)));
    for (std::int64_t k : *Order_)
      if (k >= 0 && static_cast<std::size_t>(k) < cases->size()) (*cases)[static_cast<std::size_t>(k)] = true;
    Filtered_ = std::move(cases);
  }
  return Filtered_;
}

void TPLIXViewOrder::SetTexts() {
  CancelButton->setText(QText("<PLK>Anuluj<ENU>Cancel"));
  ShowAllButton->setText(QText("<PLK>Pokaż wszystkie<ENU>Show all"));
  ShowState();
}

void TPLIXViewOrder::ShowState() {
  const bool running = static_cast<bool>(Job_);
  Progress->setVisible(running);
  CancelButton->setVisible(running);
  // Show all appears only when something other than file order is in force and nothing runs.
  ShowAllButton->setVisible(!running && !Request_.Empty());
  QStringList parts;
  if (running) {
    Progress->setValue(0);
    // The label says filtering only when the job has no sort keys.
    parts << QText(JobRequest_.Sort.empty() ? "<PLK>Filtrowanie przypadków...<ENU>Filtering the cases..."
                                            : "<PLK>Sortowanie przypadków...<ENU>Sorting the cases...");
  } else {
    if (!Request_.Where.empty())
      parts << QString::fromStdString(Translate("<PLK>Filtr: %s · %s<ENU>Filter: %s · %s", {Request_.Where, CountText()}));
    if (!Request_.Sort.empty() && Document_) {
      QStringList keys;
      const TQOVSPSSVarList& dict = Document_->Dictionary();
      for (const TPLIXSortKey& k : Request_.Sort)
        if (static_cast<std::size_t>(k.Variable) < dict.Count())
          keys << QString::fromStdString(ToUtf8(dict[static_cast<std::size_t>(k.Variable)]->Name, dict.Encoding)) +
                      (k.Descending ? QText("<PLK> (malejąco)<ENU> (descending)") : QText("<PLK> (rosnąco)<ENU> (ascending)"));
      parts << QText("<PLK>Sortowanie:<ENU>Sorted by:") + ' ' + keys.join(", ");
    }
  }
  InfoLabel->setText(parts.join(QStringLiteral("   ")));
  // The bar hides when nothing runs and file order is in force.
  setVisible(running || !Request_.Empty());
}
