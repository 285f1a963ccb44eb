#pragma once
// tabulix-cli freq: the frequency tables and statistics of variables, as text
// tables like PSPP's FREQUENCIES or as JSON for scripts.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TPLIXData;

// What the command borrows from the program around it, so that opening a
// file, JSON texts and terminal-safe texts are done one way in all commands.
struct TFreqCliTools {
  std::function<std::unique_ptr<TPLIXData>(const std::string& fileName, const std::string& encoding)> Open;
  std::function<std::string(std::string_view text, const std::string& encoding)> JsonString;
  std::function<std::string(double x)> JsonNumber;
  std::function<std::string(std::string_view utf8)> Printable;
  std::function<void(const std::string& text)> Warn;
};

// A wrong command line: the program shows it with the usage.
struct TFreqUsageError {
  std::string Message;
};

extern const char* const kFreqUsage;  // the usage line
const char* FreqHelp();               // the help of the command, in the user's language

// args: what follows "freq". Returns the exit status.
int RunFreq(const std::vector<std::string>& args, const TFreqCliTools& tools);
