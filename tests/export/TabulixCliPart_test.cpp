// The command line's part options as a user meets them: the files written,
// and the usage errors that name what is wrong and where.

#include <gtest/gtest.h>

#include "export/ExportTestSupport.h"

namespace {

// The executable's path comes in as a build-time macro.
const std::string kCli = TABULIX_CLI_PATH;

TCommandResult Cli(const std::string& args) {
  // The fixed language and locale keep messages English and text UTF-8. Every call runs the export
  // command.
  return RunCommand("LANGUAGE=en LC_ALL=C.UTF-8 " + ShellQuoted(kCli) + " export " + args);
}

std::string People() {
  SavBuilder b;
  // AGE has 99 as a user-missing value. The fourth case leaves AGE system-missing.
  b.vars = {{"ID", 0, 0, 4}, {"AGE", 0, 0, 3, "", {99}}, {"CITY", 10}};
  b.cases = {{Num(1), Num(70), Str("Kraków")}, {Num(2), Num(99), Str("Łódź")}, {Num(3), Num(61), Str("Gdańsk")},
             {Num(4), Sys(), Str("Kraków")}, {Num(5), Num(61), Str("Bytom")}};
  return b.WriteTemp("cli-part");
}

}  // namespace

TEST(CliPart, WritesTheCasesAndVariablesAskedFor) {
  const std::string sav = People();
  const std::string data = ExportTemp("cli-part.tab"), vars = ExportTemp("cli-part.sps");
  const TCommandResult r =
      Cli(ShellQuoted(sav) + " --data " + ShellQuoted(data) + " --vars " + ShellQuoted(vars) +
          " --vars-format syntax --variables city,Id --where \"AGE > 60 or missing(age)\" --sort AGE:desc,CITY");
  ASSERT_EQ(r.ExitCode, 0) << r.Err;
  // 99 is user-missing: it sorts by its value; system-missing sorts lowest.
  EXPECT_EQ(ReadFile(data), "CITY\tID\r\nŁódź\t2\r\nKraków\t1\r\nBytom\t5\r\nGdańsk\t3\r\nKraków\t4\r\n");
  const std::string syntax = ReadFile(vars);
  EXPECT_NE(syntax.find("/VARIABLES=CITY A10\r\n ID F40.0\r\n."), std::string::npos) << syntax;
  // The syntax describes only the chosen variables.
  EXPECT_EQ(syntax.find("AGE"), std::string::npos) << syntax;
}

TEST(CliPart, AnUnknownVariableIsAUsageErrorNamingIt) {
  const std::string sav = People();
  for (const char* option : {"--variables ID,WEIGHT", "--sort WEIGHT", "--where \"WEIGHT > 1\""}) {
    // Each option names the unknown WEIGHT, and each must end in a usage error, exit code 2.
    const TCommandResult r = Cli(ShellQuoted(sav) + " --data " + ShellQuoted(ExportTemp("cli-unknown.tab")) + " " + option);
    EXPECT_EQ(r.ExitCode, 2) << option;
    EXPECT_NE(r.Err.find("\"WEIGHT\""), std::string::npos) << option << ": " << r.Err;
  }
}

TEST(CliPart, AConditionErrorShowsWhereItIs) {
  const std::string sav = People();
  const TCommandResult r = Cli(ShellQuoted(sav) + " --data " + ShellQuoted(ExportTemp("cli-cond.tab")) +
                               " --where \"AGE >= 60 and (CITY = 'x'\"");
  EXPECT_EQ(r.ExitCode, 2);
  // The position is 1-based: "(" is at offset 14, so it is position 15. The caret under it sits
  // after 16 spaces, the 2 of the indent plus 14.
  EXPECT_NE(r.Err.find("position 15: A closing parenthesis is missing."), std::string::npos) << r.Err;
  EXPECT_NE(r.Err.find("\n  AGE >= 60 and (CITY = 'x'\n                ^\n"), std::string::npos) << r.Err;
  // A condition error stops the run before any data file is created.
  EXPECT_FALSE(std::filesystem::exists(ExportTemp("cli-cond.tab")));
}

TEST(CliPart, AnEmptySortKeyIsAUsageError) {
  const std::string sav = People();
  // "," leaves empty keys on both sides.
  const TCommandResult r = Cli(ShellQuoted(sav) + " --data " + ShellQuoted(ExportTemp("cli-empty.tab")) + " --sort ,");
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_NE(r.Err.find("missing"), std::string::npos) << r.Err;
}
