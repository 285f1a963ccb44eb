// Files made to cost far more than their size says, through the converter
// as a user runs it: each is described and exported within a budget of CPU
// time and memory, as every file under 4 MB must be.

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "export/ExportTestSupport.h"
#include "support/HostileFiles.h"

void PrintTo(const THostileFile& file, std::ostream* out) { *out << file.Name; }

namespace {

const std::string kCli = TABULIX_CLI_PATH;

// The budget of one run. The test build runs under AddressSanitizer, which
// takes a few times the CPU and more memory than a release build (where these
// files take at most 1 s and 150 MB); the faults they showed took from 16 s
// to minutes of CPU, or gigabytes.
constexpr int kMostCpuSeconds = 10;
constexpr long kMostMegabytes = 512;

// The peak memory of the converter in the child, once the child runs it;
// 0 before. (Until then the child is a copy of this process, whose memory
// getrusage would count as the child's.)
long PeakMegabytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  bool converter = false;
  long kb = 0;
  while (std::getline(status, line)) {
    if (line.rfind("Name:", 0) == 0) converter = line.find("tabulix-cli") != std::string::npos;
    if (line.rfind("VmHWM:", 0) == 0) kb = std::atol(line.c_str() + 6);
  }
  return converter ? kb / 1024 : 0;
}

struct TRun {
  int Status = 0;
  long PeakMegabytes = 0;
  std::string Err;
};

// Runs the converter under the CPU limit, watching its memory, and ends it at
// once past the memory limit, so that a fault cannot take the machine's
// memory on its way.
TRun RunWithinBudget(const std::vector<std::string>& args, const std::string& errFile) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const rlimit cpu{kMostCpuSeconds, kMostCpuSeconds + 1};
    ::setrlimit(RLIMIT_CPU, &cpu);
    // What AddressSanitizer keeps of freed memory is not the program's.
    const char* asan = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":quarantine_size_mb=16").c_str(), 1);
    const int out = ::open("/dev/null", O_WRONLY);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(126);
    std::vector<char*> argv{const_cast<char*>(kCli.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(kCli.c_str(), argv.data());
    ::_exit(127);
  }
  TRun run;
  while (::waitpid(pid, &run.Status, WNOHANG) == 0) {
    run.PeakMegabytes = std::max(run.PeakMegabytes, PeakMegabytes(pid));
    if (run.PeakMegabytes > kMostMegabytes) ::kill(pid, SIGKILL);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  run.Err = ReadFile(errFile);
  return run;
}

class HostileFile : public testing::TestWithParam<THostileFile> {};

TEST_P(HostileFile, IsDescribedAndExportedWithinTheBudget) {
  const THostileFile& file = GetParam();
  const std::string base = ExportTemp(file.Name);
  const std::string sav = base + ".sav";
  WriteFileBytes(sav, file.Build());
  const std::vector<std::vector<std::string>> commands = {
      {"info", sav},
      {"export", sav, "--utf8", "--data", base + ".tab", "--vars", base + ".sps", "--vars-format", "syntax"},
  };
  for (const auto& command : commands) {
    SCOPED_TRACE(command[0]);
    const TRun run = RunWithinBudget(command, base + ".err");
    ASSERT_TRUE(WIFEXITED(run.Status)) << "ended by signal " << WTERMSIG(run.Status) << ", " << run.PeakMegabytes
                                       << " MB at most\n" << run.Err;
    EXPECT_LE(run.PeakMegabytes, kMostMegabytes);
    // The dictionary is always described; what the export meets, it says.
    if (command[0] == "info" || !file.Warning) {
      EXPECT_EQ(WEXITSTATUS(run.Status), 0) << run.Err;
    }
    if (command[0] == "export") {
      if (file.Warning) {
        EXPECT_NE(run.Err.find(file.Warning), std::string::npos) << run.Err;
      } else {
        EXPECT_EQ(run.Err, "");
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, HostileFile, testing::ValuesIn(HostileFiles()),
                         [](const testing::TestParamInfo<THostileFile>& info) {
                           std::string name = info.param.Name;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
