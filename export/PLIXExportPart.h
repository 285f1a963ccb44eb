#pragma once
// A part of a file to export: some of its variables, some of its cases in an
// order of their own (as a filter and a sort leave them). The writers and
// the variable descriptions see a dictionary of the part alone, so that the
// data and the syntax that reads it back agree.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "spss/KUVReader.h"
#include "spss/PLIXData.h"
#include "spss/PLIXSort.h"
#include "spss/QOVSPSS.h"

struct TPLIXExportPart {
  // Dictionary indexes in the order to write them; empty: every variable.
  std::vector<int> Variables;
  // The cases in the order to write them; null: every case in file order.
  std::shared_ptr<const TPLIXCaseOrder> Cases;

  bool Whole() const { return Variables.empty() && !Cases; }
};

// The variables named in "NAME,NAME,..." (UTF-8, any letter case), in the
// order given; raises EPLIXUnknownVariable for a name the file does not have,
// EPLIXRequestError for an empty or repeated one.
std::vector<int> ParseVariableList(std::string_view text, const TQOVSPSSVarList& dictionary);

// The part's variables: those chosen, or all of the dictionary's.
std::vector<int> PartVariables(const TPLIXExportPart& part, const TQOVSPSSVarList& dictionary);

// A copy of the dictionary holding `variables` (in that order) laid out one
// after the other in the case line; the weight follows its variable, and what
// names other variables (multiple-response sets) goes.
std::unique_ptr<TQOVSPSSVarList> PartDictionary(const TQOVSPSSVarList& dictionary, const std::vector<int>& variables);

// Writes one case of the part: its line in the part's layout and the values
// its fields could not hold exactly (variables numbered in the part).
using TPLIXPartCaseEvent = std::function<void(std::string_view line, std::span<const TKUVWideValue> wide)>;

// Reads the cases of the part with `reader` (set up for the whole file's
// layout `whole`) and hands each to onCase in the part's layout `part`; the
// order's cases are gathered in as few passes over the file as a memory of
// `bufferBytes` for the part's case lines allows (the sort's own limit by
// default). Returns the cases delivered.
std::int64_t ReadPart(const TPLIXExportPart& part, TKUVReaderSPSS& reader, const TQOVSPSSVarList& whole,
                      const TQOVSPSSVarList& partDictionary, const TPLIXPartCaseEvent& onCase,
                      const TKUVReader::TProgressEvent& onProgress, std::size_t bufferBytes = std::size_t(1) << 30);

// A part as typed (the command line): variables "NAME,...", a condition, sort
// keys "NAME[:desc],..."; each empty for all variables, all cases, file order.
struct TPLIXPartRequest {
  std::string Variables;
  std::string Where;
  std::string Sort;
  std::int64_t SortMemoryLimit = std::int64_t(1) << 30;
};

// Reads the request (raising EPLIXRequestError before anything is read) and, for a condition or a sort,
// finds the cases in one pass over the document's file.
TPLIXExportPart MakeExportPart(const TPLIXData& document, const TPLIXPartRequest& request,
                               const TKUVReader::TProgressEvent& onProgress = {});
