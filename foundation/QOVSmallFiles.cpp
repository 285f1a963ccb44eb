#include "foundation/QOVSmallFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "foundation/QOVFiles.h"

namespace {

TQOVSmallRead Kind(const struct stat& st, std::size_t maxSize) {
  if (!S_ISREG(st.st_mode)) return TQOVSmallRead::NotRegular;
  if (static_cast<std::uintmax_t>(st.st_size) > maxSize) return TQOVSmallRead::TooLarge;
  return TQOVSmallRead::Read;
}

TQOVSmallRead FailedWith(int err) {
  errno = err;
  return err == ENOENT ? TQOVSmallRead::Missing : TQOVSmallRead::Failed;
}

}  // namespace

TQOVSmallRead ReadSmallFile(const std::string& fileName, std::size_t maxSize, std::string& content) {
  content.clear();
  // The kind is known before anything is opened: a device is never opened at all.
  struct stat st {};
  if (::stat(fileName.c_str(), &st) != 0) return FailedWith(errno);
  if (TQOVSmallRead kind = Kind(st, maxSize); kind != TQOVSmallRead::Read) return kind;
  // Non-blocking, so that a FIFO put there since the check cannot hold the open;
  // the opened file is checked again.
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return FailedWith(errno);
  TQOVSmallRead result = ::fstat(fd, &st) == 0 ? Kind(st, maxSize) : TQOVSmallRead::Failed;
  int err = errno;
  if (result == TQOVSmallRead::Read) {
    content.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t got = 0;
    // One byte more than the size tells a file that grew meanwhile.
    while (got < content.size()) {
      const ssize_t n = ::read(fd, content.data() + got, content.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        err = errno;
        result = TQOVSmallRead::Failed;
        break;
      }
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
      if (got == content.size() && got <= maxSize) content.resize(std::min(maxSize + 1, 2 * got));
    }
    if (result == TQOVSmallRead::Read && got > maxSize) result = TQOVSmallRead::TooLarge;
    content.resize(result == TQOVSmallRead::Read ? got : 0);
  }
  ::close(fd);
  errno = err;
  return result;
}

std::string WriteTargetOf(const std::string& fileName) {
  std::string name = fileName;
  // The limit of links the system itself follows in one path.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(name.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return {};
    target.resize(static_cast<std::size_t>(n));
    if (target.front() != '/') {
      const std::string dir = ExtractFileDir(name);
      if (!dir.empty()) target = (dir == "/" ? dir : dir + "/") + target;
    }
    name = std::move(target);
  }
  return {};
}
