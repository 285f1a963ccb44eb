/*
 * Turns a typed part request into a variable list and a case order, builds a dictionary holding
 * only the chosen variables, and streams the part's cases from a reader into that dictionary's
 * layout. MakeExportPart parses names, condition and sort keys, and scans the file only when a
 * condition or sort is given. PartDictionary lays the chosen variables end to end, and ReadPart
 * cuts each whole case line to them with TPartLine. ReadPart takes one of three paths: every case
 * as read; a sorted order streamed in one pass that stops after its last case; or any other order
 * gathered window by window into a buffer and handed on in the order's sequence.
 */
#include "export/PLIXExportPart.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "foundation/QOVClasses.h"

std::vector<int> ParseVariableList(std::string_view text, const TQOVSPSSVarList& dictionary) {
  std::vector<int> vars;
  std::size_t start = 0;
  // The <= lets a text ending in a comma yield one last empty name, so "A,B," and an empty text
  // both throw rather than pass; only spaces are trimmed, e.g. " A , B" gives "A" and "B".
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view name = text.substr(start, comma - start);
    start = comma + 1;
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (name.empty())
      throw EPLIXRequestError("<PLK>Na liście zmiennych brakuje nazwy.<ENU>A name is missing in the list of variables.");
    const int index = FindVariable(dictionary, name);
    if (index < 0) throw EPLIXUnknownVariable(std::string(name));
    // The repeat check scans the indexes found so far, so the cost grows with the square of the
    // list's length.
    if (std::find(vars.begin(), vars.end(), index) != vars.end())
      throw EPLIXRequestError("<PLK>Zmienna \"%s\" jest na liście dwa razy.<ENU>The variable \"%s\" is listed twice.",
                          {std::string(name)});
    vars.push_back(index);
  }
  return vars;
}

std::unique_ptr<TQOVSPSSVarList> PartDictionary(const TQOVSPSSVarList& dictionary, const std::vector<int>& variables) {
  // The copy keeps the dictionary's file-wide settings; Clear then empties its variables, and
  // WeightIndex 0 stays unless a chosen variable is the weight.
  std::unique_ptr<TQOVSPSSVarList> part = CopyOf(dictionary);
  const int weight = dictionary.WeightVariableIndex();
  part->Clear();
  part->WeightIndex = 0;
  part->MultipleSets.clear();
  // Positions start at 1 and advance by width; segments count a numeric as one and a string as
  // SegmentsForWidth of its width, so a weight listed after one numeric gets WeightIndex 2.
  int column = 1, segment = 1;
  for (int index : variables) {
    std::unique_ptr<TQOVSPSSVar> v = CopyOf(*dictionary.Items(static_cast<std::size_t>(index)));
    v->SetPosition(column);
    column += v->Width;
    if (index == weight) part->WeightIndex = segment;
    segment += v->IsString ? SegmentsForWidth(v->Width) : 1;
    part->Add(std::move(v));
  }
  return part;
}

namespace {

// Cuts the part's fields out of whole case lines.
class TPartLine {
public:
  TPartLine(const TQOVSPSSVarList& whole, const TQOVSPSSVarList& part, const std::vector<int>& variables)
      : PartOf_(whole.Count(), -1) {
    for (std::size_t i = 0; i < variables.size(); ++i) {
      const TQOVSPSSVar& v = *whole.Items(static_cast<std::size_t>(variables[i]));
      // Positions are 1-based, so the field's byte offset in the whole line is Position - 1.
      Fields_.push_back({static_cast<std::size_t>(v.Position - 1), static_cast<std::size_t>(v.Width)});
      PartOf_[static_cast<std::size_t>(variables[i])] = static_cast<int>(i);
    }
    // The buffer is reused for every case: Cut fills only the field bytes from its start, so the
    // trailing CR LF set here stays, and the part's record width must equal the sum of the chosen
    // widths as PartDictionary lays them out.
    Line_.resize(static_cast<std::size_t>(part.RecordWidth()) + 2, ' ');
    Line_[Line_.size() - 2] = '\r';
    Line_.back() = '\n';
  }
  // The returned view points into Line_ and is overwritten by the next Cut, so a caller that keeps
  // a line must copy it.
  std::string_view Cut(std::string_view line) {
    char* out = Line_.data();
    for (const auto& [offset, width] : Fields_) {
      std::memcpy(out, line.data() + offset, width);
      out += width;
    }
    return Line_;
  }
  // Renumbers wide values to their place in the part and drops those of variables not chosen; the
  // result is also reused per call.
  std::span<const TKUVWideValue> Wide(std::span<const TKUVWideValue> wide) {
    Wide_.clear();
    for (const TKUVWideValue& w : wide)
      if (const int at = PartOf_[static_cast<std::size_t>(w.Variable)]; at >= 0) Wide_.push_back({at, w.Text});
    return Wide_;
  }

private:
  std::vector<std::pair<std::size_t, std::size_t>> Fields_;
  std::vector<int> PartOf_;  // per variable of the whole file: its place in the part, or -1
  std::string Line_;
  std::vector<TKUVWideValue> Wide_;
};

// Ends a pass over the file once every case it was for has come.
struct TPassDone {};

}  // namespace

std::vector<int> PartVariables(const TPLIXExportPart& part, const TQOVSPSSVarList& dictionary) {
  if (!part.Variables.empty()) return part.Variables;
  std::vector<int> all(dictionary.Count());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
  return all;
}

std::int64_t ReadPart(const TPLIXExportPart& part, TKUVReaderSPSS& reader, const TQOVSPSSVarList& whole,
                      const TQOVSPSSVarList& partDictionary, const TPLIXPartCaseEvent& onCase,
                      const TKUVReader::TProgressEvent& onProgress, std::size_t bufferBytes) {
  TPartLine cut(whole, partDictionary, PartVariables(part, whole));
  // The reader's settings, including its OnProgress, are replaced here, so any handler the caller
  // set on it is dropped.
  reader.PackFields = false;
  reader.KeepWideValues = true;
  reader.OnProgress = nullptr;
  std::int64_t delivered = 0;
  const std::int64_t total = part.Cases ? static_cast<std::int64_t>(part.Cases->size()) : whole.CaseCount;
  auto progress = [&] {
    // Progress is reported every tenth case; the total > 0 test avoids dividing by zero when the
    // order or the case count is empty.
    if (onProgress && delivered % 10 == 0 && total > 0)
      onProgress(static_cast<double>(delivered) / static_cast<double>(total));
  };
  auto deliver = [&](std::string_view line, std::span<const TKUVWideValue> wide) {
    onCase(cut.Cut(line), cut.Wide(wide));
    ++delivered;
    progress();
  };
  if (!part.Cases) {
    if (onProgress) reader.OnProgress = onProgress;
    reader.OnCase = [&](std::string_view line) { deliver(line, reader.WideValues()); };
    reader.ReadAll();
    return delivered;
  }
  const TPLIXCaseOrder& order = *part.Cases;
  // An empty order delivers nothing without reading the file.
  if (order.empty()) return 0;

  // Cases in file order (a filter alone) stream in one pass.
  if (std::is_sorted(order.begin(), order.end())) {
    std::size_t next = 0;
    std::int64_t number = 0;
    reader.OnCase = [&](std::string_view line) {
      const std::int64_t current = number++;
      // A loop rather than an if: the same case number may stand several times in a row, e.g.
      // order {2, 5, 5} delivers case 5 twice.
      while (next < order.size() && order[next] == current) {
        deliver(line, reader.WideValues());
        // Thrown from inside the reader's callback to stop ReadAll once the last wanted case is
        // delivered; it is caught just below.
        if (++next == order.size()) throw TPassDone{};
      }
    };
    try {
      reader.ReadAll();
    } catch (const TPassDone&) {
    }
    return delivered;
  }

  // Any other order: a window of it at a time, its cases gathered in one
  // pass over the file into their places, then written in the order's. Only
  // the part's fields are kept, so a window holds as many cases as the memory
  // allows: mostly one window, the file read once more after the sort's pass.
  const std::size_t lineBytes = static_cast<std::size_t>(partDictionary.RecordWidth()) + 2;
  // Cases per pass: with the default 1 GiB and 102-byte lines, 1073741824 / 102 gives 10526880; at
  // least 1 even when one line exceeds the buffer.
  const std::size_t window = std::max<std::size_t>(1, std::min(order.size(), bufferBytes / lineBytes));
  // Left unset: the pages are touched only by the lines written into them.
  std::unique_ptr<char[]> lines(new char[window * lineBytes]);
  std::unordered_map<std::size_t, std::vector<TKUVWideValue>> wide;  // by place, the few cases that have them
  // Sorted by case number then place, so all places wanting one case sit together and the pass
  // meets them in file order.
  std::vector<std::pair<std::int64_t, std::size_t>> wanted;  // case number, place in the window
  for (std::size_t first = 0; first < order.size(); first += window) {
    const std::size_t count = std::min(window, order.size() - first);
    wanted.resize(count);
    for (std::size_t i = 0; i < count; ++i) wanted[i] = {order[first + i], i};
    std::sort(wanted.begin(), wanted.end());
    wide.clear();
    std::size_t next = 0;
    std::int64_t number = 0;
    reader.OnCase = [&](std::string_view line) {
      const std::int64_t current = number++;
      // Unwanted cases are skipped before cutting, which keeps a pass cheap.
      if (next >= count || wanted[next].first != current) return;
      const std::string_view kept = cut.Cut(line);
      const std::span<const TKUVWideValue> keptWide = cut.Wide(reader.WideValues());
      for (; next < count && wanted[next].first == current; ++next) {
        const std::size_t place = wanted[next].second;
        // The whole cut line, CR LF included, is copied, since the cut buffer is overwritten by
        // the next case.
        std::memcpy(lines.get() + place * lineBytes, kept.data(), lineBytes);
        if (!keptWide.empty()) wide[place].assign(keptWide.begin(), keptWide.end());
      }
      if (next == count) throw TPassDone{};
    };
    try {
      reader.ReadAll();
    } catch (const TPassDone&) {
    }
    // A case the file no longer reaches (cut off since the order was made) is left out.
    for (std::size_t i = 0; i < count; ++i) {
      // After the pass only wanted[0, next) were found; since wanted is sorted, a binary search on
      // (case number, place) tells them apart. Example: window {7, 3} over a 5-case file sorts to
      // {(3,1), (7,0)}, next ends at 1, so place 1 is delivered and place 0 skipped.
      const bool found = std::binary_search(wanted.begin(), wanted.begin() + static_cast<std::ptrdiff_t>(next),
                                            std::make_pair(order[first + i], i));
      if (!found) continue;
      const auto w = wide.find(i);
      onCase(std::string_view(lines.get() + i * lineBytes, lineBytes),
             w == wide.end() ? std::span<const TKUVWideValue>() : std::span<const TKUVWideValue>(w->second));
      ++delivered;
      progress();
    }
  }
  return delivered;
}

TPLIXExportPart MakeExportPart(const TPLIXData& document, const TPLIXPartRequest& request,
                               const TKUVReader::TProgressEvent& onProgress) {
  const TQOVSPSSVarList& dictionary = document.Dictionary();
  TPLIXExportPart part;
  // The variable list is parsed before any scan, so a bad name throws before the file is read.
  if (!request.Variables.empty()) part.Variables = ParseVariableList(request.Variables, dictionary);
  std::unique_ptr<TPLIXCondition> where;
  if (!request.Where.empty()) where = std::make_unique<TPLIXCondition>(request.Where, dictionary);
  std::unique_ptr<TPLIXSort> sort;
  if (!request.Sort.empty()) {
    sort = std::make_unique<TPLIXSort>(dictionary, ParseSortKeys(request.Sort, dictionary));
    sort->MemoryLimit = request.SortMemoryLimit;
  }
  // Without a condition or sort, Cases stays null (every case in file order) and the file is not
  // scanned.
  if (!where && !sort) return part;
  TPLIXCaseScan scan(dictionary, document.Source(), OrderVariables(where.get(), sort.get()));
  scan.OnProgress = onProgress;
  part.Cases = std::make_shared<const TPLIXCaseOrder>(
      OrderCases(scan, std::max<std::int64_t>(dictionary.CaseCount, 0), where.get(), sort.get()));
  return part;
}
