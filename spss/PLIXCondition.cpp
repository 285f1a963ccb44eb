/*
 * Parses a condition typed as text against a dictionary into a tree of nodes inside a
 * TPLIXCondition, then judges it one case at a time with true, false and unknown. A tokenizer
 * keeps one token ahead in Token_, and a recursive descent (or, then and, then not, then a
 * primary) turns each primary into a node; Add appends nodes so that children come before their
 * parents. Each variable the text names is given a column, its place in Variables_. Eval reads
 * that column of the block, so the block must come from a scan of those variables in that order.
 * Errors carry a position counted in characters.
 */
#include "spss/PLIXCondition.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "foundation/QOVCodePage.h"
#include "foundation/QOVLang.h"
#include "foundation/QOVStrings.h"

namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The comparison signs typed with characters beyond ASCII, in UTF-8.
constexpr std::string_view kNotEqualSign = "\xE2\x89\xA0";      // ≠
constexpr std::string_view kLessEqualSign = "\xE2\x89\xA4";     // ≤
constexpr std::string_view kGreaterEqualSign = "\xE2\x89\xA5";  // ≥

// Value is set only for Number tokens and Op only for Compare tokens; Offset feeds the error
// positions and, with TokenEnd_, the text quoted in an error.
struct TToken {
  enum TKind { End, Name, Number, String, LParen, RParen, Compare, And, Or, Not } Kind = End;
  std::size_t Offset = 0;  // byte in the text
  std::string Text;        // a name as typed, a string's value (quotes removed)
  double Value = 0;
  TPLIXCondition::TOp Op = TPLIXCondition::TOp::Eq;
};

}  // namespace

// ---------------------------------------------------------------- errors

EPLIXUnknownVariable::EPLIXUnknownVariable(std::string name)
    : EPLIXRequestError("<PLK>Nie ma zmiennej \"%s\".<ENU>There is no variable \"%s\".", {name}),
      Name_(std::move(name)) {}

EPLIXConditionError::EPLIXConditionError(std::size_t position, std::string_view text, TDynStringArr args)
    : EPLIXRequestError(text, std::move(args)), Position_(position) {
  Rebuild();
}

// The translated message alone, without the position that BuildMessage puts in front of it.
std::string EPLIXConditionError::Reason() const { return Translate(RawMessage(), Args()); }

std::string EPLIXConditionError::BuildMessage() const {
  return Translate("<PLK>Błąd w warunku na pozycji %s: %s<ENU>Error in the condition at position %s: %s",
                   {std::to_string(Position_), Reason()});
}

// ---------------------------------------------------------------- parser

class TPLIXConditionParser {
public:
  // The text and dictionary are borrowed for the parse only; nodes and variables are appended to
  // `out`.
  TPLIXConditionParser(std::string_view text, const TQOVSPSSVarList& dictionary, TPLIXCondition& out)
      : Text_(text), Dictionary_(dictionary), Out_(out) {}

  // Primes the first token. An empty or all-blank text fails at offset 0, which is position 1. A
  // stray ')' after a whole expression gets its own message; any other leftover token, as in "a =
  // 1 2", is unexpected.
  void Parse() {
    Next();
    if (Token_.Kind == TToken::End) Fail(Token_.Offset, "<PLK>Warunek jest pusty.<ENU>The condition is empty.");
    Out_.Root_ = ParseOr();
    if (Token_.Kind == TToken::RParen)
      Fail(Token_.Offset, "<PLK>Nawias zamyka się bez otwarcia.<ENU>A parenthesis closes that was never opened.");
    if (Token_.Kind != TToken::End) Unexpected();
  }

private:
  using TOp = TPLIXCondition::TOp;
  using TNode = TPLIXCondition::TNode;

  // 1-based position in characters (UTF-8 sequences count once).
  std::size_t Position(std::size_t offset) const {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx). For "ą = 1", the '=' is
    // at byte 3; two bytes start a character before it, so its position is 3.
    std::size_t chars = 0;
    for (std::size_t i = 0; i < offset && i < Text_.size(); ++i)
      if ((static_cast<unsigned char>(Text_[i]) & 0xC0) != 0x80) ++chars;
    return chars + 1;
  }
  [[noreturn]] void Fail(std::size_t offset, std::string_view text, TDynStringArr args = {}) const {
    throw EPLIXConditionError(Position(offset), text, std::move(args));
  }
  [[noreturn]] void Unexpected() const {
    // Quotes the token exactly as typed, from its offset up to where Next left it.
    if (Token_.Kind == TToken::End)
      Fail(Token_.Offset, "<PLK>Warunek urywa się za wcześnie.<ENU>The condition ends too early.");
    Fail(Token_.Offset, "<PLK>Nieoczekiwane \"%s\".<ENU>Unexpected \"%s\".",
         {std::string(Text_.substr(Token_.Offset, TokenEnd_ - Token_.Offset))});
  }

  // substr stops at the end of the text, so a remainder shorter than `s` simply compares unequal.
  bool At(std::string_view s) const { return Text_.substr(Pos_, s.size()) == s; }

  // Reads one token into Token_ and leaves Pos_ just past it. Blanks, tabs and line ends only
  // separate tokens.
  void Next() {
    while (Pos_ < Text_.size() && (Text_[Pos_] == ' ' || Text_[Pos_] == '\t' || Text_[Pos_] == '\n' ||
                                   Text_[Pos_] == '\r'))
      ++Pos_;
    Token_ = TToken{};
    Token_.Offset = Pos_;
    if (Pos_ >= Text_.size()) {
      TokenEnd_ = Pos_;
      return;
    }
    const char c = Text_[Pos_];
    auto compare = [this](TOp op, std::size_t length) {
      Token_.Kind = TToken::Compare;
      Token_.Op = op;
      Pos_ += length;
    };
    if (c == '(') {
      Token_.Kind = TToken::LParen;
      ++Pos_;
    } else if (c == ')') {
      Token_.Kind = TToken::RParen;
      ++Pos_;
    } else if (c == '&') {
      Token_.Kind = TToken::And;
      ++Pos_;
    } else if (c == '|') {
      Token_.Kind = TToken::Or;
      ++Pos_;
    } else if (At("<>") || At("~=") || At("!=")) {
      compare(TOp::Ne, 2);
    } else if (At(kNotEqualSign)) {
      compare(TOp::Ne, kNotEqualSign.size());
    } else if (At(kLessEqualSign)) {
      compare(TOp::Le, kLessEqualSign.size());
    } else if (At(kGreaterEqualSign)) {
      compare(TOp::Ge, kGreaterEqualSign.size());
    } else if (At("<=")) {
      compare(TOp::Le, 2);
    } else if (At(">=")) {
      compare(TOp::Ge, 2);
    } else if (At("==")) {
      compare(TOp::Eq, 2);
    } else if (c == '=') {
      compare(TOp::Eq, 1);
    } else if (c == '<') {
      compare(TOp::Lt, 1);
    } else if (c == '>') {
      compare(TOp::Gt, 1);
    } else if (c == '~' || c == '!') {
      Token_.Kind = TToken::Not;
      ++Pos_;
    } else if (c == '"' || c == '\'') {
      ReadString(c);
    } else if (IsDigit(c) || ((c == '.' || c == '-' || c == '+') && Pos_ + 1 < Text_.size() &&
                              (IsDigit(Text_[Pos_ + 1]) || Text_[Pos_ + 1] == '.'))) {
      ReadNumber();
    } else if (IsAsciiLetter(c) || c == '@' || c == '#' || c == '$' || static_cast<unsigned char>(c) >= 0x80) {
      ReadName();
    } else {
      Fail(Pos_, "<PLK>Znak \"%s\" nie należy do języka warunków.<ENU>The character \"%s\" has no meaning in a condition.",
           {std::string(1, c)});
    }
    TokenEnd_ = Pos_;
  }

  // A doubled quote inside the string stands for one quote, so 'it''s' gives it's; there are no
  // other escapes. An unclosed string fails at its opening quote.
  void ReadString(char quote) {
    const std::size_t start = Pos_++;
    std::string value;
    for (;;) {
      if (Pos_ >= Text_.size())
        Fail(start, "<PLK>Tekst w cudzysłowie nie jest zamknięty.<ENU>A quoted string is not closed.");
      if (Text_[Pos_] == quote) {
        if (Pos_ + 1 < Text_.size() && Text_[Pos_ + 1] == quote) {
          value += quote;
          Pos_ += 2;
          continue;
        }
        ++Pos_;
        break;
      }
      value += Text_[Pos_++];
    }
    Token_.Kind = TToken::String;
    Token_.Text = std::move(value);
  }

  // Reads an optional sign, digits, an optional point, more digits, and an exponent only when a
  // digit follows the 'e'. In "1e" the 'e' stays unread and the check below then rejects the
  // number.
  void ReadNumber() {
    const std::size_t start = Pos_;
    if (Text_[Pos_] == '-' || Text_[Pos_] == '+') ++Pos_;
    while (Pos_ < Text_.size() && IsDigit(Text_[Pos_])) ++Pos_;
    if (Pos_ < Text_.size() && Text_[Pos_] == '.') ++Pos_;
    while (Pos_ < Text_.size() && IsDigit(Text_[Pos_])) ++Pos_;
    if (Pos_ < Text_.size() && (Text_[Pos_] == 'e' || Text_[Pos_] == 'E')) {
      std::size_t p = Pos_ + 1;
      if (p < Text_.size() && (Text_[p] == '+' || Text_[p] == '-')) ++p;
      if (p < Text_.size() && IsDigit(Text_[p])) {
        Pos_ = p;
        while (Pos_ < Text_.size() && IsDigit(Text_[Pos_])) ++Pos_;
      }
    }
    // from_chars takes neither a leading '+' nor a bare point before the digits.
    std::string_view body = Text_.substr(start, Pos_ - start);
    // The sign is stripped and applied after the conversion, and a leading point gets a "0" in
    // front, so "-.5" converts "0.5" and then becomes -0.5.
    const bool negative = !body.empty() && body[0] == '-';
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) body.remove_prefix(1);
    std::string digits(!body.empty() && body[0] == '.' ? "0" : "");
    digits += body;
    double x = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), x);
    // Rejects text from_chars cannot take whole and results that are not finite.
    if (ec != std::errc() || end != digits.data() + digits.size() || !std::isfinite(x))
      Fail(start, "<PLK>\"%s\" nie jest liczbą.<ENU>\"%s\" is not a number.",
           {std::string(Text_.substr(start, Pos_ - start))});
    // A number glued to a letter or '_' is refused. For "12abc" the message quotes "12a", up to
    // and including the first letter.
    if (Pos_ < Text_.size() && (IsAsciiLetter(Text_[Pos_]) || Text_[Pos_] == '_'))
      Fail(start, "<PLK>\"%s\" nie jest liczbą.<ENU>\"%s\" is not a number.",
           {std::string(Text_.substr(start, Pos_ + 1 - start))});
    Token_.Kind = TToken::Number;
    Token_.Value = negative ? -x : x;
  }

  void ReadName() {
    const std::size_t start = Pos_;
    while (Pos_ < Text_.size()) {
      const char c = Text_[Pos_];
      // The UTF-8 comparison signs begin with bytes of 0x80 and above, which would otherwise pass
      // as name bytes. Stopping here lets "age≥18" read as age, ≥, 18.
      if (At(kNotEqualSign) || At(kLessEqualSign) || At(kGreaterEqualSign)) break;
      if (IsAsciiLetter(c) || IsDigit(c) || c == '_' || c == '.' || c == '@' || c == '#' || c == '$' ||
          static_cast<unsigned char>(c) >= 0x80)
        ++Pos_;
      else
        break;
    }
    // A name does not end in a point (SPSS's rule), so "AGE." is AGE.
    while (Pos_ > start + 1 && Text_[Pos_ - 1] == '.') --Pos_;
    Token_.Text = std::string(Text_.substr(start, Pos_ - start));
    // Keywords are matched without regard to case, so a variable called "and" or "ge" cannot be
    // named here. CONTAINS and MISSING stay names and are recognized only by where they stand.
    const std::string upper = AsciiUpper(Token_.Text);
    static const struct {
      const char* Word;
      TOp Op;
    } kWordOps[] = {{"EQ", TOp::Eq}, {"NE", TOp::Ne}, {"LT", TOp::Lt}, {"LE", TOp::Le}, {"GT", TOp::Gt}, {"GE", TOp::Ge}};
    Token_.Kind = TToken::Name;
    if (upper == "AND") Token_.Kind = TToken::And;
    else if (upper == "OR") Token_.Kind = TToken::Or;
    else if (upper == "NOT") Token_.Kind = TToken::Not;
    for (const auto& w : kWordOps)
      if (upper == w.Word) {
        Token_.Kind = TToken::Compare;
        Token_.Op = w.Op;
      }
  }

  // Returns the new node's index; a node's children always have smaller indexes than the node
  // itself.
  int Add(TNode node) {
    Out_.Nodes_.push_back(std::move(node));
    return static_cast<int>(Out_.Nodes_.size() - 1);
  }

  // A run of operands joined by one operator, grouped from the left.
  template <class TOperand>
  int ParseJoined(TToken::TKind joiner, TNode::TKind kind, TOperand operand) {
    // Groups from the left: "a=1 | b=2 | c=3" becomes Or(Or(a=1, b=2), c=3). The operand parser is
    // called through a member pointer.
    int left = (this->*operand)();
    while (Token_.Kind == joiner) {
      Next();
      TNode n;
      n.Kind = kind;
      n.Left = left;
      n.Right = (this->*operand)();
      left = Add(std::move(n));
    }
    return left;
  }
  // NOT binds tighter than AND, and AND tighter than OR: "x=1 | y=2 & z=3" means x=1 | (y=2 &
  // z=3).
  int ParseOr() { return ParseJoined(TToken::Or, TNode::Or, &TPLIXConditionParser::ParseAnd); }
  int ParseAnd() { return ParseJoined(TToken::And, TNode::And, &TPLIXConditionParser::ParseNot); }

  int ParseNot() {
    if (Token_.Kind == TToken::Not) {
      Next();
      TNode n;
      n.Kind = TNode::Not;
      // NOT takes only the next primary, nested or not. So "not a=1 & b=2" is (not a=1) & b=2, and
      // "not not a=1" is accepted.
      n.Left = ParseNot();
      return Add(std::move(n));
    }
    return ParsePrimary();
  }

  bool IsContains() const { return Token_.Kind == TToken::Name && AsciiUpper(Token_.Text) == "CONTAINS"; }

  int ParsePrimary() {
    // Parentheses return the inner node itself, without a node of their own. A missing ')' is
    // reported at the '(' it belongs to.
    if (Token_.Kind == TToken::LParen) {
      const std::size_t open = Token_.Offset;
      Next();
      const int inner = ParseOr();
      if (Token_.Kind != TToken::RParen) {
        if (Token_.Kind == TToken::End)
          Fail(open, "<PLK>Brak nawiasu zamykającego.<ENU>A closing parenthesis is missing.");
        Unexpected();
      }
      Next();
      return inner;
    }
    // MISSING is a function only when '(' follows. PeekParen looks past blanks and tabs only, so a
    // line end before the '(' leaves MISSING an ordinary variable name.
    if (Token_.Kind == TToken::Name && AsciiUpper(Token_.Text) == "MISSING" && PeekParen()) {
      Next();  // the name
      Next();  // the parenthesis
      if (Token_.Kind != TToken::Name)
        Fail(Token_.Offset, "<PLK>missing() potrzebuje nazwy zmiennej.<ENU>missing() needs a variable name.");
      TNode n;
      n.Kind = TNode::Missing;
      n.A = VariableOperand(n.IsString);
      if (Token_.Kind != TToken::RParen)
        Fail(Token_.Offset, "<PLK>Brak nawiasu zamykającego.<ENU>A closing parenthesis is missing.");
      Next();
      return Add(std::move(n));
    }
    // Every other primary is a comparison: operand, sign or word or CONTAINS, operand. The offsets
    // are kept so that each error points at the part at fault.
    const std::size_t leftAt = Token_.Offset;
    bool leftString = false;
    TPLIXCondition::TOperand a = Operand(leftString);
    const std::size_t opAt = Token_.Offset;
    TOp op;
    if (Token_.Kind == TToken::Compare) {
      op = Token_.Op;
    } else if (IsContains()) {
      op = TOp::Contains;
    } else {
      if (Token_.Kind == TToken::End)
        Fail(Token_.Offset, "<PLK>Po \"%s\" brakuje porównania (np. = 1).<ENU>A comparison (such as = 1) is missing "
             "after \"%s\".", {std::string(Text_.substr(leftAt, opAt - leftAt))});
      Fail(Token_.Offset, "<PLK>Tu oczekiwano porównania (=, <>, <, <=, >, >=, contains), a jest \"%s\".<ENU>A "
           "comparison (=, <>, <, <=, >, >=, contains) was expected here, not \"%s\".",
           {std::string(Text_.substr(Token_.Offset, TokenEnd_ - Token_.Offset))});
    }
    Next();
    const std::size_t rightAt = Token_.Offset;
    if (Token_.Kind == TToken::End)
      Fail(Token_.Offset, "<PLK>Po porównaniu brakuje wartości.<ENU>A value is missing after the comparison.");
    bool rightString = false;
    TPLIXCondition::TOperand b = Operand(rightString);
    // Only the left side is checked here. A right side that is not a string is caught by the type
    // check below.
    if (op == TOp::Contains && !leftString)
      Fail(opAt, "<PLK>contains działa tylko na tekstach.<ENU>contains works on strings only.");
    // A date or time variable beside a quoted text: the text is a date.
    DateOperand(b, rightString, a, leftString, rightAt);
    DateOperand(a, leftString, b, rightString, leftAt);
    if (leftString != rightString)
      Fail(rightAt, "<PLK>Tekstu nie można porównać z liczbą.<ENU>A string cannot be compared with a number.");
    TNode n;
    n.Kind = TNode::Compare;
    n.Op = op;
    n.IsString = leftString;
    n.A = std::move(a);
    n.B = std::move(b);
    return Add(std::move(n));
  }

  // Turns a quoted literal compared with a date or time variable into the
  // date's number; a text that is no date fails at `at`.
  void DateOperand(TPLIXCondition::TOperand& literal, bool& literalString, const TPLIXCondition::TOperand& other,
                   bool otherString, std::size_t at) const {
    // Acts only when the literal is quoted text, not a column, and the other side is a numeric
    // variable.
    if (!literalString || literal.Column >= 0 || otherString || other.Column < 0) return;
    const TQOVSPSSVar& var = *Out_.Vars_[static_cast<std::size_t>(other.Column)];
    if (!HasDateTimeFormat(var)) return;
    double x = 0;
    if (!ParseDateTimeText(var, literal.Text, x)) {
      // An example in the variable's own format.
      std::string shown;
      // Shows the first sample that the variable's format accepts, rendered in that format. When
      // none is accepted, the shown example stays empty.
      for (const char* sample : {"2020-01-31 12:00:00", "12:30:00", "1 12:30:00", "12:30", "MONDAY", "JANUARY"})
        if (shown.empty() && ParseDateTimeText(var, sample, x)) shown = ToUtf8(DateTimeText(var, x), Dictionary_.Encoding);
      Fail(at, "<PLK>Tu powinna być data lub czas, np. \"2020-01-31\", \"2020-01-31 12:00:00\" albo tak, jak pokazuje "
           "je zmienna (\"%s\").<ENU>A date or time was expected here, such as \"2020-01-31\", \"2020-01-31 "
           "12:00:00\" or as the variable shows it (\"%s\").", {shown});
    }
    literal.Number = x;
    literal.Text.clear();
    literalString = false;
  }

  bool PeekParen() const {
    std::size_t p = Pos_;
    while (p < Text_.size() && (Text_[p] == ' ' || Text_[p] == '\t')) ++p;
    return p < Text_.size() && Text_[p] == '(';
  }

  // A quoted string is converted into the file's encoding, so it compares with the stored bytes; a
  // string the encoding cannot hold fails.
  TPLIXCondition::TOperand Operand(bool& isString) {
    TPLIXCondition::TOperand o;
    switch (Token_.Kind) {
      case TToken::Number:
        o.Number = Token_.Value;
        isString = false;
        Next();
        return o;
      case TToken::String:
        if (!FromUtf8(Token_.Text, Dictionary_.Encoding, o.Text))
          Fail(Token_.Offset, "<PLK>Tekstu \"%s\" nie da się zapisać w kodowaniu pliku (%s).<ENU>The string \"%s\" "
               "cannot be written in the file's encoding (%s).", {Token_.Text, Dictionary_.Encoding});
        isString = true;
        Next();
        return o;
      case TToken::Name:
        return VariableOperand(isString);
      default:
        // Unexpected never returns, so this path needs no return.
        Unexpected();
    }
  }

  // The typed name is converted into the file's encoding before the lookup. Its dictionary index
  // is found by matching pointers. A variable named twice shares one column: the first use appends
  // it, and each later use finds it.
  TPLIXCondition::TOperand VariableOperand(bool& isString) {
    std::string name;
    const TQOVSPSSVar* var = nullptr;
    if (FromUtf8(Token_.Text, Dictionary_.Encoding, name))
      var = const_cast<TQOVSPSSVarList&>(Dictionary_).FindByName(name);
    if (!var)
      Fail(Token_.Offset, "<PLK>Nie ma zmiennej \"%s\".<ENU>There is no variable \"%s\".", {Token_.Text});
    int index = -1;
    for (std::size_t i = 0; i < Dictionary_.Count(); ++i)
      if (Dictionary_.Items(i) == var) index = static_cast<int>(i);
    TPLIXCondition::TOperand o;
    const auto found = std::find(Out_.Variables_.begin(), Out_.Variables_.end(), index);
    o.Column = static_cast<int>(found - Out_.Variables_.begin());
    if (found == Out_.Variables_.end()) {
      Out_.Variables_.push_back(index);
      Out_.Vars_.push_back(var);
    }
    isString = var->IsString;
    Next();
    return o;
  }

  std::string_view Text_;
  const TQOVSPSSVarList& Dictionary_;
  TPLIXCondition& Out_;
  std::size_t Pos_ = 0;
  std::size_t TokenEnd_ = 0;
  TToken Token_;
};

// ---------------------------------------------------------------- evaluation

int CompareStringValues(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  if (const int c = std::memcmp(a.data(), b.data(), n); c != 0) return c < 0 ? -1 : 1;
  // The rest of the longer one against the blanks that pad the shorter.
  const std::string_view rest = a.size() > n ? a.substr(n) : b.substr(n);
  const int sign = a.size() > n ? 1 : -1;
  for (char ch : rest)
    if (ch != ' ') return static_cast<unsigned char>(ch) < static_cast<unsigned char>(' ') ? -sign : sign;
  return 0;
}

// Looks at no more than three stored missing values; each is compared with the same blank padding,
// so a width difference alone does not matter.
bool IsMissingString(const TQOVSPSSVar& var, std::string_view value) {
  const int n = std::min<int>(var.MissingCount, 3);
  for (int i = 0; i < n; ++i) {
    const TSPSSRawValue& raw = var.MissingValues[static_cast<std::size_t>(i)];
    if (CompareStringValues(value, std::string_view(reinterpret_cast<const char*>(raw.data()), raw.size())) == 0)
      return true;
  }
  return false;
}

// Throws EPLIXConditionError, or EPLIXRequestError-based errors, for text that does not parse.
TPLIXCondition::TPLIXCondition(std::string_view text, const TQOVSPSSVarList& dictionary) {
  TPLIXConditionParser(text, dictionary, *this).Parse();
}

// Unknown counts as no match, as does False.
bool TPLIXCondition::Matches(const TPLIXCaseBlock& block, std::size_t row) const {
  return Eval(Root_, block, row) == TTruth::True;
}

TPLIXCondition::TTruth TPLIXCondition::Evaluate(const TPLIXCaseBlock& block, std::size_t row) const {
  return Eval(Root_, block, row);
}

// Uses three-valued logic. False decides an And and True decides an Or, even when the other side
// is Unknown. With age missing, "age > 30 | sex = 1" is True for sex 1 and Unknown for sex 2.
TPLIXCondition::TTruth TPLIXCondition::Eval(int index, const TPLIXCaseBlock& block, std::size_t row) const {
  const TNode& n = Nodes_[static_cast<std::size_t>(index)];
  switch (n.Kind) {
    case TNode::And: {
      const TTruth a = Eval(n.Left, block, row);
      // The right side is not evaluated once the left already decides the result.
      if (a == TTruth::False) return a;
      const TTruth b = Eval(n.Right, block, row);
      if (b == TTruth::False) return b;
      return a == TTruth::True && b == TTruth::True ? TTruth::True : TTruth::Unknown;
    }
    case TNode::Or: {
      const TTruth a = Eval(n.Left, block, row);
      if (a == TTruth::True) return a;
      const TTruth b = Eval(n.Right, block, row);
      if (b == TTruth::True) return b;
      return a == TTruth::False && b == TTruth::False ? TTruth::False : TTruth::Unknown;
    }
    case TNode::Not: {
      const TTruth a = Eval(n.Left, block, row);
      // Not keeps Unknown as Unknown.
      return a == TTruth::Unknown ? a : a == TTruth::True ? TTruth::False : TTruth::True;
    }
    // Never Unknown: a number counts as missing when it is system-missing, NaN or one of the
    // variable's missing values; a string counts as missing only against its stored missing
    // values.
    case TNode::Missing: {
      const std::size_t column = static_cast<std::size_t>(n.A.Column);
      const TQOVSPSSVar& var = *Vars_[column];
      if (n.IsString) return IsMissingString(var, block.Text(column, row)) ? TTruth::True : TTruth::False;
      const double x = block.Number(column, row);
      return IsSystemMissing(x) || std::isnan(x) || var.IsMissing(x) ? TTruth::True : TTruth::False;
    }
    case TNode::Compare:
      break;
  }
  int order;
  if (n.IsString) {
    // A column operand reads the block's padded bytes, and a literal uses its converted text.
    auto text = [&](const TOperand& o) -> std::string_view {
      return o.Column >= 0 ? block.Text(static_cast<std::size_t>(o.Column), row) : std::string_view(o.Text);
    };
    const std::string_view a = text(n.A), b = text(n.B);
    // The left value is trimmed of trailing blanks first: "ab  " contains ' ' is False. An empty
    // literal is found at 0, so contains "" is always True.
    if (n.Op == TOp::Contains) {
      // The value without the blanks that pad it: "contains ' '" means a blank inside.
      std::string_view value = a;
      while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
      return value.find(b) != std::string_view::npos ? TTruth::True : TTruth::False;
    }
    order = CompareStringValues(a, b);
  } else {
    // A literal is always usable. A column value that is system-missing, NaN or user-missing makes
    // the comparison Unknown.
    auto number = [&](const TOperand& o, double& x) {
      if (o.Column < 0) {
        x = o.Number;
        return true;
      }
      x = block.Number(static_cast<std::size_t>(o.Column), row);
      return !IsSystemMissing(x) && !std::isnan(x) && !Vars_[static_cast<std::size_t>(o.Column)]->IsMissing(x);
    };
    double a, b;
    if (!number(n.A, a) || !number(n.B, b)) return TTruth::Unknown;
    order = a < b ? -1 : a > b ? 1 : 0;
  }
  bool r = false;
  switch (n.Op) {
    case TOp::Eq: r = order == 0; break;
    case TOp::Ne: r = order != 0; break;
    case TOp::Lt: r = order < 0; break;
    case TOp::Le: r = order <= 0; break;
    case TOp::Gt: r = order > 0; break;
    case TOp::Ge: r = order >= 0; break;
    // Contains is only ever a string test and has been decided above.
    case TOp::Contains: break;
  }
  return r ? TTruth::True : TTruth::False;
}
