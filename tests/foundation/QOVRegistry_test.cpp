/*
 * Tests the settings store behind TQOVRegistry, which keeps registry-style keys and values in one
 * text file under the XDG config home. The RegistryTest fixture points that home at a fresh
 * temporary folder for each test. Most tests write through one store and read back through
 * another, so each check goes through the file on disk. The cases cover defaults for missing or
 * mistyped values, key and value names that ignore letter case, moving and deleting key trees,
 * damaged or non-regular settings files that are set aside under a ".damaged-" name, a lock held
 * by another process, and writers killed partway through a save.
 */
#include "foundation/QOVRegistry.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <functional>

#include "foundation/FoundationTestSupport.h"
#include "foundation/QOVLang.h"

namespace {

// The trailing backslash lets this prefix be joined directly with sub-key names, as in kMain +
// "Recents"; OpenKey also accepts it as the base with the sub-key passed separately.
const std::string kMain = "Software\\Maker\\Tabulix\\";

// Each test gets its own config home, so the store's file is always Dir/tabulix/settings.conf and
// nothing from the real profile is read or changed.
class RegistryTest : public ::testing::Test {
protected:
  // The language is fixed because several tests compare exception texts such as "Failed to set
  // data for 'Current'" word for word.
  RegistryTest() : Env_("XDG_CONFIG_HOME", Dir.Path) { LangManager().SetLanguage("enu"); }

  // The path the store is expected to use; the first test checks that SettingsFileName() agrees
  // with it.
  std::string FileName() const { return Dir / "tabulix/settings.conf"; }

  // Lists files in the settings folder whose name contains ".damaged-", the marker the store gives
  // to files it sets aside. std::filesystem::directory_iterator throws if the folder does not
  // exist yet, so tests call this only after the folder has been made.
  std::vector<std::string> DamagedCopies() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Dir / "tabulix"))
      if (e.path().filename().string().find(".damaged-") != std::string::npos) names.push_back(e.path().string());
    return names;
  }

  TTempDir Dir;

private:
  // Declared after Dir, so it is built after Dir and Dir.Path is valid in the constructor's
  // initializer. It is destroyed before Dir, so the variable is restored before the folder is
  // removed.
  TScopedEnv Env_;
};

TEST_F(RegistryTest, LivesInTheXdgConfigFolderReadableOnlyByItsUser) {
  EXPECT_EQ(SettingsFileName(), FileName());
  {
    // The inner scope destroys the first store before the permission checks and before a second
    // store reads the file.
    auto reg = CreateRegistry();
    ASSERT_TRUE(reg->OpenKey(kMain, "Views", true));
    reg->WriteBool("Statusbar", false);
    reg->CloseKey();
  }
  struct stat st {};
  ASSERT_EQ(::stat(FileName().c_str(), &st), 0);
  // The file must be readable only by its owner (0600) and the folder usable only by its owner
  // (0700).
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat((Dir / "tabulix").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A store created afterwards must find the value in the file, not in memory shared with the
  // first store.
  auto later = CreateRegistry();  // a later run
  ASSERT_TRUE(later->OpenKey(kMain, "Views", false));
  EXPECT_FALSE(later->ReadBool("Statusbar", true));
}

TEST_F(RegistryTest, ReadsOfMissingOrMistypedValuesGiveTheDefault) {
  TQOVRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kMain, "Test", true));
  reg.WriteInteger("Two", 2);
  reg.WriteInteger("Zero", 0);
  reg.WriteInteger("Min", INT32_MIN);
  reg.WriteString("Text", "12");
  reg.WriteString("Empty", "");

  // Each stored value is read three ways. "Two" holds the integer 2, so it reads as true and 2,
  // but as a string it gives "dflt". "Text" holds the string "12", which is not parsed as a
  // number, so the integer read gives -7. "Min" is non-zero, so it reads as true.
  struct Case {
    const char* name;
    bool asBool;            // ReadBool with default true
    std::int32_t asInt;     // ReadInteger with default -7
    const char* asString;   // ReadString with default "dflt"
  } cases[] = {
      {"Two", true, 2, "dflt"},        {"Zero", false, 0, "dflt"}, {"Min", true, INT32_MIN, "dflt"},
      {"Text", true, -7, "12"},        {"Empty", true, -7, ""},    {"Missing", true, -7, "dflt"},
      {"two", true, 2, "dflt"},  // value names ignore letter case
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reg.ReadBool(c.name, true), c.asBool);
    EXPECT_EQ(reg.ReadInteger(c.name, -7), c.asInt);
    EXPECT_EQ(reg.ReadString(c.name, "dflt"), c.asString);
  }
  // The table's default for ReadBool is true, so this shows that a stored 0 wins over a true
  // default. The next line shows that a missing value returns a false default unchanged.
  EXPECT_FALSE(reg.ReadBool("Zero", true));
  EXPECT_FALSE(reg.ReadBool("Missing", false));

  // With no key open, even values that exist read as their defaults.
  reg.CloseKey();
  EXPECT_EQ(reg.ReadInteger("Two", -7), -7);
  EXPECT_EQ(reg.ReadString("Text", "dflt"), "dflt");
}

TEST_F(RegistryTest, AwkwardNamesAndValuesSurviveTheFile) {
  // Brackets, percent, tab and DEL in a key name must not be mistaken for the file's "[key]"
  // section syntax.
  const std::string keyName = "Odd ]% [key]\t\x7f";
  // Line breaks, quotes, backslashes, UTF-8 text, an embedded NUL (the length 8 keeps the bytes
  // after it) and text that looks like escapes all have to come back byte for byte, with nothing
  // decoded.
  const std::string values[] = {"line\nbreak\r\n", "quote\" back\\slash", "zażółć gęślą jaźń", std::string("nul\0byte", 8),
                                "%41 \\x41"};
  {
    TQOVRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kMain, keyName, true));
    // Each value is also used as its own value name, so names get the same round trip.
    for (std::size_t i = 0; i < std::size(values); ++i) reg.WriteString(values[i], values[i]);
    reg.WriteInteger("", INT32_MAX);  // the unnamed default value
  }
  TQOVRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kMain, keyName, false));
  for (const std::string& v : values) EXPECT_EQ(reg.ReadString(v, "?"), v);
  EXPECT_EQ(reg.ReadInteger("", 0), INT32_MAX);
  // No set-aside copy means the reopened file parsed cleanly.
  EXPECT_TRUE(DamagedCopies().empty());
}

TEST_F(RegistryTest, OpeningWithoutCreateOnAFreshProfileCreatesNothing) {
  TQOVRegistry reg;
  // Opening a missing key without create fails and must not make the settings file.
  EXPECT_FALSE(reg.OpenKey(kMain, "Language", false));
  EXPECT_FALSE(std::filesystem::exists(FileName()));
  EXPECT_FALSE(reg.KeyExists(kMain));

  // Creating Language also makes its parents. KeyExists ignores letter case and a trailing
  // backslash, and it does not report a sibling that was never created.
  ASSERT_TRUE(reg.OpenKey(kMain, "Language", true));
  reg.CloseKey();
  EXPECT_TRUE(reg.KeyExists("Software\\Maker\\Tabulix"));
  EXPECT_TRUE(reg.KeyExists("software\\MAKER\\tabulix\\language\\"));
  EXPECT_FALSE(reg.KeyExists("Software\\Maker\\Tabulix\\Views"));
}

TEST_F(RegistryTest, WritesFailLoudlyReadsQuietly) {
  TQOVRegistry reg;
  // No key open.
  try {
    // No key is open, so the write must throw rather than be dropped without notice.
    reg.WriteString("Current", "enu");
    FAIL() << "no exception";
  } catch (const ERegistryException& e) {
    EXPECT_STREQ(e.what(), "Failed to set data for 'Current'");
  }

  // A settings folder that cannot be made: the config home is a plain file.
  WriteTextFile(Dir / "file", "x");
  // The config home is now a plain file, so the settings folder cannot be made. This TScopedEnv
  // overrides the fixture's value until the test ends.
  TScopedEnv env("XDG_CONFIG_HOME", Dir / "file");
  TQOVRegistry blocked;
  EXPECT_FALSE(blocked.OpenKey(kMain, "Views", true));
  // The empty root path opens even when nothing can be stored.
  EXPECT_TRUE(blocked.OpenKey("", "", false));  // the root always exists
  // Writes throw, while reads give their defaults and deletes report false.
  EXPECT_THROW(blocked.WriteInteger("Left", 1), ERegistryException);
  EXPECT_EQ(blocked.ReadInteger("Left", 5), 5);
  EXPECT_FALSE(blocked.DeleteValue("Left"));
}

TEST_F(RegistryTest, KeyIsEmpty) {
  TQOVRegistry reg;
  // Creating OnlySubkey\Empty gives OnlySubkey a subkey but no values.
  ASSERT_TRUE(reg.OpenKey(kMain, "OnlySubkey\\Empty", true));
  ASSERT_TRUE(reg.OpenKey(kMain, "WithValue", true));
  reg.WriteString("x", "");
  reg.CloseKey();

  struct Case {
    std::string path;
    bool empty;
  } cases[] = {
      {kMain + "Missing", true},
      {kMain + "OnlySubkey", false},
      {kMain + "OnlySubkey\\Empty", true},
      {kMain + "WithValue", false},
  };
  for (const Case& c : cases) EXPECT_EQ(reg.KeyIsEmpty(c.path), c.empty) << c.path;
}

TEST_F(RegistryTest, DeleteValueAndDeleteKeyTree) {
  TQOVRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kMain, "Recents\\Files0\\Files1", true));
  reg.WriteString("File0", "/a.sav");
  // DeleteValue ignores letter case and returns true only when something was removed, so a second
  // delete returns false.
  EXPECT_TRUE(reg.DeleteValue("file0"));
  EXPECT_FALSE(reg.DeleteValue("File0"));
  reg.WriteString("File0", "/a.sav");
  reg.CloseKey();

  // Deleting a missing tree changes nothing and throws nothing.
  reg.DeleteKeyTree(kMain + "Nothing\\Here");  // missing: no effect, no failure
  EXPECT_TRUE(reg.KeyExists(kMain + "Recents\\Files0\\Files1"));
  // Removes Recents and every key below it, but not its parent.
  reg.DeleteKeyTree(kMain + "Recents");
  EXPECT_FALSE(reg.KeyExists(kMain + "Recents"));
  EXPECT_TRUE(reg.KeyExists(kMain));
}

// Adds a second top-level path, kLegacy, holding a nested tree that the tests move under kMain.
class LegacyMoveTest : public RegistryTest {
protected:
  const std::string kLegacy = "Software\\Varnholt\\Tabulix\\";

  void FillLegacy() {
    TQOVRegistry reg;
    // The second OpenKey switches the current key without a CloseKey in between.
    ASSERT_TRUE(reg.OpenKey(kLegacy, "Language", true));
    reg.WriteString("Current", "plk");
    ASSERT_TRUE(reg.OpenKey(kLegacy, "Recents\\Files0", true));
    reg.WriteString("File0", "/old.sav");
    reg.WriteInteger("Count", 1);
    reg.CloseKey();
  }
};

TEST_F(LegacyMoveTest, MovesNestedKeysAndLeavesNoTrace) {
  FillLegacy();
  TQOVRegistry reg;
  ASSERT_TRUE(reg.KeyExists(kLegacy));
  // The move has to carry the nested Recents\Files0 key and both of its values along.
  reg.MoveKey(kLegacy, kMain, true);
  // The emptied parent is removed only after KeyIsEmpty confirms nothing else is left under it.
  if (reg.KeyIsEmpty("Software\\Varnholt\\")) reg.DeleteKeyTree("Software\\Varnholt\\");

  EXPECT_FALSE(reg.KeyExists("Software\\Varnholt"));
  ASSERT_TRUE(reg.OpenKey(kMain, "Recents\\Files0", false));
  EXPECT_EQ(reg.ReadString("File0", ""), "/old.sav");
  EXPECT_EQ(reg.ReadInteger("Count", 0), 1);
  ASSERT_TRUE(reg.OpenKey(kMain, "Language", false));
  EXPECT_EQ(reg.ReadString("Current", ""), "plk");
}

TEST_F(LegacyMoveTest, NothingMovesWhenTheTargetExistsOrLiesInsideTheSource) {
  FillLegacy();
  TQOVRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kMain, "Language", true));
  reg.WriteString("Current", "enu");
  reg.CloseKey();
  // A snapshot of the file, so the next three calls can be shown to have written nothing.
  const std::string before = ReadTextFile(FileName());

  // Three moves that must be refused: the target already exists, the target lies inside the
  // source, and the source is missing.
  reg.MoveKey(kLegacy, kMain, true);
  reg.MoveKey(kLegacy, kLegacy + "Inner", true);
  reg.MoveKey(kMain + "Missing", kMain + "Other", true);

  EXPECT_EQ(ReadTextFile(FileName()), before);
  // The source data must still be in place after the refused moves.
  EXPECT_FALSE(reg.KeyIsEmpty("Software\\Varnholt\\"));
}

TEST_F(RegistryTest, ADamagedFileIsSetAsideAndDefaultsAreUsed) {
  // The file form is a header line, "[path]" section lines, "name"=type:value lines and an "end"
  // trailer. The second damaged case drops the last 4 characters, "end\n", so only the trailer is
  // missing.
  const std::string good = "Tabulix settings 1\n[Software\\Maker\\Tabulix\\Views]\n\"Statusbar\"=dword:0\nend\n";
  const std::string damaged[] = {
      "\x7f" "ELF garbage",
      good.substr(0, good.size() - 4),                                 // cut short: no trailer
      "Tabulix settings 1\n\"Orphan\"=dword:1\nend\n",                 // value outside any key
      "Tabulix settings 1\n[Views]\n\"X\"=dword:99999999999\nend\n",   // beyond 32 bits
      "Tabulix settings 1\n[Views]\n\"X\"=sz:\"bad\\q\"\nend\n",       // unknown escape
      good + "trailing\n",
  };
  std::filesystem::create_directories(Dir / "tabulix");
  for (const std::string& text : damaged) {
    SCOPED_TRACE(text);
    // Earlier copies are removed so each case can be checked for exactly one copy.
    for (const std::string& old : DamagedCopies()) std::filesystem::remove(old);
    WriteTextFile(FileName(), text);

    TQOVRegistry reg;
    // Opening still succeeds on a damaged file. The read gives its default even for the cut-short
    // file, which does hold Statusbar=0, so nothing from a rejected file is used.
    EXPECT_TRUE(reg.OpenKey(kMain, "Views", true));
    EXPECT_TRUE(reg.ReadBool("Statusbar", true));
    reg.WriteBool("Toolbar", false);

    auto copies = DamagedCopies();
    ASSERT_EQ(copies.size(), 1u);
    // DamagedSettingsFile() reports where the copy went, and the copy keeps the damaged bytes
    // unchanged.
    EXPECT_EQ(DamagedSettingsFile(), copies[0]);
    EXPECT_EQ(ReadTextFile(copies[0]), text);
    // A fresh store reads the newly written file without setting it aside again, so the count
    // stays at one.
    TQOVRegistry fresh;
    ASSERT_TRUE(fresh.OpenKey(kMain, "Views", false));
    EXPECT_FALSE(fresh.ReadBool("Toolbar", true));
    EXPECT_EQ(DamagedCopies().size(), 1u);
  }

  // The good file reads as written.
  for (const std::string& old : DamagedCopies()) std::filesystem::remove(old);
  WriteTextFile(FileName(), good);
  TQOVRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kMain, "Views", false));
  EXPECT_FALSE(reg.ReadBool("Statusbar", true));
  EXPECT_TRUE(DamagedCopies().empty());
}

TEST_F(RegistryTest, AFolderInPlaceOfTheFileIsSetAsideToo) {
  // A folder sits at the file's path. The first write has to set the folder aside and put a
  // regular file in its place.
  std::filesystem::create_directories(FileName());
  TQOVRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kMain, "Views", true));
  reg.WriteInteger("Left", 3);
  EXPECT_TRUE(std::filesystem::is_regular_file(FileName()));
  EXPECT_EQ(DamagedCopies().size(), 1u);
}

TEST_F(RegistryTest, TwoStoresDoNotLoseEachOthersWrites) {
  TQOVRegistry a, b;
  ASSERT_TRUE(a.OpenKey(kMain, "MainWindow", true));
  ASSERT_TRUE(b.OpenKey(kMain, "Views", true));
  a.WriteInteger("Left", 10);
  b.WriteBool("Toolbar", false);
  a.WriteInteger("Top", 20);

  // A third store sees all three writes, so neither a or b dropped what the other had saved.
  TQOVRegistry c;
  ASSERT_TRUE(c.OpenKey(kMain, "MainWindow", false));
  EXPECT_EQ(c.ReadInteger("Left", 0), 10);
  EXPECT_EQ(c.ReadInteger("Top", 0), 20);
  ASSERT_TRUE(c.OpenKey(kMain, "Views", false));
  EXPECT_FALSE(c.ReadBool("Toolbar", true));
}

// ---- Large files, files that are no files, links and locks ----

// A settings file written in the store's own form, with count keys side by side
// and count values in one key.
std::string ManyKeysFile(int count) {
  // For count 2 this gives sections Keys\Key0 and Keys\Key1, each with "Value"=dword:N, then one
  // Values section holding "Value0"="0" and "Value1"="1", then the trailer.
  std::string text = "Tabulix settings 1\n";
  for (int i = 0; i < count; ++i)
    text += "[" + kMain + "Keys\\Key" + std::to_string(i) + "]\n\"Value\"=dword:" + std::to_string(i) + "\n";
  text += "[" + kMain + "Values]\n";
  for (int i = 0; i < count; ++i) text += "\"Value" + std::to_string(i) + "\"=sz:\"" + std::to_string(i) + "\"\n";
  return text + "end\n";
}

TEST_F(RegistryTest, TwentyThousandKeysAndValuesAreFoundAfterChanges) {
  constexpr int kCount = 20000;
  std::filesystem::create_directories(Dir / "tabulix");
  WriteTextFile(FileName(), ManyKeysFile(kCount));
  {
    TQOVRegistry reg;
    // Values and keys taken out of the middle, so that every later one moves up.
    ASSERT_TRUE(reg.OpenKey(kMain, "Values", false));
    // The lower-case name still removes Value100, and Value20000 is new.
    EXPECT_TRUE(reg.DeleteValue("value100"));
    reg.WriteString("Value" + std::to_string(kCount), "new");
    reg.CloseKey();
    // Removes Key200 through an upper-case spelling, moves Key300 to Moved, and adds Added at the
    // end.
    reg.DeleteKeyTree(kMain + "Keys\\KEY200");
    reg.MoveKey(kMain + "Keys\\Key300", kMain + "Keys\\Moved", true);
    ASSERT_TRUE(reg.OpenKey(kMain, "Keys\\Added", true));
    reg.WriteInteger("Value", -1);
  }
  TQOVRegistry reg;
  struct Case {
    std::string key;  // under Keys
    bool exists;
    std::int32_t value;
  } keys[] = {{"Key0", true, 0},       {"key199", true, 199}, {"Key200", false, 0},   {"KEY201", true, 201},
              {"Key300", false, 0},    {"Moved", true, 300},  {"Key19999", true, 19999}, {"Added", true, -1},
              {"Key20000", false, 0}};
  for (const Case& c : keys) {
    SCOPED_TRACE(c.key);
    // The base path and the sub-key are given separately here. CloseKey follows even when the open
    // failed.
    ASSERT_EQ(reg.OpenKey(kMain + "Keys\\", c.key, false), c.exists);
    if (c.exists) {
      EXPECT_EQ(reg.ReadInteger("Value", -7), c.value);
    }
    reg.CloseKey();
  }
  ASSERT_TRUE(reg.OpenKey(kMain, "Values", false));
  EXPECT_EQ(reg.ReadString("Value99", "?"), "99");
  EXPECT_EQ(reg.ReadString("Value100", "?"), "?");
  EXPECT_EQ(reg.ReadString("VALUE101", "?"), "101");
  EXPECT_EQ(reg.ReadString("Value19999", "?"), "19999");
  EXPECT_EQ(reg.ReadString("Value20000", "?"), "new");
  // The file keeps its order: what was there first is written first.
  const std::string text = ReadTextFile(FileName());
  // Order is kept: Key199 comes before Key201, the added key after the last original one, and the
  // new value after Value19999.
  EXPECT_LT(text.find("Key199]"), text.find("Key201]"));
  EXPECT_LT(text.find("Key19999]"), text.find("Added]"));
  EXPECT_LT(text.find("\"Value19999\""), text.find("\"Value20000\""));
  EXPECT_TRUE(DamagedCopies().empty());
}

// What takes the settings file's place, made by the test.
struct TNotAFile {
  // Used as the test's name and printed by PrintTo.
  const char* Name;
  // Builds the replacement at the given path and returns false if that failed.
  std::function<bool(const std::string& fileName)> Make;
};

// Lets gtest print a parameter by its name rather than as raw bytes.
void PrintTo(const TNotAFile& kind, std::ostream* out) { *out << kind.Name; }

class NotAFileTest : public RegistryTest, public ::testing::WithParamInterface<TNotAFile> {};

TEST_P(NotAFileTest, GivesDefaultsAtOnceAndIsPutAside) {
  std::filesystem::create_directories(Dir / "tabulix");
  ASSERT_TRUE(GetParam().Make(FileName()));
  // A store that waits for a writer of the FIFO or reads the device or the huge
  // file to its end is ended by the alarm.
  const int result = RunInChild(60, [this] {
    TQOVRegistry reg;
    if (!reg.OpenKey(kMain, "Views", true)) return 1;
    if (!reg.ReadBool("Statusbar", true)) return 2;
    reg.WriteBool("Toolbar", false);
    // After the write the store must still report Readable, so the oddity did not leave it locked
    // or broken.
    if (reg.Access() != TQOVSettingsAccess::Readable) return 3;
    return 0;
  });
  EXPECT_EQ(result, 0);
  struct stat st {};
  // lstat does not follow links, so even the link to /dev/zero must have been replaced by a
  // regular file.
  ASSERT_EQ(::lstat(FileName().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(DamagedCopies().size(), 1u);
  TQOVRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kMain, "Views", false));
  EXPECT_FALSE(reg.ReadBool("Toolbar", true));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NotAFileTest,
    ::testing::Values(
        TNotAFile{"Fifo", [](const std::string& f) { return ::mkfifo(f.c_str(), 0600) == 0; }},
        TNotAFile{"LinkToDevZero", [](const std::string& f) { return ::symlink("/dev/zero", f.c_str()) == 0; }},
        // Sparse: the size is there, the disk space is not; reading it whole would take minutes.
        TNotAFile{"HugeFile",
                  [](const std::string& f) {
                    WriteTextFile(f, "Tabulix settings 1\n");
                    // 64 << 30 is 64 GiB as a sparse size, while only the header is actually on
                    // disk.
                    return ::truncate(f.c_str(), std::int64_t(64) << 30) == 0;
                  }},
        TNotAFile{"JustOverTheLimit",
                  [](const std::string& f) {
                    // 16u << 20 is 16,777,216 filler bytes, on top of a valid header and trailer.
                    WriteTextFile(f, "Tabulix settings 1\n" + std::string((16u << 20), '#') + "\nend\n");
                    return true;
                  }}),
    [](const ::testing::TestParamInfo<TNotAFile>& info) { return std::string(info.param.Name); });

TEST_F(RegistryTest, ALinkedFileIsWrittenThroughItsLink) {
  // Settings kept in a folder of dotfiles, linked into place with a relative link.
  std::filesystem::create_directories(Dir / "dotfiles");
  std::filesystem::create_directories(Dir / "tabulix");
  // The link is relative, so it is resolved from the tabulix folder: ../dotfiles/tabulix.conf.
  ASSERT_EQ(::symlink("../dotfiles/tabulix.conf", FileName().c_str()), 0);
  {
    TQOVRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kMain, "Views", true));
    reg.WriteBool("Toolbar", false);
  }
  // The save goes into the link's target, and the link itself stays in place.
  EXPECT_TRUE(std::filesystem::is_symlink(FileName()));
  EXPECT_NE(ReadTextFile(Dir / "dotfiles/tabulix.conf").find("\"Toolbar\"=dword:0"), std::string::npos);

  // A damaged file behind the link is put aside beside itself; the link stays.
  WriteTextFile(Dir / "dotfiles/tabulix.conf", "garbage");
  {
    TQOVRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kMain, "Views", true));
    EXPECT_TRUE(reg.ReadBool("Toolbar", true));
    reg.WriteBool("Statusbar", false);
  }
  EXPECT_TRUE(std::filesystem::is_symlink(FileName()));
  EXPECT_NE(ReadTextFile(Dir / "dotfiles/tabulix.conf").find("\"Statusbar\"=dword:0"), std::string::npos);
  std::vector<std::string> aside;
  for (const auto& e : std::filesystem::directory_iterator(Dir / "dotfiles"))
    if (e.path().filename().string().starts_with("tabulix.conf.damaged-")) aside.push_back(e.path().string());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(ReadTextFile(aside[0]), "garbage");
  // equivalent() compares the files themselves, so it holds even if the reported path reaches the
  // copy through a different spelling.
  EXPECT_TRUE(std::filesystem::equivalent(DamagedSettingsFile(), aside[0]));
}

TEST_F(RegistryTest, ALockHeldByAnotherProcessGivesDefaultsAndRefusesWrites) {
  {
    TQOVRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kMain, "Views", true));
    reg.WriteBool("Toolbar", false);
  }
  const std::string before = ReadTextFile(FileName());
  // A store that waits for the lock for ever is ended by the alarm.
  const int result = RunInChild(60, [this] {
    // This store has already opened its key before the lock is taken.
    TQOVRegistry early;  // a save pass that began before the lock was taken
    if (!early.OpenKey(kMain, "Views", false)) return 1;
    // Holds the lock on the settings path plus ".lock". Held reports whether that succeeded.
    TLockHolder holder(FileName() + ".lock");
    if (!holder.Held) return 2;

    TQOVRegistry reg;
    // A store reports Readable before its first read. Once a read finds the lock it gives up,
    // reports Locked, and behaves as if it has no data.
    if (reg.Access() != TQOVSettingsAccess::Readable) return 3;
    if (reg.KeyExists(kMain)) return 4;  // nothing could be read
    if (reg.Access() != TQOVSettingsAccess::Locked) return 5;
    if (reg.OpenKey(kMain, "Views", true)) return 6;
    // The file says false, but the locked store gives the default true.
    if (!reg.ReadBool("Toolbar", true)) return 7;
    // This delete runs under the lock; the comparison after the child ends shows it changed
    // nothing.
    reg.DeleteKeyTree(kMain);
    try {
      // The early store's write is refused too, with the usual message, and it then reports
      // Locked.
      early.WriteBool("Toolbar", true);
      return 8;
    } catch (const ERegistryException& e) {
      if (std::string(e.what()) != "Failed to set data for 'Toolbar'") return 9;
    }
    return early.Access() == TQOVSettingsAccess::Locked ? 0 : 10;
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadTextFile(FileName()), before);
  // Once the lock is free, a new store reads the settings again.
  TQOVRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kMain, "Views", false));
  EXPECT_FALSE(reg.ReadBool("Toolbar", true));
  EXPECT_EQ(reg.Access(), TQOVSettingsAccess::Readable);
}

// ---- Crashes while writing ----

class RegistryCrashTest : public RegistryTest {
protected:
  // Every crash test starts from a file whose Crash\Blob holds "old".
  void SetUp() override {
    TQOVRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kMain, "Crash", true));
    reg.WriteString("Blob", "old");
  }

  // The file must parse and hold one of the given values.
  void ExpectIntactWithOneOf(const std::vector<std::string>& allowed) {
    // "<missing>" is never among the allowed values, so a lost value fails the check. A set-aside
    // copy would mean the store found the file damaged.
    TQOVRegistry reg;
    ASSERT_TRUE(reg.OpenKey(kMain, "Crash", false));
    std::string value = reg.ReadString("Blob", "<missing>");
    // Only 40 characters are printed, because the values here can be 1 MiB long.
    EXPECT_NE(std::find(allowed.begin(), allowed.end(), value), allowed.end()) << value.substr(0, 40);
    EXPECT_TRUE(DamagedCopies().empty());
  }
};

TEST_F(RegistryCrashTest, AWriterKilledHalfwayThroughLeavesTheOldFile) {
  // The file-size limit kills the writer with SIGXFSZ in the middle of its temporary file.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Core dumps are turned off and files are capped at 4096 bytes. Writing a 100000-byte value
    // passes the cap, and the kernel's SIGXFSZ kills the child by default.
    rlimit none{0, 0}, small{4096, 4096};
    ::setrlimit(RLIMIT_CORE, &none);
    ::setrlimit(RLIMIT_FSIZE, &small);
    TQOVRegistry reg;
    if (reg.OpenKey(kMain, "Crash", false)) reg.WriteString("Blob", std::string(100000, 'n'));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Reaching _exit(0) would mean the write never hit the cap, and this check fails.
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGXFSZ);

  ExpectIntactWithOneOf({"old"});
  // The next write clears the abandoned temporary file.
  TQOVRegistry reg;
  ASSERT_TRUE(reg.OpenKey(kMain, "Crash", false));
  reg.WriteString("Blob", "new");
  // After the next write, no file with ".tmp-" in its name is left in the folder.
  for (const auto& e : std::filesystem::directory_iterator(Dir / "tabulix"))
    EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
}

TEST_F(RegistryCrashTest, KilledWritersLeaveTheOldOrTheNewFile) {
  const std::string a(1 << 20, 'a'), b(1 << 20, 'b');
  for (int round = 0; round < 8; ++round) {
    // The child writes one byte to the pipe after each completed WriteString, so the parent knows
    // how many saves have finished.
    int ack[2];
    ASSERT_EQ(::pipe(ack), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(ack[0]);
      TQOVRegistry reg;
      if (!reg.OpenKey(kMain, "Crash", false)) ::_exit(1);
      for (int i = 0;; ++i) {
        reg.WriteString("Blob", i % 2 ? a : b);
        if (::write(ack[1], "x", 1) != 1) ::_exit(1);
      }
    }
    ::close(ack[1]);
    char c;
    // round % 3 gives 0, 1 or 2 completed saves before the kill. With 0, the child may not have
    // finished any save yet, which is why "old" is allowed.
    for (int i = 0; i < round % 3; ++i) ASSERT_EQ(::read(ack[0], &c, 1), 1);
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(ack[0]);
    ExpectIntactWithOneOf({"old", a, b});
  }
}

}  // namespace
