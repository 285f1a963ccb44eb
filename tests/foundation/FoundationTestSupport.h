#pragma once
// Test helpers: a temporary folder that is removed again, environment variables
// set for one test, work done in a child process that cannot hang the test, and
// a process holding a file lock.

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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

// Runs body in a child process that an alarm ends after the given seconds, so
// that a hang fails the test instead of holding it. Gives body's result (0 for
// success, else a number naming the check that failed), 255 when body raised,
// or minus the signal that ended the child (-SIGALRM for a hang).
inline int RunInChild(unsigned seconds, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1000;
  if (pid == 0) {
    ::alarm(seconds);
    int code = 255;
    try {
      code = body();
    } catch (...) {
    }
    ::_exit(code);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1001;
  return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

// Another process holding an exclusive lock (flock) on a file until this object
// goes; it holds the lock when the constructor returns.
class TLockHolder {
public:
  explicit TLockHolder(const std::string& fileName) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(Release_, O_CLOEXEC) != 0) std::abort();
    Pid_ = ::fork();
    if (Pid_ < 0) std::abort();
    if (Pid_ == 0) {
      ::alarm(300);  // never outlives a test that lost it
      ::close(Release_[1]);
      const int fd = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
      if (::write(ready[1], "x", 1) != 1) ::_exit(1);
      char c;
      while (::read(Release_[0], &c, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(Release_[0]);
    char c = 0;
    Held = ::read(ready[0], &c, 1) == 1;
    ::close(ready[0]);
  }
  ~TLockHolder() {
    ::close(Release_[1]);
    int status = 0;
    ::waitpid(Pid_, &status, 0);
  }
  TLockHolder(const TLockHolder&) = delete;
  TLockHolder& operator=(const TLockHolder&) = delete;

  bool Held = false;

private:
  pid_t Pid_ = -1;
  int Release_[2] = {-1, -1};
};
