// Times the settings store on a large settings file: a start's load pass and an
// exit's save pass, as the main window runs them (a store per pass, one group
// opened at a time). Prints the seconds and the peak memory.
//
//   settings-bench [COUNT]   a file with COUNT keys beside the program's groups,
//                            and as many values in one key (default 20000)
//   settings-bench --load FILE
//                            one load pass over an existing file (a large one,
//                            a FIFO, a link to a device, one whose lock is held)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchClock.h"
#include "foundation/QOVRegistry.h"

namespace {

const std::string kKey = "Software\\Tabulix developers\\QOV Tabulix\\";

// The groups a start reads; the number of values read tells whether the file was.
int LoadPass(IQOVRegistry& store) {
  int found = 0;
  store.KeyExists("Software\\Varnholt\\QOV Tabulix\\");
  if (store.OpenKey(kKey, "Language", false)) store.CloseKey();
  const struct {
    const char* Group;
    const char* Names[5];
  } groups[] = {{"Language", {"Current"}},
                {"MainWindow", {"Left", "Top", "Width", "Height", "Maximized"}},
                {"Help", {"Version"}},
                {"Views", {"Statusbar", "Toolbar", "ToolbarMDIChildList"}},
                {"Recents", {"Count", "File0", "File1"}},
                {"Files", {"LastDir"}},
                {"Export", {"DatesAsText", "TextAsUtf8", "ValuesAsShown", "NumbersInFull"}},
                {"Encodings", {"Count"}}};
  for (const auto& g : groups) {
    if (!store.OpenKey(kKey, g.Group, std::string(g.Group) == "Language")) continue;
    TQOVKeyCloser closer(store);
    for (const char* name : g.Names)
      if (name && store.ReadString(name, "<none>") != "<none>") ++found;
      else if (name && store.ReadInteger(name, -1) != -1) ++found;
  }
  return found;
}

void SavePass(IQOVRegistry& store, int run) {
  const struct {
    const char* Group;
    const char* Name;
  } values[] = {{"MainWindow", "Left"},   {"MainWindow", "Top"},       {"MainWindow", "Width"},
                {"MainWindow", "Height"}, {"MainWindow", "Maximized"}, {"Views", "Statusbar"},
                {"Views", "Toolbar"},     {"Views", "ToolbarMDIChildList"}};
  if (store.OpenKey(kKey, "Language", true)) {
    TQOVKeyCloser closer(store);
    store.WriteString("Current", run % 2 ? "plk" : "enu");
  }
  for (const auto& v : values)
    if (store.OpenKey(kKey, v.Group, true)) {
      TQOVKeyCloser closer(store);
      store.WriteInteger(v.Name, run);
    }
  store.DeleteKeyTree(kKey + "Recents");
  if (store.OpenKey(kKey, "Recents", true)) {
    TQOVKeyCloser closer(store);
    store.WriteInteger("Count", 2);
    store.WriteString("File0", "/home/ann/a.sav");
    store.WriteString("File1", "/home/ann/b.sav");
  }
  if (store.OpenKey(kKey, "Files", true)) {
    TQOVKeyCloser closer(store);
    store.WriteString("LastDir", "/home/ann");
  }
}

// Written in the file's own form, since a store would take as long to fill it
// as the passes measured here.
void MakeFile(const std::string& fileName, int count) {
  std::ofstream out(fileName, std::ios::binary);
  out << "Tabulix settings 1\n";
  out << "[" << kKey << "Language]\n\"Current\"=sz:\"enu\"\n";
  for (int i = 0; i < count; ++i) out << "[" << kKey << "Bench\\Key" << i << "]\n\"Value\"=dword:" << i << "\n";
  out << "[" << kKey << "Many]\n";
  for (int i = 0; i < count; ++i) out << "\"Value" << i << "\"=sz:\"text " << i << "\"\n";
  out << "end\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--load") {
    const auto t0 = std::chrono::steady_clock::now();
    TQOVRegistry store(argv[2]);
    const int found = LoadPass(store);
    const TQOVSettingsAccess access = store.Access();
    std::printf("load pass: %.3f s, %d values found, %s, peak %.0f MB\n", Seconds(t0), found,
                access == TQOVSettingsAccess::Readable ? "file read"
                : access == TQOVSettingsAccess::Locked ? "lock held elsewhere: defaults"
                                                       : "file unreadable: defaults",
                PeakMB());
    return 0;
  }
  const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
  char pattern[] = "/tmp/settings-bench-XXXXXX";
  if (!::mkdtemp(pattern)) return 1;
  const std::string fileName = std::string(pattern) + "/settings.conf";
  MakeFile(fileName, count);
  std::printf("%d keys and %d values in one key: %.1f MB\n", count, count,
              static_cast<double>(std::filesystem::file_size(fileName)) / (1 << 20));

  for (int run = 1; run <= 2; ++run) {
    auto t0 = std::chrono::steady_clock::now();
    {
      TQOVRegistry store(fileName);
      LoadPass(store);
    }
    const double load = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    {
      TQOVRegistry store(fileName);
      SavePass(store, run);
    }
    std::printf("run %d: load pass %.3f s, save pass %.3f s\n", run, load, Seconds(t0));
  }
  std::printf("peak %.0f MB\n", PeakMB());
  std::filesystem::remove_all(pattern);
  return 0;
}
