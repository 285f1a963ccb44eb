/*
 * Checks the file helpers: wildcard masks and dialog filter strings, the table of numbered I/O
 * error texts in English and Polish and how errno values map onto it, backup names and backups,
 * shortened and relative paths, atomic writes, the TQOVSafeFile writer and the comparison of paths
 * by the file they reach. Each test gets a fresh temporary directory from the fixture and starts
 * in English. Raised errors are checked by their message text, so a changed translation in the
 * table fails here.
 */
#include "foundation/QOVFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "foundation/FoundationTestSupport.h"
#include "foundation/QOVKernel.h"
#include "foundation/QOVLang.h"

namespace {

// Setting English in the constructor runs before each test body, so expected messages are English
// unless a test switches; a test that switches to Polish leaves it for the next constructor to
// reset.
class FilesTest : public ::testing::Test {
protected:
  FilesTest() { LangManager().SetLanguage("enu"); }
  // Temporary directory for the test; Dir / name gives a path inside it and Dir.Path the directory
  // itself.
  TTempDir Dir;
};

// The message of the EQOVException that action raises.
template <class F>
std::string RaisedMessage(F action) {
  // Only EQOVException is caught, so any other exception escapes and fails the test; a call that
  // raises nothing yields a text that no expected message equals.
  try {
    action();
  } catch (const EQOVException& e) {
    return e.Message();
  }
  return "<nothing raised>";
}

TEST_F(FilesTest, MasksAndFilters) {
  // The mask is "*" plus the extension with one leading dot, added when absent, so an empty
  // extension gives "*.".
  EXPECT_EQ(ExtToMask(".sav"), "*.sav");
  EXPECT_EQ(ExtToMask("sav"), "*.sav");
  EXPECT_EQ(ExtToMask(""), "*.");

  std::string filter = "stale";
  // Descriptions and masks pair by position into "Description (mask)|mask", joined with "|"; true
  // adds the translated all-files entry at the end, and the result replaces whatever the filter
  // held before.
  BuildFilter({"Text", "CSV"}, {"*.txt", "*.csv"}, filter, true);
  EXPECT_EQ(filter, "Text (*.txt)|*.txt|CSV (*.csv)|*.csv|All files (*.*)|*.*");
  // Two masks for one description: the counts differ, and the result is empty rather than a
  // partial filter.
  BuildFilter({"Text"}, {"*.txt", "*.csv"}, filter, true);
  EXPECT_EQ(filter, "");
  LangManager().SetLanguage("plk");
  // With no pairs only the all-files entry is left, here in Polish because the language was just
  // switched.
  BuildFilter({}, {}, filter, true);
  EXPECT_EQ(filter, "Wszystkie pliki (*.*)|*.*");
}

TEST_F(FilesTest, ErrorNamesAndMessages) {
  struct Case {
    int code;
    const char* name;
    const char* english;
  } cases[] = {
      {2, "IOErr0002", "File not found."},
      {7, "Unknown", "Unknown error: 7."},
      {32, "IOErr0032", "File access denied - possibly in use by another application."},
      {161, "IOErr0161", "Invalid path name."},
      {999, "Unknown", "Unknown error: 999."},
      {-2, "Unknown", "Unknown error: -2."},
  };
  for (const Case& c : cases) {
    // Codes in the table are named IOErr plus the code padded to four digits; codes outside it,
    // negative ones included, are "Unknown" and raise "Unknown error: N.".
    EXPECT_EQ(IOErrorName(c.code), c.name) << c.code;
    EXPECT_EQ(RaisedMessage([&] { RaiseIOError(c.code); }), c.english) << c.code;
  }
  LangManager().SetLanguage("plk");
  // The raised text follows the language current when it is raised, for known and unknown codes
  // alike.
  EXPECT_EQ(RaisedMessage([] { RaiseIOError(2); }), "Plik nie został znaleziony.");
  EXPECT_EQ(RaisedMessage([] { RaiseIOError(999); }), "Nieznany błąd: 999.");
}

// Every entry of the table, written out here rather than read back from it,
// so that a changed or lost text fails.
TEST_F(FilesTest, EveryErrorCodeHasItsText) {
  struct Case {
    int code;
    const char* english;
    const char* polish;
  } cases[] = {
      {2, "File not found.", "Plik nie został znaleziony."},
      {3, "Path not found.", "Katalog nie został znaleziony."},
      {4, "Too many open files.", "Za dużo otwartych plików."},
      {5, "Access denied.", "Brak dostępu."},
      {6, "Invalid handle.", "Nieprawidłowy uchwyt."},
      {8, "Not enough memory.", "Za mało pamięci."},
      {10, "Invalid environment.", "Nieprawidłowe środowisko."},
      {11, "Invalid format.", "Nieprawidłowy format."},
      {12, "Invalid access code.", "Nieprawidłowy kod dostępu."},
      {15, "Invalid drive number.", "Nieprawidłowy numer dysku."},
      {16, "Cannot remove current directory.", "Nie można usunąć aktualnego katalogu."},
      {17, "Cannot rename across drives.", "Nie można zmienić nazwy między dyskami."},
      {18, "No more files.", "Nie ma więcej plików."},
      {21, "No disk in drive.", "Brak dysku w kieszeni."},
      {32, "File access denied - possibly in use by another application.",
       "Brak dostępu - prawdopodobnie plik używany przez inną aplikację."},
      {100, "Disk read error.", "Błąd czytania z dysku."},
      {101, "Disk write error.", "Błąd pisania na dysk."},
      {102, "File not assigned.", "Plik nie został przypisany."},
      {103, "File not open.", "Plik nie został otwarty."},
      {104, "File not open for input.", "Plik nie został otwarty do czytania."},
      {105, "File not open for output.", "Plik nie został otwarty do pisania."},
      {106, "Invalid numeric format.", "Nieprawidłowy format numeryczny."},
      {112, "Probably disk out of space.", "Prawdopodobnie brak miejsca na dysku."},
      {150, "Disk is write-protected.", "Dysk jest zabezpieczony przed pisaniem."},
      {151, "Bad drive request structure length.", "Zła struktura żądania do dysku."},
      {152, "Drive not ready.", "Dysk nie jest gotowy."},
      {154, "CRC error in data.", "Błąd CRC w danych."},
      {156, "Disk seek error.", "Błąd szukania na dysku."},
      {157, "Unknown media type.", "Nieznany typ nośnika."},
      {158, "Sector not found.", "Sektor nie został znaleziony."},
      {161, "Invalid path name.", "Nieprawidłowa nazwa ścieżki."},
  };
  // The size check makes an added entry fail too, not only a changed or lost one: there are 31
  // codes here.
  EXPECT_EQ(IOErrorTexts().size(), std::size(cases));
  for (const Case& c : cases) {
    // Both languages are set inside the loop, so each code is checked in English and in Polish
    // whatever the previous iteration left.
    LangManager().SetLanguage("enu");
    EXPECT_EQ(RaisedMessage([&] { RaiseIOError(c.code); }), c.english) << c.code;
    LangManager().SetLanguage("plk");
    EXPECT_EQ(RaisedMessage([&] { RaiseIOError(c.code); }), c.polish) << c.code;
  }
}

TEST_F(FilesTest, PosixErrorsMapOntoTheTable) {
  struct Case {
    int err;
    int code;
  } cases[] = {{ENOENT, 2}, {ENOTDIR, 3}, {EMFILE, 4}, {ENFILE, 4}, {EACCES, 5}, {EPERM, 5},
               {ENOSPC, 112}, {EROFS, 150}, {EXDEV, 17}, {EISDIR, 0}, {EIO, 0}};
  // errno values map onto the table: ENOENT to 2, both EMFILE and ENFILE to 4, both EACCES and
  // EPERM to 5; values with no entry, such as EISDIR or EIO, give 0.
  for (const Case& c : cases) EXPECT_EQ(IOErrorCodeOfErrno(c.err), c.code) << c.err;
  // A mapped errno raises the table text of its code, here 112.
  EXPECT_EQ(RaisedMessage([] { RaiseErrnoError(ENOSPC); }), "Probably disk out of space.");
  // An unmapped errno raises a message that begins with "Unknown error: ", the errno number and "
  // ("; rfind at position 0 checks only that prefix and leaves the rest unchecked.
  EXPECT_EQ(RaisedMessage([] { RaiseErrnoError(EISDIR); }).rfind("Unknown error: " + std::to_string(EISDIR) + " (", 0),
            0u);
}

TEST_F(FilesTest, FileSizeOf) {
  WriteTextFile(Dir / "five", "12345");
  // The size is the byte count of the file as written: five characters give 5.
  EXPECT_EQ(FileSizeOf(Dir / "five"), 5);
  // A missing file raises the text of code 2.
  EXPECT_EQ(RaisedMessage([&] { FileSizeOf(Dir / "missing"); }), "File not found.");
}

TEST_F(FilesTest, BackupNames) {
  struct Case {
    const char* name;
    const char* backup;
  } cases[] = {
      {"data.sav", "data.~sav"},          {"/out/data.tab", "/out/data.~tab"}, {"/out/data", "/out/data.~"},
      {"/out.d/data", "/out.d/data.~"},   {"x.tar.gz", "x.tar.~gz"},           {"data.", "data.~"},
  };
  // The backup name puts "~" right after the last dot of the final name, so "x.tar.gz" becomes
  // "x.tar.~gz"; when that name has no dot, ".~" is appended, and dots in folder names such as
  // "/out.d" are ignored.
  for (const Case& c : cases) EXPECT_EQ(BackupFileName(c.name), c.backup) << c.name;
}

TEST_F(FilesTest, BackupFile) {
  const std::string file = Dir / "out.tab", backup = Dir / "out.~tab";

  // An empty file stays and the older backup is kept.
  WriteTextFile(file, "");
  WriteTextFile(backup, "older");
  // An empty file is not backed up: it stays, and the older backup is not overwritten.
  BackupFile(file, false);
  EXPECT_TRUE(FileExists(file));
  EXPECT_EQ(ReadTextFile(backup), "older");

  // A non-empty file replaces the backup: moved, or copied.
  WriteTextFile(file, "v1");
  // With false the file is moved onto the backup name, so the file itself is gone afterwards.
  BackupFile(file, false);
  EXPECT_FALSE(FileExists(file));
  EXPECT_EQ(ReadTextFile(backup), "v1");
  WriteTextFile(file, "v2");
  // With true it is copied instead, so both names hold v2.
  BackupFile(file, true);
  EXPECT_EQ(ReadTextFile(file), "v2");
  EXPECT_EQ(ReadTextFile(backup), "v2");

  // No file: the backup, perhaps the last copy, stays.
  std::filesystem::remove(file);
  // A missing file changes nothing, and the existing backup stays in place.
  BackupFile(file, false);
  EXPECT_EQ(ReadTextFile(backup), "v2");
}

TEST_F(FilesTest, ShortenPath) {
  struct Case {
    const char* path;
    int max;
    char sep;
    const char* result;
  } cases[] = {
      {"/home/Projects/Survey/data/file.sav", 30, '/', "/.../Survey/data/file.sav"},
      {"/home/Projects/Survey/data/file.sav", 34, '/', "/.../Projects/Survey/data/file.sav"},
      {"/home/Projects/Survey/data/file.sav", 35, '/', "/home/Projects/Survey/data/file.sav"},
      {"C:\\Work\\Projects\\Survey\\data\\file.sav", 30, '\\', "C:\\...\\Survey\\data\\file.sav"},
      {"//server/share/dir/file", 20, '/', "/.../share/dir/file"},  // network path keeps its leading slash
      {"a/b/c/file.txt", 10, '/', ".../file.t"},                    // relative: then cut
      {"averylongname", 5, '/', "avery"},
      {"/averylongname", 5, '/', "/aver"},
      {"/\xC5\xBC\xC3\xB3\xC5\x82w", 4, '/', "/\xC5\xBC"},  // "/żółw": never cut inside a character
      {"/a/b", -1, '/', ""},
  };
  // Leading folders give way to "..." one at a time until the result fits. The full path is 35
  // bytes, "/.../Projects/..." is 34 and "/.../Survey/..." is 25, so a max of 30 drops two
  // folders. When even ".../file.txt" (12) is too long for 10, the end is cut. Lengths count
  // bytes, but a cut stops before a split UTF-8 sequence: "/ż" is 3 bytes, and "ó" would make 5 of
  // 4. A negative max gives an empty string.
  for (const Case& c : cases) EXPECT_EQ(ShortenPath(c.path, c.max, c.sep), c.result) << c.path << " " << c.max;
}

TEST_F(FilesTest, RelativePaths) {
  struct Case {
    const char* path;
    const char* base;
    const char* result;
  } cases[] = {
      {"/home/ann/data/x.sav", "/home/ann", "data/x.sav"},
      {"/home/ann/data/x.sav", "/home/ann/", "data/x.sav"},
      {"/home/annabel/x.sav", "/home/ann", "/home/annabel/x.sav"},
      {"/Home/Ann/x.sav", "/home/ann", "/Home/Ann/x.sav"},  // file names are case-sensitive here
      {"/home/ann/x.sav", "", "/home/ann/x.sav"},
      {"/home/ann/x.sav", "/", "home/ann/x.sav"},
  };
  // The base is removed only when it ends at a separator in the path, with or without its own
  // trailing slash, and it is compared case-sensitively. A base that matches only the start of a
  // longer folder name leaves the path whole, as does an empty base; "/" strips just the leading
  // slash.
  for (const Case& c : cases) EXPECT_EQ(RelativePath(c.path, c.base), c.result) << c.path << " " << c.base;

  // The working directory belongs to the whole process, so it is saved here and restored at the
  // end; EXPECT failures do not return early, so the restore still runs.
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(Dir.Path);
  const std::string here = std::filesystem::current_path().string();
  EXPECT_EQ(RelativeToCurrentDir(here + "/sub/x.sav"), "sub/x.sav");
  // A path outside the current directory comes back unchanged and still absolute.
  EXPECT_EQ(RelativeToCurrentDir("/elsewhere/x.sav"), "/elsewhere/x.sav");
  std::filesystem::current_path(old);
}

TEST_F(FilesTest, AtomicReplacement) {
  const std::string file = Dir / "f.conf";
  WriteTextFile(file, "old");
  ::chmod(file.c_str(), 0644);
  // The file had mode 0644; after the replacement it has the mode argument, 0600.
  WriteFileAtomically(file, "new", 0600);
  EXPECT_EQ(ReadTextFile(file), "new");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Only f.conf remains, so the write left no temporary file beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path), {}), 1);  // no temporary file left

  // A missing parent folder is reported as code 2, "File not found.", and is not created.
  EXPECT_EQ(RaisedMessage([&] { WriteFileAtomically(Dir / "no/such/folder/f", "x", 0600); }), "File not found.");
  // ForceDirectories creates every missing level with the given mode and returns true; the same
  // path then exists as a directory.
  EXPECT_TRUE(ForceDirectories(Dir / "no/such/folder", 0700));
  EXPECT_TRUE(DirectoryExists(Dir / "no/such/folder"));
}

// What a replaced file becomes: the named file or, through a link, the link's
// target gets the new bytes and keeps its mode; the link stays a link; the old
// bytes go to the backup beside the file that held them; no temporary stays.
TEST_F(FilesTest, SafeFileReplacesThroughLinksKeepingTheMode) {
  std::filesystem::create_directories(Dir / "real");
  // A fixed umask makes the expected mode of files created from nothing, 0644 in the new and
  // dangling cases, independent of the umask the tests started with; the old umask is restored
  // after the loop.
  const mode_t umaskBefore = ::umask(022);
  struct Case {
    const char* name;
    const char* link;      // the name written, a link to `file`; empty: `file` itself
    const char* file;      // the file replaced
    const char* old;       // its content before; null: it does not exist
    mode_t mode;           // its mode before, and the mode expected after
  } cases[] = {
      {"plain file", "", "plain.tab", "old", 0640},
      {"new file", "", "new.tab", nullptr, 0644},
      {"link", "link.tab", "real/target.tab", "old", 0600},
      {"dangling link", "dangling.tab", "real/missing.tab", nullptr, 0644},
  };
  for (const Case& c : cases) {
    const std::string file = Dir / c.file;
    std::string name = file;
    // A non-empty link name means the case writes through a symlink whose target is the absolute
    // path of the file.
    if (*c.link) {
      name = Dir / c.link;
      std::filesystem::create_symlink(file, name);
    }
    // Only cases with old content create the file first and set its mode; in the others the mode
    // is whatever creation yields.
    if (c.old) {
      WriteTextFile(file, c.old);
      ::chmod(file.c_str(), c.mode);
    }
    {
      // The inner block ends the writer's life before the checks, so any cleanup on destruction
      // has run before the files are read.
      TQOVSafeFile out(name);
      // Target is the resolved file: for links it is the link's target, even when that target does
      // not exist.
      EXPECT_EQ(out.Target(), file) << c.name;
      // The temporary sits in the target's folder, not the link's, and its name starts with a dot,
      // the target's name and ".tmp-"; the rest of the name is not checked.
      EXPECT_EQ(std::filesystem::path(out.TempName()).parent_path(), std::filesystem::path(file).parent_path());
      EXPECT_EQ(std::filesystem::path(out.TempName()).filename().string().rfind(
                    "." + std::filesystem::path(file).filename().string() + ".tmp-", 0),
                0u)
          << out.TempName();
      out.Write("new");
      // Commit with true leaves the old content in the backup beside the target, as checked below.
      out.Commit(true);
    }
    EXPECT_EQ(ReadTextFile(name), "new") << c.name;
    // Writing through a link replaces the target, so a link stays a link and a plain file stays
    // plain.
    EXPECT_EQ(std::filesystem::is_symlink(name), *c.link != 0) << c.name;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0) << c.name;
    // Masking with 07777 also compares the setuid, setgid and sticky bits, so those must be clear
    // too.
    EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
    if (c.old) {
      EXPECT_EQ(ReadTextFile(BackupFileName(file)), c.old) << c.name;
    }
    if (*c.link) {
      // No backup is made under the link's name; the backup goes only beside the file that held
      // the bytes.
      EXPECT_FALSE(std::filesystem::exists(BackupFileName(name))) << c.name;
    }
  }
  ::umask(umaskBefore);
  // Two files, two backups, two links in the folder; in real/ the same.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path), {}), 6);
  // real/ ends up holding target.tab, its backup, and missing.tab, created through the dangling
  // link.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir / "real"), {}), 3);
}

// Without Commit nothing changes and the temporary file goes; what is not a
// regular file (a device, standard output) is written as a stream; a folder
// or a loop of links is refused before anything is written.
TEST_F(FilesTest, SafeFileLeavesNothingWithoutCommit) {
  const std::string file = Dir / "keep.txt";
  WriteTextFile(file, "old");
  {
    TQOVSafeFile out(file);
    out.Write("partial");
    EXPECT_TRUE(FileExists(out.TempName()));
  }
  // Leaving the block without Commit keeps the old content and removes the temporary, which is why
  // the folder holds just one entry.
  EXPECT_EQ(ReadTextFile(file), "old");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir.Path), {}), 1);

  for (const char* stream : {"/dev/null", "-"}) {
    TQOVSafeFile out(stream);
    // A character device and "-" are treated as streams, and Commit on them succeeds; /dev/null is
    // still a device afterwards, not replaced by a regular file.
    EXPECT_TRUE(out.IsStream()) << stream;
    out.Write("");
    out.Commit(true);
  }
  EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));

  // Two links that point at each other form a loop that never resolves.
  std::filesystem::create_symlink(Dir / "loop-b", Dir / "loop-a");
  std::filesystem::create_symlink(Dir / "loop-a", Dir / "loop-b");
  // Both a folder and the loop must throw EQOVWriteError from the constructor, with Errno set to
  // EISDIR or ELOOP and a message that contains the path.
  for (const std::string& bad : {Dir.Path, Dir / "loop-a"}) {
    try {
      TQOVSafeFile out(bad);
      // Reached only when construction did not throw.
      ADD_FAILURE() << bad;
    } catch (const EQOVWriteError& e) {
      EXPECT_TRUE(e.Errno == EISDIR || e.Errno == ELOOP) << e.Errno;
      EXPECT_NE(std::string(e.what()).find(bad), std::string::npos) << e.what();
    }
  }
}

}  // namespace

// Two paths are the same when they reach one file, through a hard link, a symlink or ./.. steps,
// and not when their contents merely match. Paths that do not exist yet are compared by where they
// would be, so sub/new.txt and sublink/new.txt agree. A missing path never equals an existing one
// or an empty one.
TEST_F(FilesTest, SameFileByIdentity) {
  const std::string dir = Dir / "same";
  std::filesystem::create_directories(dir + "/sub");
  WriteTextFile(dir + "/a.txt", "a");
  WriteTextFile(dir + "/b.txt", "a");
  std::filesystem::create_hard_link(dir + "/a.txt", dir + "/hard.txt");
  std::filesystem::create_symlink(dir + "/a.txt", dir + "/link.txt");
  std::filesystem::create_directory_symlink(dir + "/sub", dir + "/sublink");
  struct Case {
    std::string a, b;
    bool same;
  } cases[] = {
      {dir + "/a.txt", dir + "/a.txt", true},
      {dir + "/a.txt", dir + "/./sub/../a.txt", true},
      {dir + "/a.txt", dir + "/hard.txt", true},
      {dir + "/a.txt", dir + "/link.txt", true},
      {dir + "/a.txt", dir + "/b.txt", false},              // same content, another file
      {dir + "/new.txt", dir + "/./new.txt", true},         // neither exists yet
      {dir + "/sub/new.txt", dir + "/sublink/new.txt", true},
      {dir + "/new.txt", dir + "/sub/new.txt", false},
      {dir + "/new.txt", dir + "/a.txt", false},            // one exists, the other not
      {dir + "/new.txt", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(SameFile(c.a, c.b), c.same) << c.a << " | " << c.b;
}

