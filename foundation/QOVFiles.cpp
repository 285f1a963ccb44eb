/*
 * Filesystem helpers for a POSIX system: filter strings for file dialogs, bilingual I/O error
 * messages keyed by numeric codes and mapped from errno, path and file queries, and the XDG base
 * folders. The core is TQOVSafeFile, which writes to a random hidden name beside the target and
 * renames it over the target only in Commit, so the target holds either the old file or the whole
 * new one. Commit can also keep the replaced file under its "~" backup name.
 * SetSafeFileFaultForTests installs a hook that makes chosen steps fail with a given errno, to
 * exercise the clean-up paths. WriteFileAtomically wraps the create, write and commit sequence for
 * one string.
 */
#include "foundation/QOVFiles.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include "foundation/QOVKernel.h"
#include "foundation/QOVLang.h"
#include "foundation/QOVStrings.h"

// ---- Dialog filters ----

std::string ExtToMask(std::string_view ext) {
  // "txt" and ".txt" both give "*.txt"; an empty extension gives "*.".
  std::string mask = !ext.empty() && ext.front() == '.' ? "*" : "*.";
  mask.append(ext);
  return mask;
}

void AddFilterItem(std::string_view description, std::string_view mask, std::string& filter) {
  if (!filter.empty()) filter += '|';
  // Writes the pair "Description (mask)|mask", which QtNameFilters later reads back; each item
  // after the first is preceded by '|'.
  filter.append(description).append(" (").append(mask).append(")|").append(mask);
}

void BuildFilter(const std::vector<std::string>& descriptions, const std::vector<std::string>& masks,
                 std::string& filter, bool addAllFiles) {
  filter.clear();
  // Lists of different lengths give an empty filter instead of pairs out of step.
  if (descriptions.size() != masks.size()) return;
  for (std::size_t i = 0; i < descriptions.size(); ++i) AddFilterItem(descriptions[i], masks[i], filter);
  // The all-files entry, when asked for, always comes last.
  if (addAllFiles) AddFilterItem(Translate("<PLK>Wszystkie pliki<ENU>All files"), "*.*", filter);
}

// ---- Input/output errors ----

const std::vector<TQOVIOErrorText>& IOErrorTexts() {
  // A function-local static table built once. Names are "IOErr" followed by a code, and values are
  // bilingual texts with <PLK> and <ENU> parts.
  static const std::vector<TQOVIOErrorText> table = {
      {"IOErr0002", "<PLK>Plik nie został znaleziony.<ENU>File not found."},
      {"IOErr0003", "<PLK>Katalog nie został znaleziony.<ENU>Path not found."},
      {"IOErr0004", "<PLK>Za dużo otwartych plików.<ENU>Too many open files."},
      {"IOErr0005", "<PLK>Brak dostępu.<ENU>Access denied."},
      {"IOErr0006", "<PLK>Nieprawidłowy uchwyt.<ENU>Invalid handle."},
      {"IOErr0008", "<PLK>Za mało pamięci.<ENU>Not enough memory."},
      {"IOErr0010", "<PLK>Nieprawidłowe środowisko.<ENU>Invalid environment."},
      {"IOErr0011", "<PLK>Nieprawidłowy format.<ENU>Invalid format."},
      {"IOErr0012", "<PLK>Nieprawidłowy kod dostępu.<ENU>Invalid access code."},
      {"IOErr0015", "<PLK>Nieprawidłowy numer dysku.<ENU>Invalid drive number."},
      {"IOErr0016", "<PLK>Nie można usunąć aktualnego katalogu.<ENU>Cannot remove current directory."},
      {"IOErr0017", "<PLK>Nie można zmienić nazwy między dyskami.<ENU>Cannot rename across drives."},
      {"IOErr0018", "<PLK>Nie ma więcej plików.<ENU>No more files."},
      {"IOErr0021", "<PLK>Brak dysku w kieszeni.<ENU>No disk in drive."},
      {"IOErr0032",
       "<PLK>Brak dostępu - prawdopodobnie plik używany przez inną aplikację.<ENU>File access denied - "
       "possibly in use by another application."},
      {"IOErr0100", "<PLK>Błąd czytania z dysku.<ENU>Disk read error."},
      {"IOErr0101", "<PLK>Błąd pisania na dysk.<ENU>Disk write error."},
      {"IOErr0102", "<PLK>Plik nie został przypisany.<ENU>File not assigned."},
      {"IOErr0103", "<PLK>Plik nie został otwarty.<ENU>File not open."},
      {"IOErr0104", "<PLK>Plik nie został otwarty do czytania.<ENU>File not open for input."},
      {"IOErr0105", "<PLK>Plik nie został otwarty do pisania.<ENU>File not open for output."},
      {"IOErr0106", "<PLK>Nieprawidłowy format numeryczny.<ENU>Invalid numeric format."},
      {"IOErr0112", "<PLK>Prawdopodobnie brak miejsca na dysku.<ENU>Probably disk out of space."},
      {"IOErr0150", "<PLK>Dysk jest zabezpieczony przed pisaniem.<ENU>Disk is write-protected."},
      {"IOErr0151", "<PLK>Zła struktura żądania do dysku.<ENU>Bad drive request structure length."},
      {"IOErr0152", "<PLK>Dysk nie jest gotowy.<ENU>Drive not ready."},
      {"IOErr0154", "<PLK>Błąd CRC w danych.<ENU>CRC error in data."},
      {"IOErr0156", "<PLK>Błąd szukania na dysku.<ENU>Disk seek error."},
      {"IOErr0157", "<PLK>Nieznany typ nośnika.<ENU>Unknown media type."},
      {"IOErr0158", "<PLK>Sektor nie został znaleziony.<ENU>Sector not found."},
      {"IOErr0161", "<PLK>Nieprawidłowa nazwa ścieżki.<ENU>Invalid path name."},
  };
  return table;
}

namespace {

// Names match case-insensitively in ASCII, and an entry with empty text counts as absent. The
// pointer points into the static table, so it stays valid.
const char* IOErrorValue(std::string_view name) {
  for (const TQOVIOErrorText& entry : IOErrorTexts())
    if (SameTextAscii(entry.Name, name) && *entry.Value) return entry.Value;
  return nullptr;
}

constexpr const char* kUnknownError = "<PLK>Nieznany błąd: %s.<ENU>Unknown error: %s.";

}  // namespace

std::string IOErrorName(int code) {
  // The built name is looked up in the table, so a code with no entry gives "Unknown".
  std::string name = "IOErr" + PadLeft(std::to_string(code), '0', 4);
  return IOErrorValue(name) ? name : "Unknown";
}

void RaiseIOError(int code) {
  // Known codes throw their table text; any other code throws the unknown-error message with the
  // number in place of %s.
  if (const char* text = IOErrorValue(IOErrorName(code))) throw EQOVException(text);
  throw EQOVException(kUnknownError, {std::to_string(code)});
}

// Maps errno to the table's codes; for example, ENOSPC and EDQUOT both give 112. Any other errno
// gives 0, which RaiseErrnoError reports with strerror's text instead.
int IOErrorCodeOfErrno(int err) {
  switch (err) {
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM: return 5;
    case EBADF: return 6;
    case ENOMEM: return 8;
    case EXDEV: return 17;
    case ENOSPC:
    case EDQUOT: return 112;
    case EROFS: return 150;
    default: return 0;
  }
}

void RaiseErrnoError(int err) {
  // RaiseIOError always throws, so the last line runs only when the mapping gave 0.
  if (int code = IOErrorCodeOfErrno(err)) RaiseIOError(code);
  throw EQOVException(kUnknownError, {std::to_string(err) + " (" + std::strerror(err) + ")"});
}

// ---- Files ----

std::int64_t FileSizeOf(const std::string& fileName) {
  // The file is opened and then fstat'ed, so a missing or unreadable file raises its own errno.
  // errno is saved before close can overwrite it.
  int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) RaiseErrnoError(errno);
  struct stat st {};
  int rc = ::fstat(fd, &st);
  int err = errno;
  ::close(fd);
  if (rc != 0) RaiseErrnoError(err);
  return static_cast<std::int64_t>(st.st_size);
}

bool FileExists(const std::string& fileName) {
  struct stat st {};
  // Only regular files count, after following links; directories, devices and an empty name give
  // false.
  return !fileName.empty() && ::stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "/a/b.txt" gives "/a", "/b" gives "/", and "b.txt" gives "". The result never ends in a slash,
// except for the root.
std::string ExtractFileDir(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

// A dot counts only after the last slash: "/a.d/file" gives "", "x.tar.gz" gives ".gz", and "x."
// gives ".".
std::string ExtractFileExt(std::string_view path) {
  std::size_t dot = path.rfind('.');
  std::size_t slash = path.rfind('/');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return std::string(path.substr(dot));
}

// "data.sav" gives "data.~sav", and "data" gives "data.~".
std::string BackupFileName(std::string_view fileName) {
  std::string ext = ExtractFileExt(fileName);
  std::string base(fileName.substr(0, fileName.size() - ext.size()));
  return base + ".~" + (ext.empty() ? std::string() : ext.substr(1));
}

// Existing files are compared by device and inode, so hard links and different spellings of one
// path match. Two missing paths are compared by their normalised absolute form. An empty path
// never matches.
bool SameFile(const std::string& a, const std::string& b) {
  if (a.empty() || b.empty()) return false;
  struct stat sa {}, sb {};
  const bool hasA = ::stat(a.c_str(), &sa) == 0;
  const bool hasB = ::stat(b.c_str(), &sb) == 0;
  if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (hasA || hasB) return false;  // one file exists, the other does not
  std::error_code ea, eb;
  const std::filesystem::path pa = std::filesystem::weakly_canonical(std::filesystem::absolute(a, ea), ea);
  const std::filesystem::path pb = std::filesystem::weakly_canonical(std::filesystem::absolute(b, eb), eb);
  if (ea || eb) return false;
  return pa == pb;
}

void BackupFile(const std::string& fileName, bool copy) {
  // Without a file there is nothing to back up, and the older backup may be the
  // user's last copy: it stays.
  if (!FileExists(fileName) || FileSizeOf(fileName) == 0) return;
  // Errors from unlink, copy and rename are all ignored, so a failed backup never stops the
  // caller.
  const std::string backup = BackupFileName(fileName);
  ::unlink(backup.c_str());
  // Copying leaves the original in place; renaming moves it away so that its name is free.
  if (copy) {
    std::error_code ec;
    std::filesystem::copy_file(fileName, backup, std::filesystem::copy_options::overwrite_existing, ec);
  } else {
    (void)::rename(fileName.c_str(), backup.c_str());
  }
}

std::string ShortenPath(std::string_view pathIn, int maxLength, char separator) {
  // A negative maximum counts as 0.
  const std::size_t maxLen = maxLength < 0 ? 0 : static_cast<std::size_t>(maxLength);
  const std::string dots = std::string("...") + separator;
  std::string path(pathIn);
  // Folders are replaced by "..." until the path fits. For example, with a maximum of 20,
  // "/home/user/docs/file.txt" (24 characters) becomes "/.../user/docs/file.txt" and then
  // "/.../docs/file.txt" (18).
  while (path.size() > maxLen) {
    std::size_t p = path.find(dots);
    if (p != std::string::npos) {
      // Drop the first folder after the dots.
      std::size_t from = p + dots.size();
      std::size_t sep = path.find(separator, from);
      if (sep == std::string::npos) break;
      path.erase(from, sep - from + 1);
      continue;
    }
    std::size_t first = path.find(separator);
    if (first == std::string::npos) break;
    // A relative path loses its first folder. A path starting with a separator, or with a drive
    // letter and colon, keeps its first part, and its second part becomes "...".
    if (path.size() >= 2 && path[1] != ':' && first > 0) {
      path.replace(0, first, "...");  // relative path: its first folder goes
      continue;
    }
    std::size_t second = path.find(separator, first + 1);
    // Only one separator is left, so there are no more folders to drop.
    if (second == std::string::npos) break;
    path.replace(first + 1, second - first - 1, "...");
  }
  // When no folder is left to drop, the text is cut at the maximum. The cut moves back over UTF-8
  // continuation bytes (10xxxxxx), so no character is split.
  if (path.size() > maxLen) {
    std::size_t cut = maxLen;
    while (cut > 0 && (static_cast<unsigned char>(path[cut]) & 0xC0) == 0x80) --cut;
    path.resize(cut);
  }
  return path;
}

// The comparison is purely textual and matches whole folders only: base "/a/b" strips "/a/b/c" to
// "c" but leaves "/a/bc" unchanged.
std::string RelativePath(std::string_view path, std::string_view baseFolder) {
  if (baseFolder.empty()) return std::string(path);
  std::string base(baseFolder);
  if (base.back() != '/') base += '/';
  if (path.substr(0, base.size()) == base) return std::string(path.substr(base.size()));
  return std::string(path);
}

std::string RelativeToCurrentDir(std::string_view path) {
  std::error_code ec;
  std::string cwd = std::filesystem::current_path(ec).string();
  // When the current folder cannot be found, the path comes back unchanged.
  return ec ? std::string(path) : RelativePath(path, cwd);
}

// ---- Files written whole or not at all ----

namespace {

constexpr const char* kCannotCreate = "<PLK>Nie można utworzyć pliku (%s).<ENU>The file cannot be created (%s).";
constexpr const char* kCannotWrite = "<PLK>Nie można zapisać pliku (%s).<ENU>The file cannot be written (%s).";

// A process-wide hook, empty until a test sets one.
TQOVSafeFileFault& SafeFileFault() {
  static TQOVSafeFileFault fault;
  return fault;
}

// Returns the errno to simulate at this step, or 0 to carry on normally.
int Fault(TQOVSafeFileStep step) { return SafeFileFault() ? SafeFileFault()(step) : 0; }

// write may take fewer bytes than given, so the call repeats until all are written, retrying after
// EINTR. On false, errno is left from the failed write.
bool WriteAll(int fd, const char* data, std::size_t count) {
  while (count > 0) {
    ssize_t n = ::write(fd, data, count);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

void SyncDirectory(const std::string& dir) {
  // The fsync on the folder makes a rename in it durable. An empty name means the current folder,
  // and a folder that cannot be opened is skipped.
  int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);  // some file systems refuse; the rename is done either way
  ::close(fd);
}

// ".<name>.tmp-" and six random letters or digits, beside the file: hidden,
// recognizable as a leftover of the named file, and created exclusively.
std::string TempNameFor(const std::string& path) {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random(std::random_device{}());
  const std::size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  name.append(".").append(path, slash == std::string::npos ? 0 : slash + 1).append(".tmp-");
  // Forked processes share the generator's state: the process id tells them apart.
  std::uint64_t bits = random() ^ (static_cast<std::uint64_t>(::getpid()) << 20);
  // Six base-62 digits of bits: "/d/f.txt" gives "/d/.f.txt.tmp-" followed by six characters.
  for (int i = 0; i < 6; ++i, bits /= sizeof kChars - 1) name += kChars[bits % (sizeof kChars - 1)];
  return name;
}

// A random name that already exists (EEXIST) is tried again, up to this many extra times.
constexpr int kNameAttempts = 100;

// The file a name leads to: the symbolic links of its last part followed (a
// dangling link gives the file it would create); empty for a loop of links.
std::string FollowLinks(const std::string& fileName) {
  std::string path = fileName;
  // After 40 links the name counts as a loop and the function returns empty, which the constructor
  // reports as ELOOP.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    // A name that is missing or is not a link ends the walk, which is how a dangling link yields
    // the path it points to.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char link[4096];
    const ssize_t n = ::readlink(path.c_str(), link, sizeof link);
    // A read error, or a target too long for the buffer, stops the walk at the current name.
    if (n <= 0 || static_cast<std::size_t>(n) == sizeof link) return path;
    std::string next(link, static_cast<std::size_t>(n));
    const std::size_t slash = path.rfind('/');
    // A relative link target resolves against the folder of the link itself.
    if (next.front() != '/' && slash != std::string::npos) next = path.substr(0, slash + 1) + next;
    path = next;
  }
  return {};
}

// A copy of the file under a new exclusive name, flushed to disk; 0 or the errno.
int CopyToNewFile(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return errno;
  // O_EXCL turns an existing name into EEXIST, which KeepOldFile retries with a new name. The copy
  // is 0600 until its mode is set.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    const int err = errno;
    ::close(in);
    return err;
  }
  int err = 0;
  struct stat st {};
  // The permission bits are copied, including the set-id and sticky bits.
  if (::fstat(in, &st) != 0 || ::fchmod(out, st.st_mode & 07777) != 0) err = errno;
  char buf[65536];
  while (err == 0) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // n == 0 is end of file. A failed read or write records errno and ends the loop.
    if (n < 0 || (n > 0 && !WriteAll(out, buf, static_cast<std::size_t>(n)))) err = errno;
    if (n <= 0) break;
  }
  if (err == 0 && ::fsync(out) != 0) err = errno;
  if (::close(out) != 0 && err == 0) err = errno;
  ::close(in);
  // A partial copy is removed, so a failure leaves no new file.
  if (err != 0) ::unlink(to.c_str());
  return err;
}

}  // namespace

// Replaces the process-wide hook; an empty function turns it off.
void SetSafeFileFaultForTests(TQOVSafeFileFault fault) { SafeFileFault() = std::move(fault); }

TQOVSafeFile::TQOVSafeFile(const std::string& fileName, int mode) : FileName_(fileName) {
  // Standard output is written to directly: no temporary file, and its descriptor is not owned, so
  // it is never closed.
  if (fileName == StdOutFileName) {
    Fd_ = STDOUT_FILENO;
    return;
  }
  // Target_ is the file behind any links, so the link itself survives and the file it points to is
  // replaced.
  Target_ = FollowLinks(fileName);
  if (Target_.empty()) Fail(kCannotCreate, ELOOP);
  struct stat old {};
  const bool exists = ::stat(Target_.c_str(), &old) == 0;
  if (exists && S_ISDIR(old.st_mode)) Fail(kCannotCreate, EISDIR);
  if (exists && !S_ISREG(old.st_mode)) {
    // A device or a pipe takes the bytes as they come.
    Fd_ = ::open(Target_.c_str(), O_WRONLY | O_CLOEXEC);
    if (Fd_ < 0) Fail(kCannotCreate, errno);
    OwnsFd_ = true;
    return;
  }
  // A file its owner made read-only is not replaced behind the owner's back.
  if (exists && mode == KeepMode && ::access(Target_.c_str(), W_OK) != 0) Fail(kCannotCreate, errno);
  if (const int err = Fault(TQOVSafeFileStep::Create)) Fail(kCannotCreate, err);
  // Private until it has the bits it is meant to have; a new file of the
  // usual kind gets the umask's bits at once.
  const mode_t createMode = exists || mode != KeepMode ? 0600 : 0666;
  // Up to kNameAttempts + 1 names are tried. Fail always throws, which ends the loop on an error
  // other than EEXIST or on the last attempt.
  for (int attempt = 0; Fd_ < 0; ++attempt) {
    std::string temp = TempNameFor(Target_);
    Fd_ = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, createMode);
    if (Fd_ >= 0) TempName_ = std::move(temp);
    else if (errno != EEXIST || attempt == kNameAttempts) Fail(kCannotCreate, errno);
  }
  OwnsFd_ = true;
  int err = 0;
  // An explicit mode is applied as given. KeepMode copies the replaced file's bits, and a new file
  // created with KeepMode keeps 0666 less the umask.
  if (mode != KeepMode) {
    if (::fchmod(Fd_, static_cast<mode_t>(mode)) != 0) err = errno;
  } else if (exists) {
    // The replaced file's owner keeps it where allowed (root writing a
    // user's file); the owner first, as a change of owner clears set-id bits.
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      // Refused to an ordinary user: the new file is then the writer's own.
      [[maybe_unused]] const int refused = ::fchown(Fd_, old.st_uid, old.st_gid);
    }
    if (::fchmod(Fd_, old.st_mode & 07777) != 0) err = errno;
  }
  if (err != 0) {
    // The temporary file is closed and removed before the exception leaves, because a throwing
    // constructor runs no destructor.
    Discard();
    Fail(kCannotCreate, err);
  }
}

// An uncommitted temporary file is removed, and the target is never touched.
TQOVSafeFile::~TQOVSafeFile() { Discard(); }

void TQOVSafeFile::Discard() {
  // Only descriptors this object opened are closed. Setting Fd_ to -1 makes a second call
  // harmless.
  if (OwnsFd_ && Fd_ >= 0) ::close(Fd_);
  Fd_ = -1;
  if (!TempName_.empty() && !Committed_) ::unlink(TempName_.c_str());
}

// Always throws, with the errno's strerror text and the errno itself; standard output is named
// "<stdout>".
void TQOVSafeFile::Fail(std::string_view text, int err) const {
  throw EQOVWriteError(FileName_ == StdOutFileName ? std::string("<stdout>") : FileName_, text,
                       {std::strerror(err)}, err);
}

void TQOVSafeFile::Write(const char* data, std::size_t count) {
  if (Fd_ < 0) Fail(kCannotWrite, EBADF);
  if (const int err = Fault(TQOVSafeFileStep::Write)) {
    (void)WriteAll(Fd_, data, count / 2);
    Fail(kCannotWrite, err);
  }
  if (!WriteAll(Fd_, data, count)) Fail(kCannotWrite, errno);
}

std::string TQOVSafeFile::KeepOldFile() {
  // The old file gets a second, random name beside its backup name, by hard link when possible,
  // which costs no bytes: "/d/f.sav" gets a name of the form "/d/.f.~sav.tmp-" plus six
  // characters.
  const std::string base = BackupFileName(Target_);
  int err = 0;
  for (int attempt = 0; attempt <= kNameAttempts; ++attempt) {
    std::string keep = TempNameFor(base);
    err = Fault(TQOVSafeFileStep::KeepOld);
    if (err == 0 && ::link(Target_.c_str(), keep.c_str()) == 0) return keep;
    if (err == 0) err = errno;
    // Any error other than a name collision moves on to the copy below.
    if (err != EEXIST) break;
  }
  // A file system without hard links: a copy, at the cost of its bytes.
  for (int attempt = 0; attempt <= kNameAttempts; ++attempt) {
    std::string keep = TempNameFor(base);
    err = CopyToNewFile(Target_, keep);
    if (err == 0) return keep;
    if (err != EEXIST) break;
  }
  // FailBackup always throws, so the function never returns without a name.
  FailBackup(err);
}

void TQOVSafeFile::FailBackup(int err) const {
  throw EQOVWriteError(
      {}, "<PLK>Nie można przenieść pliku %s do kopii zapasowej %s.<ENU>The file %s cannot be moved to its backup %s.",
      {FileName_, BackupFileName(Target_)}, err);
}

void TQOVSafeFile::Commit(bool backup) {
  // For standard output, a device or a pipe, only an owned descriptor is closed; nothing is
  // renamed and no backup is kept.
  if (IsStream()) {
    if (OwnsFd_ && Fd_ >= 0) {
      const int fd = Fd_;
      Fd_ = -1;
      if (::close(fd) != 0) Fail(kCannotWrite, errno);
    }
    return;
  }
  // A second Commit, or one after a failed Commit, fails with EBADF.
  if (Fd_ < 0 || Committed_) Fail(kCannotWrite, EBADF);
  int err = Fault(TQOVSafeFileStep::Sync);
  if (err == 0 && ::fsync(Fd_) != 0) err = errno;
  // Some file systems report a failed write only when the file is closed.
  if (::close(Fd_) != 0 && err == 0) err = errno;
  // Fd_ is cleared before any throw so the descriptor is never closed twice. The temporary file,
  // still uncommitted, is then removed by the destructor.
  Fd_ = -1;
  if (err != 0) Fail(kCannotWrite, err);

  // The replaced file gets a second name before the new one takes its place,
  // so that the name never goes missing and a failure can put it back.
  std::string keep;
  struct stat old {};
  // Only a non-empty regular file is kept as a backup, as BackupFile also does.
  if (backup && ::stat(Target_.c_str(), &old) == 0 && S_ISREG(old.st_mode) && old.st_size > 0) keep = KeepOldFile();
  err = Fault(TQOVSafeFileStep::Rename);
  if (err == 0 && ::rename(TempName_.c_str(), Target_.c_str()) != 0) err = errno;
  if (err != 0) {
    // The rename failed and the old file is still under its name, so only its extra name is
    // dropped.
    if (!keep.empty()) ::unlink(keep.c_str());
    Fail(kCannotWrite, err);
  }
  // From here the temporary name no longer exists, and Discard must not unlink it.
  Committed_ = true;
  if (!keep.empty()) {
    err = Fault(TQOVSafeFileStep::Backup);
    // rename puts the old file under its backup name, replacing any older backup.
    if (err == 0 && ::rename(keep.c_str(), BackupFileName(Target_).c_str()) != 0) err = errno;
    if (err != 0) {
      // Without its backup the replaced file would be lost: it goes back.
      (void)::rename(keep.c_str(), Target_.c_str());
      SyncDirectory(ExtractFileDir(Target_));
      FailBackup(err);
    }
    // A backup that already was this file leaves the second name behind.
    ::unlink(keep.c_str());
  }
  // Syncing the folder makes the new name durable.
  SyncDirectory(ExtractFileDir(Target_));
}

void WriteFileAtomically(const std::string& fileName, std::string_view content, unsigned mode) {
  try {
    // No backup is kept. A write error is rethrown as the plain message of its errno, without the
    // file name.
    TQOVSafeFile file(fileName, static_cast<int>(mode));
    file.Write(content);
    file.Commit(false);
  } catch (const EQOVWriteError& e) {
    // RaiseErrnoError always throws.
    RaiseErrnoError(e.Errno);
  }
}

bool ForceDirectories(const std::string& path, unsigned mode) {
  // An empty path gives false.
  if (path.empty()) return false;
  if (DirectoryExists(path)) return true;
  std::string parent = ExtractFileDir(path);
  // Missing parents are made first: "/a/b/c" with only "/a" present makes "/a/b" and then
  // "/a/b/c". The parent != path test stops the recursion at "/".
  if (!parent.empty() && parent != path && !ForceDirectories(parent, mode)) return false;
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode)) == 0) return true;
  // A folder created by someone else in the meantime (EEXIST) still counts as success.
  return errno == EEXIST && DirectoryExists(path);
}

bool ReadWholeFile(const std::string& fileName, std::string& content) {
  // Emptied first. After a read error, content holds what was read so far, and errno is restored
  // after close for the caller.
  content.clear();
  int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[65536];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      errno = err;
      return false;
    }
    if (n == 0) break;
    content.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

// ---- XDG folders ----

namespace {

// Tries $HOME, then the user's passwd entry, then "/tmp".
std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

std::string XdgHome(const char* variable, const char* belowHome) {
  const char* value = std::getenv(variable);
  // A relative or empty value is ignored, and the given folder under home is used instead.
  if (value && value[0] == '/') return value;
  return HomeFolder() + belowHome;
}

std::vector<std::string> XdgDirs(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  // An unset or empty variable uses the fallback list; empty and relative entries are skipped, so
  // "a::/b" gives just "/b".
  std::string_view list = value && *value ? value : fallback;
  std::vector<std::string> dirs;
  std::size_t pos = 0;
  // pos may reach list.size(), so the entry after the last colon is read too; the colon position
  // is clamped to the end of the list.
  while (pos <= list.size()) {
    std::size_t colon = std::min(list.find(':', pos), list.size());
    std::string_view dir = list.substr(pos, colon - pos);
    if (!dir.empty() && dir.front() == '/') dirs.emplace_back(dir);
    pos = colon + 1;
  }
  return dirs;
}

}  // namespace

std::string XdgConfigHome() { return XdgHome("XDG_CONFIG_HOME", "/.config"); }
std::string XdgDataHome() { return XdgHome("XDG_DATA_HOME", "/.local/share"); }
std::vector<std::string> XdgConfigDirs() { return XdgDirs("XDG_CONFIG_DIRS", "/etc/xdg"); }
std::vector<std::string> XdgDataDirs() { return XdgDirs("XDG_DATA_DIRS", "/usr/local/share:/usr/share"); }
