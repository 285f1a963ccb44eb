#pragma once
// Test helpers: a temporary folder that is removed again, and environment
// variables set for one test.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

class TTempDir {
public:
  TTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tabulix-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    Path = pattern;
  }
  ~TTempDir() {
    std::error_code ec;
    std::filesystem::remove_all(Path, ec);
  }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;

  std::string operator/(const std::string& name) const { return Path + "/" + name; }

  std::string Path;
};

// Sets (or, with nullopt, unsets) an environment variable and restores it afterwards.
class TScopedEnv {
public:
  TScopedEnv(std::string name, std::optional<std::string> value) : Name_(std::move(name)) {
    if (const char* old = std::getenv(Name_.c_str())) Old_ = old;
    if (value) ::setenv(Name_.c_str(), value->c_str(), 1);
    else ::unsetenv(Name_.c_str());
  }
  ~TScopedEnv() {
    if (Old_) ::setenv(Name_.c_str(), Old_->c_str(), 1);
    else ::unsetenv(Name_.c_str());
  }
  TScopedEnv(const TScopedEnv&) = delete;
  TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
  std::string Name_;
  std::optional<std::string> Old_;
};

inline void WriteTextFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}
