#pragma once
// The conditions that select cases, as users type them:
//   AGE >= 60 and SEX = 2
//   not missing(INCOME) and (CITY = "Kraków" or CITY contains "Warsz")
// Names are case-insensitive; strings are quoted with " or ' (a quote doubled
// inside stands for itself); and, or, not (also &, |, ~), parentheses, the
// comparisons = <> < <= > >= (also == != ~= ≠ ≤ ≥ and EQ NE LT LE GT GE),
// `contains` for strings and missing(NAME). A date or time variable compares
// with a quoted date or time, in ISO form ("2020-01-31", "2020-01-31 12:00:00")
// or as its format shows it ("31-JAN-2020", "12:30:00").
//
// Missing values work as in SPSS: a numeric value that is system- or
// user-missing makes every comparison with it unknown, `not` of unknown is
// unknown, `and` is false when either side is false and `or` true when either
// side is true; a case is selected only when its condition is true. String
// values take part in comparisons as they are (SPSS treats their
// user-missing values as valid there); missing(NAME) asks for user-missing
// strings and for system- and user-missing numbers.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/QOVKernel.h"
#include "spss/PLIXCaseScan.h"
#include "spss/QOVSPSS.h"

// What a user typed (a condition, sort keys, a list of names) that cannot be read.
class EPLIXRequestError : public EQOVException {
public:
  using EQOVException::EQOVException;
};

// A name that no variable of the file has.
class EPLIXUnknownVariable : public EPLIXRequestError {
public:
  explicit EPLIXUnknownVariable(std::string name);
  const std::string& Name() const { return Name_; }

private:
  std::string Name_;
};

// A condition that cannot be read: where (1-based, in characters of the
// text) and why.
class EPLIXConditionError : public EPLIXRequestError {
public:
  EPLIXConditionError(std::size_t position, std::string_view text, TDynStringArr args = {});
  std::size_t Position() const { return Position_; }
  // The reason alone, in the current language, without the position.
  std::string Reason() const;
  std::string BuildMessage() const override;

private:
  std::size_t Position_;
};

class TPLIXCondition {
public:
  // Reads `text` (UTF-8) against the dictionary, whose names and strings are
  // in its Encoding; raises EPLIXConditionError.
  TPLIXCondition(std::string_view text, const TQOVSPSSVarList& dictionary);

  // The variables the condition reads (dictionary indexes, each once): a
  // block read with these as its columns is what Matches takes.
  const std::vector<int>& Variables() const { return Variables_; }
  // True only when the condition is true for the case (not false, not unknown).
  bool Matches(const TPLIXCaseBlock& block, std::size_t row) const;

  enum class TTruth : unsigned char { False, True, Unknown };
  TTruth Evaluate(const TPLIXCaseBlock& block, std::size_t row) const;

  // Parts of a condition (public for the parser in the source file).
  enum class TOp : unsigned char { Eq, Ne, Lt, Le, Gt, Ge, Contains };
  struct TOperand {
    int Column = -1;  // a variable's column in the block; -1 for a literal
    double Number = 0;
    std::string Text;  // a string literal in the dictionary's encoding
  };
  struct TNode {
    enum TKind : unsigned char { And, Or, Not, Compare, Missing } Kind = Compare;
    int Left = -1, Right = -1;  // children (nodes): And, Or take both, Not the left
    TOp Op = TOp::Eq;
    bool IsString = false;
    TOperand A, B;
  };

private:
  TTruth Eval(int node, const TPLIXCaseBlock& block, std::size_t row) const;

  std::vector<TNode> Nodes_;
  int Root_ = -1;
  std::vector<int> Variables_;
  std::vector<const TQOVSPSSVar*> Vars_;  // per column
  friend class TPLIXConditionParser;
};

// Compares two string values as SPSS does: the shorter padded with blanks.
int CompareStringValues(std::string_view a, std::string_view b);
// A string variable's value is one of its user-missing values.
bool IsMissingString(const TQOVSPSSVar& var, std::string_view value);
