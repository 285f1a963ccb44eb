// Times what a data window's sort and filter do: one scan of the file's cases
// through the engine (TPLIXCaseScan + OrderCases), strings ordered by the
// user's locale as the window orders them. Prints wall and CPU seconds.
//
//   view-bench FILE 'filter' CONDITION
//   view-bench FILE 'sort' NAME[:desc],...
//   view-bench FILE 'both' CONDITION NAME[:desc],...

#include <QCollator>
#include <QLocale>
#include <QString>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

#include "foundation/QOVCodePage.h"
#include "spss/PLIXCaseScan.h"
#include "spss/PLIXCondition.h"
#include "spss/PLIXData.h"
#include "spss/PLIXSort.h"

namespace {

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: view-bench FILE filter|sort|both ARGS\n");
    return 2;
  }
  const std::string mode = argv[2];
  const std::string where = mode == "sort" ? std::string() : argv[3];
  const std::string keys = mode == "filter" ? std::string() : argv[mode == "both" ? 4 : 3];
  try {
    TPLIXData document(argv[1]);
    document.Scan(nullptr);  // the window's index, made when the file opened: not timed
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = CpuSeconds();
    const TQOVSPSSVarList& dict = document.Dictionary();
    std::unique_ptr<TPLIXCondition> condition;
    if (!where.empty()) condition = std::make_unique<TPLIXCondition>(where, dict);
    std::unique_ptr<TPLIXSort> sort;
    if (!keys.empty()) {
      sort = std::make_unique<TPLIXSort>(dict, ParseSortKeys(keys, dict));
      // As the window's: the user's locale, values converted from the file's encoding.
      auto collator = std::make_shared<QCollator>(QLocale::system());
      sort->Collation = [collator, encoding = dict.Encoding](std::string_view a, std::string_view b) {
        while (!a.empty() && a.back() == ' ') a.remove_suffix(1);
        while (!b.empty() && b.back() == ' ') b.remove_suffix(1);
        return collator->compare(QString::fromStdString(ToUtf8(a, encoding)), QString::fromStdString(ToUtf8(b, encoding)));
      };
    }
    TPLIXCaseScan scan(dict, document.Source(), OrderVariables(condition.get(), sort.get()));
    scan.ShareIndex(*document.Reader());  // as the window's, once indexed: both cores
    const TPLIXCaseOrder order = OrderCases(scan, document.CaseCount(), condition.get(), sort.get());
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    std::printf("%.3f %.3f %zu\n", wall, CpuSeconds() - cpu0, order.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "view-bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
