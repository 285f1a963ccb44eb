#pragma once
// The order in which a data window shows its cases: a filter (a condition as
// typed) and sort keys, computed on a worker thread through the engine's
// case scan, with a bar above the grid that shows progress, Cancel and, once
// in force, what the view shows ("Filter: AGE >= 60 · 12,345 of 2,000,000
// cases") with Show all.

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "spss/PLIXData.h"
#include "spss/PLIXSort.h"

// What a view asks for: both empty is the file as it is.
struct TPLIXViewRequest {
  std::string Where;               // a condition in UTF-8; empty: every case
  std::vector<TPLIXSortKey> Sort;  // empty: file order
  bool Empty() const { return Where.empty() && Sort.empty(); }
  bool operator==(const TPLIXViewRequest& other) const;
};

// The next sort of a click on a variable's column: ascending, then
// descending, then file order again; a click on another column starts with
// it ascending. The filter stays.
TPLIXViewRequest ClickedColumn(const TPLIXViewRequest& request, int variable);

// "12,345 of 2,000,000 cases" with the digits grouped as the user's locale groups them.
std::string CaseCountText(std::int64_t shown, std::int64_t cases);

// Strings by the user's locale (QCollator), for a sort of values in `encoding`.
TPLIXCollation LocaleCollation(const std::string& encoding);

class TPLIXViewOrder : public QWidget {
public:
  explicit TPLIXViewOrder(QWidget* parent = nullptr);
  ~TPLIXViewOrder() override;

  // The document whose cases are ordered (borrowed; null stops everything
  // and forgets the order).
  void SetDocument(const TPLIXData* document);

  // Starts computing `request`, in place of any computation still running;
  // an empty request puts file order in force at once. False, after telling
  // the user, when it is refused before reading (a condition that cannot be
  // read, a sort beyond MemoryLimit).
  bool Start(const TPLIXViewRequest& request);
  // Stops the computation; the order in force stays.
  void Cancel();
  bool Running() const { return static_cast<bool>(Job_); }
  // Waits for the running computation to end and puts its result in force (for tests and scripts).
  void Wait();

  // What is in force, and what is being computed (the same when nothing runs).
  const TPLIXViewRequest& Request() const { return Request_; }
  const TPLIXViewRequest& Wanted() const { return Job_ ? JobRequest_ : Request_; }
  // The cases in view order; null in file order.
  const std::shared_ptr<const TPLIXCaseOrder>& Order() const { return Order_; }
  // The cases the file has (of the document at the last order).
  std::int64_t FileCases() const { return FileCases_; }
  // "12,345 of 2,000,000 cases"; empty in file order without a filter.
  std::string CountText() const;
  // The filter's condition with its count, for pages that count under it
  // ("Filter: AGE >= 60 (12,345 of 2,000,000 cases)"); empty without a filter.
  std::string FilterText() const;
  // Each case in or out of the filter, by file case number; null without a filter.
  std::shared_ptr<const std::vector<bool>> FilteredCases() const;

  // Bytes a sort may hold.
  std::int64_t MemoryLimit = std::int64_t(1) << 30;
  // When a new order is in force (GUI thread).
  std::function<void()> OnOrder;
  // When the view's request changes (a computation starts or ends): the grid's header follows.
  std::function<void()> OnRequest;
  // When "Show all" is clicked.
  std::function<void()> OnShowAll;

  void SetTexts();

  QLabel* InfoLabel = nullptr;
  QProgressBar* Progress = nullptr;
  QPushButton* CancelButton = nullptr;
  QPushButton* ShowAllButton = nullptr;

private:
  struct TJob;
  void Poll();
  void Finish();
  void Apply(const TPLIXViewRequest& request, std::shared_ptr<const TPLIXCaseOrder> order);
  void ShowState();
  // Threads that were cancelled end on their own and are joined when they have.
  void Reap(bool wait);

  const TPLIXData* Document_ = nullptr;
  TPLIXViewRequest Request_;
  TPLIXViewRequest JobRequest_;
  std::shared_ptr<const TPLIXCaseOrder> Order_;
  mutable std::shared_ptr<const std::vector<bool>> Filtered_;
  std::int64_t FileCases_ = 0;
  std::shared_ptr<TJob> Job_;
  std::vector<std::pair<std::thread, std::shared_ptr<TJob>>> Threads_;
  QTimer* Timer_ = nullptr;
};
