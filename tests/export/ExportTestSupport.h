#pragma once
// Small helpers of the export tests: hand-made dictionaries, files, commands.

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "spss/QOVSPSS.h"
#include "support/SavBuilder.h"

struct TVarSpec {
  std::string Name;
  int Width;
  bool IsString = false;
  int Decimals = 0;
  std::string Label = {};
};

// Variables laid out one after the other, as the dictionary reader leaves them.
inline std::unique_ptr<TQOVSPSSVarList> MakeDict(const std::vector<TVarSpec>& specs) {
  auto dict = std::make_unique<TQOVSPSSVarList>();
  int position = 1;
  for (const TVarSpec& s : specs) {
    auto v = dict->CreateVariable();
    v->Name = s.Name;
    v->Width = s.Width;
    v->IsString = s.IsString;
    v->Decimals = s.Decimals;
    v->Label = s.Label;
    // What a reader gives a variable that the file says nothing more of.
    v->Alignment = s.IsString ? 0 : 1;
    v->DisplayWidth = s.IsString ? std::min(s.Width, 32) : 8;
    v->Position = position;
    position += s.Width;
    dict->Add(std::move(v));
  }
  return dict;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
}

inline std::string ExportTemp(const std::string& name) { return TempDir() + "/" + name; }

// The names in a folder, sorted: shows a temporary file left behind.
inline std::vector<std::string> FileNamesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

struct TCommandResult {
  int ExitCode = -1;
  std::string Out;
  std::string Err;
};

// Runs a shell command line; standard error is caught in a file beside.
inline TCommandResult RunCommand(const std::string& command) {
  static int serial = 0;
  const std::string errFile = ExportTemp("stderr-" + std::to_string(++serial) + ".txt");
  TCommandResult r;
  FILE* p = ::popen((command + " 2>'" + errFile + "'").c_str(), "r");
  if (!p) return r;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.Out.append(buf, n);
  const int status = ::pclose(p);
  r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.Err = ReadFile(errFile);
  return r;
}

// A path in single quotes for the shell.
inline std::string ShellQuoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}
