/*
 * Runs the freq command: the words after "freq" become a TFreqArgs, the file is opened through the
 * caller's TFreqCliTools, the asked names and an optional weight variable are turned into
 * dictionary indexes, and CountFrequencies builds one table per name, cut by TopRows when --top is
 * given. The tables are then written to stdout either as aligned text tables (TableText, built on
 * TTextTable) or as a single JSON object (TableJson), after which at most one weight warning goes
 * out. Command-line mistakes are thrown as TFreqUsageError; an unknown variable or a file cut
 * inside its dictionary throws the engine's exceptions instead.
 */
#include "app/TabulixFreq.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <iostream>

#include "foundation/QOVCodePage.h"
#include "foundation/QOVLang.h"
#include "spss/PLIXData.h"
#include "spss/PLIXFrequencies.h"
#include "spss/QOVSPSSNumbers.h"

// Shown by the caller along with a TFreqUsageError; each line ends in a newline so it can be
// printed as it stands.
const char* const kFreqUsage =
    "  tabulix-cli freq INPUT.sav|INPUT.por --variables NAME[,NAME...] [--json]\n"
    "                               [--no-weight | --weight-by NAME]\n"
    "                               [--percentiles haverage|enhanced] [--top N] [--encoding NAME]\n";

namespace {

// Both languages sit in one string, split by the <PLK> and <ENU> markers; FreqHelp passes it
// through Translate once to keep the user's language.
constexpr const char* kFreqHelpText =
    "<PLK>"
    "  freq      Tabele częstości zmiennych (--variables, nazwy po przecinku): wartość,\n"
    "            etykieta, liczebność, procent, procent ważnych, procent skumulowany,\n"
    "            braki danych osobno (zdefiniowane i systemowe); dla zmiennych liczbowych\n"
    "            statystyki: N ważnych i braków, średnia, odchylenie standardowe, minimum,\n"
    "            maksimum, mediana i kwartyle. Ważone zmienną wagi pliku, jeśli ją ma\n"
    "            (przypadki z wagą brakującą, zerową lub ujemną liczą się 0, jak w PSPP).\n"
    "            Ponad 200000 różnych wartości: tabela staje się histogramem, a kwartyle\n"
    "            są dokładne z wartości zachowanych w pamięci (do 64 MB), a przy\n"
    "            większej ich liczbie z kolejnych odczytów pliku.\n"
    "\n"
    "Opcje freq:\n"
    "  --variables LISTA    Zmienne, po przecinku (wielkość liter bez znaczenia).\n"
    "  --json               Jeden obiekt JSON w UTF-8 dla skryptów.\n"
    "  --no-weight          Bez ważenia, także gdy plik ma zmienną wagi.\n"
    "  --weight-by NAZWA    Waży przypadki tą zmienną liczbową zamiast wagi pliku.\n"
    "  --percentiles METODA haverage (domyślnie; pozycja (W+1)p, jak FREQUENCIES w SPSS\n"
    "                       i /ALGORITHM=COMPATIBLE w PSPP) albo enhanced (pozycja\n"
    "                       (W-1)p+1, domyślna w PSPP).\n"
    "  --top N              Tylko N najczęstszych wartości ważnych, reszta zsumowana.\n"
    "<ENU>"
    "  freq      Frequency tables of variables (--variables, names separated by commas):\n"
    "            value, label, frequency, percent, valid percent, cumulative percent,\n"
    "            missing values apart (user-missing and system-missing); for numeric\n"
    "            variables the statistics: valid and missing N, mean, standard deviation,\n"
    "            minimum, maximum, median and quartiles. Weighted by the file's weight\n"
    "            variable when it has one (cases whose weight is missing, zero or\n"
    "            negative count 0, as in PSPP). Past 200000 distinct values the table\n"
    "            becomes a histogram; the quartiles stay exact, from the values kept\n"
    "            in memory (up to 64 MB), past that from further readings of the file.\n"
    "\n"
    "Freq options:\n"
    "  --variables LIST     The variables, separated by commas (any letter case).\n"
    "  --json               One UTF-8 JSON object for scripts.\n"
    "  --no-weight          Do not weight, even when the file has a weight variable.\n"
    "  --weight-by NAME     Weight the cases by this numeric variable instead of the file's.\n"
    "  --percentiles METHOD haverage (the default; position (W+1)p, as SPSS's FREQUENCIES\n"
    "                       and PSPP's /ALGORITHM=COMPATIBLE) or enhanced (position\n"
    "                       (W-1)p+1, PSPP's default).\n"
    "  --top N              Only the N most frequent valid values, the rest summed.\n";

// The parsed command line. Options starts from TPLIXFreqOptions' own defaults; ParseArgs only
// clears Weighted or sets Method, and the weight variable's index is filled in later by RunFreq,
// once the file's dictionary is known.
struct TFreqArgs {
  std::string Input, Encoding;
  std::vector<std::string> Names;
  std::string WeightBy;
  bool Json = false;
  TPLIXFreqOptions Options;
  std::size_t Top = 0;  // 0: every value
};

// Splits a comma list, trimming the space character around each name and dropping empty pieces: "
// age, ,sex," gives {"age", "sex"}, and an empty list gives no names at all.
std::vector<std::string> SplitNames(const std::string& list) {
  std::vector<std::string> names;
  std::size_t start = 0;
  // The <= lets the piece after the last comma be read too; a trailing comma makes that piece
  // empty, so it is dropped.
  while (start <= list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    std::string name = list.substr(start, end - start);
    // For an all-space name find_first_not_of gives npos and the whole string is erased; the next
    // line then erases from 0, which changes nothing.
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    if (!name.empty()) names.push_back(name);
    start = end + 1;
  }
  return names;
}

// Options come in any order, as either "--opt value" or "--opt=value"; the first word not starting
// with "--" is the input file and any second such word is an error. --variables can repeat and its
// lists add up, while the other valued options keep their last value. Every problem throws
// TFreqUsageError.
TFreqArgs ParseArgs(const std::vector<std::string>& args) {
  TFreqArgs a;
  auto value = [&args](std::size_t& i, const std::string& option) {
    const std::string& arg = args[i];
    // is() has already checked that arg starts with the option, so a '=' right after it means an
    // inline value, possibly empty: "--variables=" gives no names and ends in the "needs
    // --variables" error.
    if (arg.size() > option.size() && arg[option.size()] == '=') return arg.substr(option.size() + 1);
    if (i + 1 >= args.size()) throw TFreqUsageError{"option " + option + " needs a value"};
    return args[++i];
  };
  auto is = [](const std::string& arg, const std::string& option) {
    // rfind at 0 is a prefix test, so "--topx" does not count as --top and falls through to the
    // unknown-option error.
    return arg == option || arg.rfind(option + "=", 0) == 0;
  };
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--json") {
      a.Json = true;
    } else if (arg == "--no-weight") {
      a.Options.Weighted = false;
    } else if (is(arg, "--variables")) {
      for (std::string& n : SplitNames(value(i, "--variables"))) a.Names.push_back(std::move(n));
    } else if (is(arg, "--weight-by")) {
      a.WeightBy = value(i, "--weight-by");
    } else if (is(arg, "--encoding")) {
      a.Encoding = value(i, "--encoding");
    } else if (is(arg, "--percentiles")) {
      const std::string m = value(i, "--percentiles");
      if (m == "haverage") a.Options.Method = TPLIXPercentileMethod::HAverage;
      else if (m == "enhanced") a.Options.Method = TPLIXPercentileMethod::Enhanced;
      else throw TFreqUsageError{"unknown --percentiles method '" + m + "' (haverage or enhanced)"};
    } else if (is(arg, "--top")) {
      const std::string n = value(i, "--top");
      std::size_t top = 0;
      // The whole text must be digits: "12x" leaves ptr short of the end, "-3" and values too
      // large for size_t fail inside from_chars, and 0 is refused because 0 in Top means no limit.
      auto r = std::from_chars(n.data(), n.data() + n.size(), top);
      if (r.ec != std::errc() || r.ptr != n.data() + n.size() || top == 0)
        throw TFreqUsageError{"--top needs a positive number"};
      a.Top = top;
    } else if (arg.rfind("--", 0) == 0) {
      throw TFreqUsageError{"unknown option " + arg};
    } else if (a.Input.empty()) {
      a.Input = arg;
    } else {
      throw TFreqUsageError{"unexpected argument '" + arg + "'"};
    }
  }
  if (a.Input.empty()) throw TFreqUsageError{"freq needs an input file"};
  if (a.Names.empty()) throw TFreqUsageError{"freq needs --variables"};
  // These checks run after the loop, so --weight-by and --no-weight clash whichever comes first.
  if (!a.WeightBy.empty() && !a.Options.Weighted) throw TFreqUsageError{"--weight-by and --no-weight exclude each other"};
  return a;
}

// Dictionary indexes of the names asked for, in the order asked.
std::vector<int> FindVariables(const TQOVSPSSVarList& dict, const std::vector<std::string>& names) {
  std::vector<int> found;
  for (const std::string& name : names) {
    int index = -1;
    // Each dictionary name is converted from the file's encoding to UTF-8 before SameName compares
    // it with the asked name; the index < 0 test stops the scan at the first match.
    for (std::size_t i = 0; i < dict.Count() && index < 0; ++i)
      if (SameName(ToUtf8(dict[i]->Name, dict.Encoding), name, "UTF-8")) index = static_cast<int>(i);
    if (index < 0) throw EQOVException("<PLK>Nie ma zmiennej %s.<ENU>There is no variable %s.", {name});
    // Names are not merged, so asking for a variable twice yields its index twice and two tables;
    // the first unknown name throws before any counting starts.
    found.push_back(index);
  }
  return found;
}

// Characters on the screen, for lining up UTF-8 texts.
std::size_t Columns(std::string_view utf8) {
  std::size_t n = 0;
  // A byte counts unless it is a UTF-8 continuation byte (10xxxxxx), so "żółw", 7 bytes, takes 4
  // columns.
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// A text table: columns padded to their widest cell, numbers right-aligned.
class TTextTable {
public:
  // One flag per column, true padding on the left. Every row added must have at most as many cells
  // as there are flags, since Text sizes its width table by them.
  explicit TTextTable(std::vector<bool> rightAligned) : Right_(std::move(rightAligned)) {}
  void Add(std::vector<std::string> row) { Rows_.push_back(std::move(row)); }
  std::string Text() const {
    // The first pass finds each column's widest cell in screen columns; the second pads every cell
    // to it and joins cells with two spaces.
    std::vector<std::size_t> width(Right_.size(), 0);
    for (const auto& row : Rows_)
      for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], Columns(row[c]));
    std::string out;
    for (const auto& row : Rows_) {
      std::string line;
      for (std::size_t c = 0; c < row.size(); ++c) {
        const std::string pad(width[c] - Columns(row[c]), ' ');
        if (c) line += "  ";
        line += Right_[c] ? pad + row[c] : row[c] + pad;
      }
      // Drops the padding of a left-aligned last column, so no line ends in spaces.
      line.erase(line.find_last_not_of(' ') + 1);
      out += line + "\n";
    }
    return out;
  }

private:
  std::vector<bool> Right_;
  std::vector<std::vector<std::string>> Rows_;
};

// One variable's text block: a heading with its name, label and weight variable, the frequency
// table, a note when the rows were binned, then the statistics table when FreqStatLines gives any
// lines.
std::string TableText(const TPLIXData& doc, const TQOVSPSSLabelIndex& labels, const TPLIXFreqTable& t,
                      const TFreqCliTools& tools) {
  const TQOVSPSSVarList& dict = doc.Dictionary();
  const TQOVSPSSVar& var = *dict[static_cast<std::size_t>(t.Variable)];
  // Dictionary texts are in the file's encoding; they are converted to UTF-8 and made printable
  // before being measured or shown.
  auto u = [&](std::string_view s) { return tools.Printable(ToUtf8(s, dict.Encoding)); };
  std::string out = u(var.Name);
  if (!var.Label.empty()) out += ": " + u(var.Label);
  if (t.Weighted)
    out += "  " + Translate("<PLK>(ważone zmienną %s)<ENU>(weighted by %s)",
                            {u(dict[static_cast<std::size_t>(t.WeightVariable)]->Name)});
  out += "\n";
  // Block and label columns are left-aligned; the value and the four numeric columns are
  // right-aligned.
  TTextTable table({false, true, false, true, true, true, true});
  std::vector<std::string> titles = FreqTableTitles();
  titles.insert(titles.begin(), "");
  table.Add(titles);
  for (const TPLIXFreqLine& l : FreqTableLines(dict, labels, t))
    table.Add({l.Block, tools.Printable(l.Value), tools.Printable(l.Label), l.Frequency, l.Percent, l.ValidPercent,
               l.CumulativePercent});
  out += table.Text();
  if (t.Binned)
    out += t.IsString ? Translate("<PLK>Za wiele różnych wartości: te spoza listy są zsumowane.\n<ENU>Too many distinct "
                                  "values: those not listed are summed.\n")
                      : Translate("<PLK>Za wiele różnych wartości: wiersze to przedziały (percentyle są dokładne).\n"
                                  "<ENU>Too many distinct values: the rows are ranges (the percentiles are exact).\n");
  const auto stats = FreqStatLines(var, t);
  if (!stats.empty()) {
    TTextTable st({false, true});
    for (const auto& [name, value] : stats) st.Add({name, value});
    out += "\n" + st.Text();
  }
  return out;
}

// The same table as one object of the "variables" array, indented to nest inside RunFreq's output.
// Texts go through JsonString with the file's encoding, and every number goes through number(),
// which writes system-missing as null.
std::string TableJson(const TPLIXData& doc, const TQOVSPSSLabelIndex& labels, const TPLIXFreqTable& t,
                      const TFreqCliTools& tools) {
  const TQOVSPSSVarList& dict = doc.Dictionary();
  const TQOVSPSSVar& var = *dict[static_cast<std::size_t>(t.Variable)];
  const std::string& enc = dict.Encoding;
  auto text = [&](std::string_view s) { return tools.JsonString(s, enc); };
  auto number = [&](double x) { return IsSystemMissing(x) ? std::string("null") : tools.JsonNumber(x); };
  // Valid rows carry valid and cumulative percents; missing rows carry "system" instead, telling
  // system-missing from user-missing.
  auto rowJson = [&](const TPLIXFreqRow& r, bool validRow, double cumulative) {
    std::string o = "{\"value\": ";
    if (r.SystemMissing) o += "null";
    else if (t.IsString) o += text(r.Text);
    else o += number(r.Value);
    // Only a range row of a binned table has Low and High apart; a single value has them equal and
    // gets no bounds.
    if (r.Low != r.High) o += ", \"low\": " + number(r.Low) + ", \"high\": " + number(r.High);
    o += ", \"text\": " + (r.SystemMissing ? std::string("null") : text(FreqValueText(var, r)));
    const std::string label = FreqLabelText(dict, labels, t, r);
    o += ", \"label\": " + (label.empty() ? std::string("null") : text(label));
    o += ", \"frequency\": " + number(r.Count) + ", \"percent\": " + number(PercentOf(t, r.Count));
    if (validRow)
      o += ", \"valid_percent\": " + number(ValidPercentOf(t, r.Count)) +
           ", \"cumulative_percent\": " + number(ValidPercentOf(t, cumulative));
    else
      o += std::string(", \"system\": ") + (r.SystemMissing ? "true" : "false");
    return o + "}";
  };
  std::string o = "    {\"name\": " + text(var.Name) + ", \"label\": " + (var.Label.empty() ? "null" : text(var.Label));
  o += std::string(", \"type\": ") + (t.IsString ? "\"string\"" : "\"numeric\"");
  o += std::string(", \"binned\": ") + (t.Binned ? "true" : "false");
  o += std::string(", \"bad_weights\": ") + (t.BadWeights ? "true" : "false");
  o += ",\n     \"valid\": [";
  // A binned variable's ranges, as its table shows them.
  const std::vector<TPLIXFreqRow> ranges = FreqShownRows(t);
  // An empty result means the table is not binned, and its own Valid rows are written.
  const std::vector<TPLIXFreqRow>& valid = ranges.empty() ? t.Valid : ranges;
  // Running total of the rows shown: counts 3, 5 and 2 pass cumulative 3, 8 and 10 to
  // ValidPercentOf.
  double cumulative = 0;
  for (std::size_t i = 0; i < valid.size(); ++i) {
    cumulative += valid[i].Count;
    o += (i ? ",\n       " : "\n       ") + rowJson(valid[i], true, cumulative);
  }
  o += "],\n     \"other\": ";
  // The summed rest, present only when some valid values were left out of the list; OtherValues
  // counts how many distinct values went into it.
  o += t.OtherCount > 0 ? "{\"frequency\": " + number(t.OtherCount) + ", \"values\": " + std::to_string(t.OtherValues) +
                              ", \"percent\": " + number(PercentOf(t, t.OtherCount)) + "}"
                        : std::string("null");
  o += ",\n     \"missing\": [";
  for (std::size_t i = 0; i < t.Missing.size(); ++i) o += (i ? ", " : "") + rowJson(t.Missing[i], false, 0);
  o += "],\n     \"total\": {\"valid\": " + number(t.ValidTotal) + ", \"missing\": " + number(t.MissingTotal) +
       ", \"all\": " + number(t.Total()) + "}";
  o += ",\n     \"statistics\": ";
  // String variables get null here rather than no field, so every variable's object has the same
  // keys.
  if (t.IsString) {
    o += "null";
  } else {
    const TPLIXFreqStats& s = t.Stats;
    o += "{\"valid_n\": " + number(s.ValidN) + ", \"missing_n\": " + number(s.MissingN) + ", \"mean\": " +
         number(s.Mean) + ", \"std_dev\": " + number(s.StdDev) + ", \"minimum\": " + number(s.Min) +
         ", \"maximum\": " + number(s.Max) + ", \"median\": " + number(s.Median) + ", \"percentiles\": [";
    for (std::size_t i = 0; i < s.Percentiles.size(); ++i)
      o += (i ? ", " : "") + std::string("{\"p\": ") + number(s.Percentiles[i].first) +
           ", \"value\": " + number(s.Percentiles[i].second) + "}";
    o += "]}";
  }
  return o + "}";
}

}  // namespace

const char* FreqHelp() {
  // Built on the first call and kept for the program's life, so the returned pointer stays valid;
  // the language is fixed at that first call.
  static const std::string text = Translate(kFreqHelpText);
  return text.c_str();
}

// Returns 0 once the output is written; failures are thrown, usage mistakes as TFreqUsageError.
int RunFreq(const std::vector<std::string>& args, const TFreqCliTools& tools) {
  const TFreqArgs a = ParseArgs(args);
  std::unique_ptr<TPLIXData> doc = tools.Open(a.Input, a.Encoding);
  const TQOVSPSSVarList& dict = doc->Dictionary();
  // A negative DataStart marks a file cut inside its dictionary, so there are no cases to count.
  if (dict.DataStart < 0)
    throw EQOVFileError(a.Input, "<PLK>plik jest ucięty w słowniku; nie ma danych<ENU>the file is cut inside its "
                                 "dictionary; there are no cases");
  const std::vector<int> vars = FindVariables(dict, a.Names);
  TPLIXFreqOptions options = a.Options;
  // The weight name goes through the same lookup as the variables; front() has an element because
  // FindVariables throws rather than skip an unknown name.
  if (!a.WeightBy.empty()) options.WeightBy = FindVariables(dict, {a.WeightBy}).front();
  std::vector<TPLIXFreqTable> tables = CountFrequencies(*doc, vars, options);
  // Cutting to the N most frequent values happens after counting, on each table in turn.
  if (a.Top > 0)
    for (TPLIXFreqTable& t : tables) t = TopRows(t, a.Top);
  const TQOVSPSSLabelIndex labels(dict);
  std::string out;
  // The JSON header's weight is read from the first table alone; it is null when there are no
  // tables or the first one is not weighted.
  const int weightIndex = tables.empty() || !tables[0].Weighted ? -1 : tables[0].WeightVariable;
  const TQOVSPSSVar* weight = weightIndex >= 0 ? dict[static_cast<std::size_t>(weightIndex)] : nullptr;
  if (a.Json) {
    out = "{\"file\": " + tools.JsonString(doc->FileName, "UTF-8") +
          ", \"weight\": " + (weight ? tools.JsonString(weight->Name, dict.Encoding) : std::string("null")) +
          ", \"percentiles\": " +
          (a.Options.Method == TPLIXPercentileMethod::HAverage ? "\"haverage\"" : "\"enhanced\"") +
          ",\n  \"variables\": [\n";
    for (std::size_t i = 0; i < tables.size(); ++i) {
      if (i) out += ",\n";
      out += TableJson(*doc, labels, tables[i], tools);
    }
    out += "\n  ]\n}\n";
  } else {
    for (std::size_t i = 0; i < tables.size(); ++i) {
      if (i) out += '\n';
      out += TableText(*doc, labels, tables[i], tools);
    }
  }
  // The whole output is written at once, and the weight warning follows it.
  std::fwrite(out.data(), 1, out.size(), stdout);
  // However many tables met bad weights, the warning is given once.
  for (const TPLIXFreqTable& t : tables)
    if (t.BadWeights) {
      tools.Warn(Translate("<PLK>niektóre przypadki mają wagę brakującą, zerową lub ujemną; liczą się 0, jak w PSPP"
                           "<ENU>some cases have a weight that is missing, zero or negative; they count 0, as in PSPP"));
      break;
    }
  return 0;
}
