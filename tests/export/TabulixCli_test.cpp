// The command-line converter as a user runs it: exit codes, messages, the real
// files of the shared corpus, and a round trip through PSPP.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "export/ExportTestSupport.h"
#include "foundation/QOVCodePage.h"
#include "foundation/QOVFiles.h"
#include "foundation/QOVStrings.h"
#include "spss/PLIXData.h"
#include "support/Csv.h"

namespace fs = std::filesystem;

namespace {

const std::string kCli = TABULIX_CLI_PATH;
const fs::path kCorpus = TABULIX_CORPUS_DIR;

TCommandResult Cli(const std::string& args) { return RunCommand(ShellQuoted(kCli) + " " + args); }

// Half a unit of the last digit the text shows ("12.5" -> 0.05, "1.35E+010" -> 5e7).
double HalfLastDigit(const std::string& text) {
  const std::size_t e = text.find_first_of("eE");
  const std::string mantissa = text.substr(0, e);
  const std::size_t dot = mantissa.find('.');
  const int decimals = dot == std::string::npos ? 0 : static_cast<int>(mantissa.size() - dot - 1);
  const int exponent = e == std::string::npos ? 0 : std::atoi(text.c_str() + e + 1);
  return 0.5 * std::pow(10.0, exponent - decimals);
}

bool AsNumber(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return *end == '\0';
}

// Differences between an exported CSV and a reference CSV, at most a few.
std::vector<std::string> Disagreements(const TQOVSPSSVarList& dict, const std::vector<std::vector<std::string>>& got,
                                       const std::vector<std::vector<std::string>>& want,
                                       const std::vector<std::vector<std::string>>& second) {
  std::vector<std::string> found;
  auto note = [&found](std::size_t row, const TQOVSPSSVar& v, const std::string& g, const std::string& w) {
    found.push_back("row " + std::to_string(row) + " " + v.Name + ": got '" + g.substr(0, 200) + "', reference '" +
                    w.substr(0, 200) + "' (" + std::to_string(g.size()) + " and " + std::to_string(w.size()) + " bytes)");
  };
  // Without cases there is no header row either.
  if (got.empty() && want.size() == 1) return found;
  if (got.size() != want.size()) {
    found.push_back(std::to_string(got.size()) + " rows against " + std::to_string(want.size()));
    return found;
  }
  for (std::size_t r = 1; r < got.size() && found.size() < 5; ++r) {
    for (std::size_t c = 0; c < dict.Count() && found.size() < 5; ++c) {
      const TQOVSPSSVar& v = *dict.Items(c);
      const std::string g = c < got[r].size() ? got[r][c] : "";
      const std::string w(TrimControl(c < want[r].size() ? want[r][c] : ""));
      if (v.IsString) {
        // A character cut by the width can only be told in UTF-8.
        const std::string_view raw = IsUtf8Encoding(dict.Encoding) ? TrimPartialUtf8(g) : std::string_view(g);
        const std::string text(TrimControl(ToUtf8(raw, dict.Encoding)));
        // ReadStat cuts a string of the largest width by one character; PSPP's
        // reading of the same cell then decides.
        const std::string other(TrimControl(r < second.size() && c < second[r].size() ? second[r][c] : ""));
        if (!SameUpToCutCharacter(text, w) && !SameUpToCutCharacter(text, other)) note(r, v, text, w);
        continue;
      }
      double expected, actual;
      if (w.empty() || w == ".") {
        if (!g.empty()) note(r, v, g, w);  // system-missing is blank
        continue;
      }
      if (!AsNumber(w, expected)) continue;                              // a date as text
      if (g.find_first_not_of('*') == std::string::npos) continue;       // too wide for its field
      if (!AsNumber(g, actual) || std::fabs(actual - expected) > HalfLastDigit(g) + 1e-9 * std::fabs(expected))
        note(r, v, g, w);
    }
  }
  return found;
}

// Starts tabulix-cli without a shell, its output thrown away, so that the
// test holds its process id.
pid_t StartCli(std::vector<std::string> args) {
  args.insert(args.begin(), kCli);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execv(kCli.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

// The exit code, or -signal for a process that a signal ended.
int WaitFor(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1000;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// The temporary files in a folder that belong to the file `name`.
std::vector<std::string> TempFilesOf(const std::string& dir, const std::string& name) {
  std::vector<std::string> temps;
  for (const std::string& n : FileNamesIn(dir))
    if (n.rfind("." + name + ".tmp-", 0) == 0) temps.push_back(n);
  return temps;
}

// Cases enough that an export runs for a while: numbers and strings.
std::string BigSource(const std::string& stem, const std::string& word, int cases) {
  SavBuilder b;
  b.vars = {{"ID", 0, 0, 8}, {"NAME", 24}, {"SCORE", 0, 2, 10}, {"CITY", 16}};
  for (int i = 0; i < cases; ++i)
    b.cases.push_back({Num(i), Str(word + "-" + std::to_string(i)), Num(i * 0.25), Str(i % 3 ? "Oslo" : "Kraków")});
  return b.WriteTemp(stem);
}

}  // namespace

// An export killed half-way leaves the earlier file under its name and its
// backup as they were (or no file where there was none), never a part of the
// new one; the temporary file it leaves is recognizable by its name.
TEST(Cli, AKilledExportLeavesTheEarlierFileOrNone) {
  const std::string sav = BigSource("cli-kill", "killed", 150000);
  struct Case {
    const char* format;
    bool earlier;
  } cases[] = {{"tab", true}, {"ascii", false}, {"csv", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const std::string dir = ExportTemp(std::string("cli-kill-") + c.format);
    fs::create_directories(dir);
    const std::string out = dir + "/out.txt";
    if (c.earlier) {
      WriteFile(out, "earlier\r\n");
      WriteFile(BackupFileName(out), "older\r\n");
    }
    const pid_t pid = StartCli({"export", sav, "--format", c.format, "--data", out});
    // Stopped as soon as its temporary file holds a first block.
    bool stopped = false;
    while (!stopped) {
      const std::vector<std::string> temps = TempFilesOf(dir, "out.txt");
      if (!temps.empty() && fs::file_size(dir + "/" + temps[0]) > 0) {
        stopped = ::kill(pid, SIGSTOP) == 0;
        break;
      }
      if (::waitpid(pid, nullptr, WNOHANG) == pid) break;
      ::usleep(1000);
    }
    ASSERT_TRUE(stopped) << "the export ended before it could be stopped";
    ::kill(pid, SIGKILL);
    ASSERT_EQ(WaitFor(pid), -SIGKILL);
    if (c.earlier) {
      EXPECT_EQ(ReadFile(out), "earlier\r\n");
      EXPECT_EQ(ReadFile(BackupFileName(out)), "older\r\n");
      EXPECT_EQ(FileNamesIn(dir).size(), 3u);
    } else {
      EXPECT_FALSE(fs::exists(out));
      EXPECT_EQ(FileNamesIn(dir).size(), 1u);
    }
    EXPECT_EQ(TempFilesOf(dir, "out.txt").size(), 1u);
  }
}

// Exports to one name at the same time: each is complete, the last one
// wins. The file and its backup are whole exports, never a mix of lines.
TEST(Cli, ExportsToOneNameAtOnceLeaveOneWholeExport) {
  const std::string sources[] = {BigSource("cli-race-a", "alpha", 20000), BigSource("cli-race-b", "beta", 20000)};
  std::string expected[2];
  for (int i = 0; i < 2; ++i) {
    const std::string alone = ExportTemp("cli-race-alone.tab");
    ASSERT_EQ(WaitFor(StartCli({"export", sources[i], "--data", alone})), 0);
    expected[i] = ReadFile(alone);
  }
  const std::string dir = ExportTemp("cli-race");
  fs::create_directories(dir);
  const std::string out = dir + "/out.tab";
  for (int round = 0; round < 3; ++round) {
    std::vector<pid_t> running;
    for (int k = 0; k < 4; ++k) running.push_back(StartCli({"export", sources[k % 2], "--data", out}));
    for (pid_t pid : running) EXPECT_EQ(WaitFor(pid), 0) << round;
    const std::string result = ReadFile(out), backup = ReadFile(BackupFileName(out));
    EXPECT_TRUE(result == expected[0] || result == expected[1]) << round << ": " << result.size() << " bytes";
    EXPECT_TRUE(backup == expected[0] || backup == expected[1]) << round << ": " << backup.size() << " bytes";
    EXPECT_EQ(FileNamesIn(dir), (std::vector<std::string>{"out.tab", "out.~tab"})) << round;
  }
}

TEST(Cli, ExitCodesAndMessages) {
  const std::string sav = SavBuilder{}.WriteTemp("cli-empty-dict");
  SavBuilder small;
  small.vars = {{"X", 0, 0, 3}};
  small.cases = {{Num(1)}, {Num(2)}};
  const std::string good = small.WriteTemp("cli-good");
  const std::string text = ExportTemp("cli-not-spss.sav");
  WriteFile(text, "just some text, long enough to be taken for a header of a file that is not SPSS\n");
  const std::string empty = ExportTemp("cli-zero.sav");
  WriteFile(empty, "");
  struct Case {
    std::string args;
    int code;
    std::string errContains;
  } cases[] = {
      {"", 2, "no command"},
      {"frobnicate x.sav", 2, "unknown command"},
      {"export", 2, "needs an input file"},
      {"export " + ShellQuoted(good) + " --format xml", 2, "unknown format"},
      {"export " + ShellQuoted(good) + " --bogus", 2, "unknown option"},
      {"export " + ShellQuoted(good) + " --no-data", 2, "exports nothing"},
      {"export " + ShellQuoted(good) + " --separator ::", 2, "separator"},
      {"export " + ShellQuoted(good) + " --separator ';'", 2, "csv only"},
      {"info", 2, "exactly one"},
      {"export " + ShellQuoted(ExportTemp("no-such.sav")), 1, "no such file"},
      {"info " + ShellQuoted(text), 1, "not an SPSS system file"},
      {"export " + ShellQuoted(empty), 1, "not an SPSS system file"},
      {"export " + ShellQuoted(good) + " --data " + ShellQuoted(ExportTemp("nowhere/x.tab")), 1, "nowhere/x.tab"},
      {"export " + ShellQuoted(good) + " --data " + ShellQuoted(good), 1, "source file"},
      // One file for the data and the variables, however it is spelled.
      {"export " + ShellQuoted(good) + " --data " + ShellQuoted(ExportTemp("same.tab")) + " --vars " +
           ShellQuoted(TempDir() + "/./same.tab"),
       1, "cannot both be written"},
      {"--help", 0, ""},
      {"--version", 0, ""},
  };
  for (const Case& c : cases) {
    TCommandResult r = Cli(c.args);
    EXPECT_EQ(r.ExitCode, c.code) << c.args << "\n" << r.Err;
    EXPECT_NE(r.Err.find(c.errContains), std::string::npos) << c.args << "\n" << r.Err;
    if (c.code == 1) {
      EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    }
  }
  // A cut file: the complete cases are written, the warnings say what is
  // missing, and the exit status tells a script that data was lost.
  SavBuilder many;
  many.vars = {{"X", 0, 0, 3}};
  for (int i = 0; i < 50; ++i) many.cases.push_back({Num(i)});
  auto bytes = many.Build();
  bytes.resize(bytes.size() - 30);
  const std::string cut = ExportTemp("cli-cut.sav");
  WriteFileBytes(cut, bytes);
  TCommandResult r = Cli("export " + ShellQuoted(cut) + " --data -");
  EXPECT_EQ(r.ExitCode, 1) << r.Err;
  EXPECT_NE(r.Err.find("warning: "), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("damaged"), std::string::npos) << r.Err;
  EXPECT_EQ(r.Out.substr(0, 9), "X\r\n0\r\n1\r\n");

  EXPECT_NE(Cli("--version").Out.find(TABULIX_VERSION), std::string::npos);
  EXPECT_NE(Cli("--help").Out.find("--vars-format"), std::string::npos);
}

TEST(Cli, ExportsBesideTheInputAndToStandardOutput) {
  SavBuilder b;
  b.vars = {{"AGE", 0, 0, 3, "Age", {99}}, {"CITY", 8}};
  b.cases = {{Num(31), Str("Oslo")}, {Num(99), Str("a,\"b\"")}};
  const std::string sav = b.WriteTemp("cli-city");
  const std::string tab = ExportTemp("cli-city.tab");
  fs::remove(tab);
  fs::remove(ExportTemp("cli-city.~tab"));
  // Defaults: tab-delimited with a header beside the input; a second run keeps the first as backup.
  for (int run = 0; run < 2; ++run) {
    TCommandResult r = Cli("export " + ShellQuoted(sav));
    ASSERT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Err, "");  // no terminal, no progress bar
  }
  EXPECT_EQ(ReadFile(tab), "AGE\tCITY\r\n31\tOslo\r\n99\ta,\"b\"\r\n");
  EXPECT_EQ(ReadFile(ExportTemp("cli-city.~tab")), ReadFile(tab));

  TCommandResult csv = Cli("export " + ShellQuoted(sav) + " --format csv --no-header --data - --separator ,");
  EXPECT_EQ(csv.ExitCode, 0) << csv.Err;
  EXPECT_EQ(csv.Out, "31,Oslo\r\n99,\"a,\"\"b\"\"\"\r\n");

  TCommandResult vars = Cli("export " + ShellQuoted(sav) + " --format ascii --data " +
                            ShellQuoted(ExportTemp("cli-city.dat")) + " --vars - --vars-format syntax");
  EXPECT_EQ(vars.ExitCode, 0) << vars.Err;
  EXPECT_EQ(vars.Out, "\xEF\xBB\xBFSET LOCALE='UTF-8'.\r\nDATA LIST FILE='" + ExportTemp("cli-city.dat") +
                          "' ENCODING='UTF-8' /AGE 1-3\r\n CITY 4-11 (A)\r\n.\r\nFORMATS AGE (F3.0)\r\n.\r\n"
                          "VARIABLE LEVEL\r\n AGE (SCALE)\r\n /CITY (NOMINAL)\r\n.\r\n"
                          "VARIABLE LABELS\r\n AGE 'Age'\r\n.\r\nMISSING VALUES\r\n AGE (99)\r\n.\r\n");
  EXPECT_EQ(ReadFile(ExportTemp("cli-city.dat")), " 31Oslo    \r\n 99a,\"b\"   \r\n");

  TCommandResult info = Cli("info " + ShellQuoted(sav));
  EXPECT_EQ(info.ExitCode, 0) << info.Err;
  for (const char* part : {"Encoding:", "Cases:          2", "1. AGE  \"Age\"", "missing values: 99", "2. CITY"})
    EXPECT_NE(info.Out.find(part), std::string::npos) << part << "\n" << info.Out;
}

// A set of value labels that several variables share is listed once.
TEST(Cli, InfoListsASharedSetOfLabelsOnce) {
  SavBuilder b;
  b.vars = {{"A"}, {"B"}, {"C"}};
  b.labels.push_back({{{1, "one"}, {2, "two"}}, {1, 3}});
  b.cases = {{Num(1), Num(2), Num(2)}};
  TCommandResult info = Cli("info " + ShellQuoted(b.WriteTemp("cli-shared")));
  EXPECT_EQ(info.ExitCode, 0) << info.Err;
  EXPECT_NE(info.Out.find("    value labels:\n      1 = one\n      2 = two\n2. B\n"), std::string::npos) << info.Out;
  const std::size_t c = info.Out.find("3. C\n");
  ASSERT_NE(c, std::string::npos) << info.Out;
  EXPECT_NE(info.Out.find("\n    value labels: those of A\n", c), std::string::npos) << info.Out;
  EXPECT_EQ(info.Out.find("= one", c), std::string::npos) << info.Out;
}

// info --json: the whole dictionary, names as spelled, numbers as JSON
// numbers, texts escaped, in one object.
TEST(Cli, InfoJsonGivesTheWholeDictionary) {
  SavBuilder b;
  b.vars = {{"AGE", 0, 1, 6, "Age \"in years\"", {-1, 0, 99}}, {"CITY", 12}};
  b.vars[0].missingRange = true;
  b.longNames = {{"AGE", "AgeOfRespondent"}};
  b.labels.push_back({{{1.5, "one and a half"}, {2, "two"}}, {1}});
  b.extensions = {{17, "Owner('Alice'\n)"},
                  {18, "AgeOfRespondent:$@Role('1'\n)Unit('year'\n)"},
                  {7, "$both=C 4 Both AgeOfRespondent CITY\n"}};
  b.cases = {{Num(30), Str("Paris")}};
  TCommandResult info = Cli("info --json " + ShellQuoted(b.WriteTemp("cli-json")));
  ASSERT_EQ(info.ExitCode, 0) << info.Err;
  EXPECT_NE(info.Out.find("    \"label\": \"Fixture\",\n"), std::string::npos) << info.Out;
  EXPECT_NE(info.Out.find("    \"cases\": 1,\n    \"weight\": null,\n    \"documents\": [],\n"
                          "    \"attributes\": {\"Owner\": [\"Alice\"]},\n"
                          "    \"mrsets\": [{\"name\": \"$both\", \"type\": \"categories\", \"label\": \"Both\", "
                          "\"variables\": [\"AgeOfRespondent\", \"CITY\"]}]\n  },\n"),
            std::string::npos)
      << info.Out;
  const std::string variables =
      "  \"variables\": [\n"
      "    {\"name\": \"AgeOfRespondent\", \"short_name\": \"AGE\", \"label\": \"Age \\\"in years\\\"\", "
      "\"type\": \"numeric\", \"width\": 8, \"print_format\": \"F6.1\", \"write_format\": \"F6.1\", "
      "\"measure\": \"scale\", \"role\": \"target\", \"alignment\": \"right\", \"display_width\": 8, "
      "\"missing\": {\"values\": [99], \"range\": [-1, 0]}, "
      "\"value_labels\": [{\"value\": 1.5, \"label\": \"one and a half\"}, {\"value\": 2, \"label\": \"two\"}], "
      "\"attributes\": {\"Unit\": [\"year\"]}},\n"
      "    {\"name\": \"CITY\", \"short_name\": \"CITY\", \"label\": null, \"type\": \"string\", \"width\": 12, "
      "\"print_format\": \"A12\", \"write_format\": \"A12\", \"measure\": \"nominal\", \"role\": \"input\", "
      "\"alignment\": \"left\", \"display_width\": 12, \"missing\": null, \"value_labels\": [], \"attributes\": {}}\n"
      "  ]\n}\n";
  EXPECT_NE(info.Out.find(variables), std::string::npos) << info.Out;
}

// The syntax names the data file given with --data (relative to where the
// command runs), whatever the syntax file is called; with --no-data, the data
// file an export of the same options writes.
TEST(Cli, SyntaxNamesTheDataFileOfTheExport) {
  SavBuilder b;
  b.vars = {{"ID", 0, 0, 4}};
  b.cases.push_back({Num(7)});
  const std::string dir = ExportTemp("cli-names");
  fs::remove_all(dir);
  fs::create_directories(dir + "/exp");
  fs::create_directories(dir + "/syntax");
  WriteFileBytes(dir + "/in.sav", b.Build());
  struct Case {
    const char* Options;
    std::string Syntax, Data;  // relative to dir
  } cases[] = {
      {"--format csv --data exp/sample.csv", "exp/sample_csv.sps", "exp/sample.csv"},
      {"--format tab --data exp/cases.txt", "syntax/read.sps", "exp/cases.txt"},
      {"--format ascii --data exp/fixed.dat", "syntax/fixed.sps", "exp/fixed.dat"},
      {"--format csv --no-data --data exp/earlier.csv", "syntax/earlier.sps", "exp/earlier.csv"},
      {"--format ascii --no-data", "syntax/default.sps", "in.asc"},
  };
  for (const Case& c : cases) {
    TCommandResult r = RunCommand("cd " + ShellQuoted(dir) + " && " + ShellQuoted(kCli) + " export in.sav " +
                                  c.Options + " --vars " + c.Syntax + " --vars-format syntax");
    ASSERT_EQ(r.ExitCode, 0) << c.Options << "\n" << r.Err;
    const std::string syntax = ReadFile(dir + "/" + c.Syntax);
    EXPECT_NE(syntax.find("FILE='" + dir + "/" + c.Data + "'"), std::string::npos) << c.Options << "\n" << syntax;
  }
}

TEST(Cli, CorpusFilesExportAndAgreeWithTheReferences) {
  if (!fs::exists(kCorpus / "public")) GTEST_SKIP() << "no corpus at " << kCorpus;
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(kCorpus / "public"))
    if (e.is_regular_file() && (e.path().extension() == ".sav" || e.path().extension() == ".zsav"))
      files.push_back(e.path());
  std::sort(files.begin(), files.end());
  const std::string out = ExportTemp("corpus.csv");
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    // Nothing can be read from an empty or an encrypted file.
    const bool unreadable = fs::file_size(file) == 0 || file.filename() == "test-encrypted.sav";
    for (const char* format : {"ascii"}) {
      TCommandResult r = Cli(std::string("export ") + ShellQuoted(file.string()) + " --format " + format +
                             " --data " + ShellQuoted(ExportTemp("corpus.out")));
      // Fixed columns widen for values they cannot hold: none is written inexactly.
      EXPECT_EQ(r.Err.find("did not fit their columns exactly"), std::string::npos) << r.Err;
      EXPECT_EQ(r.ExitCode, unreadable ? 1 : 0) << format << ": " << r.Err;
    }
    TCommandResult r =
        Cli("export " + ShellQuoted(file.string()) + " --format csv --separator , --data " + ShellQuoted(out));
    if (unreadable) continue;
    ASSERT_EQ(r.ExitCode, 0) << r.Err;

    const std::string rel = fs::relative(file, kCorpus).string();
    std::string reference = ReadTextFile((kCorpus / "refs" / (rel + ".readstat.csv")).string());
    if (reference.empty() || reference.rfind("Error", 0) == 0)
      reference = ReadTextFile((kCorpus / "refs" / (rel + ".pspp.csv")).string());
    if (reference.empty()) continue;
    TPLIXData doc(file.string());
    const auto second = ParseCsv(ReadTextFile((kCorpus / "refs" / (rel + ".pspp.csv")).string()));
    for (const std::string& d : Disagreements(doc.Dictionary(), ParseCsv(ReadFile(out)), ParseCsv(reference), second))
      ADD_FAILURE() << d;
  }
}

// What info prints is what the file holds, and its exit status says when that
// is not the whole truth: a dictionary cut short, an output that could not be
// written, text that would steer the terminal.
TEST(Cli, InfoSaysWhatItCouldNotShow) {
  SavBuilder b;
  b.vars = {{"X", 0, 0, 3, "Red \x1B[31mlabel\x07"}, {"LONGTEXT", 300}};
  b.cases = {{Num(1), Str("a")}};
  const std::string whole = b.WriteTemp("cli-info-whole");
  std::vector<std::uint8_t> bytes = b.Build();
  TQOVSPSSVarList d;
  d.LoadFromFile(whole);
  bytes.resize(static_cast<std::size_t>(d.DataStart) - 8);  // up to the end-of-dictionary record
  const std::string cut = ExportTemp("cli-info-cut.sav");
  WriteFileBytes(cut, bytes);
  struct Case {
    std::string args;
    int code;
    std::string err;
    std::string out;
  } cases[] = {
      {"info " + ShellQuoted(whole), 0, "", "1. X  \"Red \\x1B[31mlabel\\x07\""},
      {"info " + ShellQuoted(cut), 1, "warning: The file ends inside the variable dictionary", "2. LONGTEXT"},
      {"info " + ShellQuoted(whole) + " >/dev/full", 1, "<stdout>", ""},
      {"export " + ShellQuoted(cut) + " --data " + ShellQuoted(ExportTemp("cli-info-cut.tab")), 1, "cut", ""},
  };
  for (const Case& c : cases) {
    TCommandResult r = Cli(c.args);
    EXPECT_EQ(r.ExitCode, c.code) << c.args << "\n" << r.Err;
    EXPECT_NE(r.Err.find(c.err), std::string::npos) << c.args << "\n" << r.Err;
    EXPECT_NE(r.Out.find(c.out), std::string::npos) << c.args << "\n" << r.Out;
    EXPECT_EQ(r.Out.find('\x1B'), std::string::npos) << c.args;
  }
}
