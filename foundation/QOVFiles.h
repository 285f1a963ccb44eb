#pragma once
// File helpers: dialog filters, translated input/output error messages, backup
// copies before a rewrite, paths shortened or made relative for display, and
// files written whole or not at all. Plain C++ and POSIX.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/QOVKernel.h"

// ---- Dialog filters ("Text files (*.txt)|*.txt|All files (*.*)|*.*") ----

// ".sav" and "sav" both give "*.sav"; an empty extension gives "*.".
std::string ExtToMask(std::string_view ext);
// Appends "description (mask)|mask", preceded by "|" when the filter is not empty.
void AddFilterItem(std::string_view description, std::string_view mask, std::string& filter);
// One pair per description and mask, plus the all-files pair when addAllFiles;
// arrays of different length leave the filter empty.
void BuildFilter(const std::vector<std::string>& descriptions, const std::vector<std::string>& masks,
                 std::string& filter, bool addAllFiles);

// ---- Input/output errors ----

struct TQOVIOErrorText {
  const char* Name;   // "IOErr" and the code on four digits
  const char* Value;  // multi-language text
};
// The table of error texts, in code order.
const std::vector<TQOVIOErrorText>& IOErrorTexts();
// "IOErr0002" for 2; "Unknown" for a code without a text.
std::string IOErrorName(int code);
// Raises EQOVException with the code's text, or "Unknown error: <code>." outside the table.
[[noreturn]] void RaiseIOError(int code);
// The table code with the same meaning as a POSIX errno value, 0 when there is none.
int IOErrorCodeOfErrno(int err);
// RaiseIOError for a failed POSIX call; an errno without a table code gives the
// "Unknown error" text with the errno number and the system's description.
[[noreturn]] void RaiseErrnoError(int err);

// ---- Files ----

// Size in bytes; raises EQOVException when the file cannot be opened.
std::int64_t FileSizeOf(const std::string& fileName);
// True for an existing regular file (symbolic links followed).
bool FileExists(const std::string& fileName);
// True for an existing folder (symbolic links followed).
bool DirectoryExists(const std::string& path);
// True when both names lead to the same file, however they are spelled: the
// same device and inode when both exist; when neither exists yet, the same
// name in the same folder (its real path, links followed).
bool SameFile(const std::string& a, const std::string& b);
// The folder part of a path without its trailing "/" ("/" for a file in the root,
// empty for a bare name).
std::string ExtractFileDir(std::string_view path);
// The extension of the last path element with its dot, empty when it has none.
std::string ExtractFileExt(std::string_view path);

// "data.sav" -> "data.~sav"; a name without an extension gets ".~".
std::string BackupFileName(std::string_view fileName);
// Moves (or, with copy, copies) a non-empty existing file to its backup name,
// replacing an older backup. An empty or missing file is left alone and the older
// backup kept. Failures of the move, copy or delete are ignored.
void BackupFile(const std::string& fileName, bool copy);

// Shortens a path for display by replacing leading folders with "...":
// "/home/ann/Projects/data/file.sav" becomes "/.../Projects/data/file.sav", then
// "/.../data/file.sav"; what is still too long is cut (never inside a UTF-8 character).
std::string ShortenPath(std::string_view path, int maxLength, char separator = '/');

// The path without the base folder in front when it lies inside it, else unchanged.
// Paths are compared exactly: POSIX file names are case-sensitive.
std::string RelativePath(std::string_view path, std::string_view baseFolder);
std::string RelativeToCurrentDir(std::string_view path);

// ---- Files written whole or not at all ----

// A failed creation or write of a file, with the system's error number.
class EQOVWriteError : public EQOVFileError {
public:
  EQOVWriteError(std::string fileName, std::string_view text, TDynStringArr args, int err)
      : EQOVFileError(std::move(fileName), text, std::move(args)), Errno(err) {}
  const int Errno;
};

// The output name that stands for standard output (the command line's "-").
inline constexpr const char* StdOutFileName = "-";

// Writes a file so that, whatever happens (a kill, a full disk, a failed write,
// another process writing the same name), the name holds either the old file or
// the whole new one. The bytes go into a temporary file beside the target,
// ".<name>.tmp-XXXXXX" (created exclusively, so it never meets another file);
// Commit flushes it to disk and renames it into place. Without Commit the
// temporary file is removed and nothing else is touched.
//
// A symbolic link is written through: its target is replaced and the link
// stays. Standard output ("-") and anything that is not a regular file (a
// device, a pipe) are written as a stream, without a temporary file or backup.
// Raises EQOVWriteError naming the file as it was given.
class TQOVSafeFile {
public:
  // The permission bits of the new file: `mode`, or with KeepMode those of the
  // file it replaces (0666 less the umask for a new file).
  static constexpr int KeepMode = -1;
  explicit TQOVSafeFile(const std::string& fileName, int mode = KeepMode);
  ~TQOVSafeFile();
  TQOVSafeFile(const TQOVSafeFile&) = delete;
  TQOVSafeFile& operator=(const TQOVSafeFile&) = delete;

  // All the bytes, or raises.
  void Write(const char* data, std::size_t count);
  void Write(std::string_view text) { Write(text.data(), text.size()); }
  // Puts the written file in place. With backup, a non-empty file it replaces
  // is kept under its backup name, replacing an older backup (an empty or
  // missing one leaves the older backup alone). On failure raises, and the file
  // and its backup are as they were.
  void Commit(bool backup);

  const std::string& FileName() const { return FileName_; }
  bool IsStream() const { return TempName_.empty(); }
  // The file that is replaced (links followed) and the temporary file beside it.
  const std::string& Target() const { return Target_; }
  const std::string& TempName() const { return TempName_; }

private:
  [[noreturn]] void Fail(std::string_view text, int err) const;
  [[noreturn]] void FailBackup(int err) const;
  // A second name for the file about to be replaced, beside its backup name.
  std::string KeepOldFile();
  void Discard();

  std::string FileName_;
  std::string Target_;
  std::string TempName_;
  int Fd_ = -1;
  bool OwnsFd_ = false;
  bool Committed_ = false;
};

// For tests: the steps of TQOVSafeFile where a fault can be made to happen.
// The hook is asked before each step; an errno value makes the step fail with
// it (a write first writes half of its bytes). KeepOld is the hard link that
// keeps the replaced file for its backup: failing it takes the copy instead.
enum class TQOVSafeFileStep { Create, Write, Sync, KeepOld, Rename, Backup };
using TQOVSafeFileFault = std::function<int(TQOVSafeFileStep step)>;
void SetSafeFileFaultForTests(TQOVSafeFileFault fault);

// Replaces fileName with content through TQOVSafeFile (no backup). The new
// file gets the given permission bits. Raises EQOVException with the text of
// the input/output error and leaves the old file untouched.
void WriteFileAtomically(const std::string& fileName, std::string_view content, unsigned mode);
// Creates the folder and its missing parents with the given permission bits;
// false when it cannot be made.
bool ForceDirectories(const std::string& path, unsigned mode);
// Reads a whole file; false (errno kept) when it cannot be opened or read.
bool ReadWholeFile(const std::string& fileName, std::string& content);

// ---- Per-user folders of the XDG base directory rules ----

// $XDG_CONFIG_HOME, else ~/.config (a relative value is ignored, as the rules say).
std::string XdgConfigHome();
// $XDG_DATA_HOME, else ~/.local/share.
std::string XdgDataHome();
// $XDG_CONFIG_DIRS, else /etc/xdg.
std::vector<std::string> XdgConfigDirs();
// $XDG_DATA_DIRS, else /usr/local/share and /usr/share.
std::vector<std::string> XdgDataDirs();
