#pragma once
// File helpers: dialog filters, translated input/output error messages, backup
// copies before a rewrite, paths shortened or made relative for display, and
// crash-safe replacement of small files. Plain C++ and POSIX.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

// Replaces fileName with content so that, whatever happens (a crash, a full disk),
// the file holds either its old or its new content: a temporary file in the same
// folder is written, flushed to disk and renamed over it; the folder is flushed too.
// The new file gets the given permission bits. Raises EQOVException on failure and
// leaves the old file untouched.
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
