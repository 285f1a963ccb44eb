#include "foundation/QOVRegistry.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <ctime>
#include <thread>
#include <unordered_map>
#include <vector>

#include "foundation/QOVFiles.h"
#include "foundation/QOVSmallFiles.h"
#include "foundation/QOVStrings.h"

namespace {

// ---- The tree ----

struct TRegValue {
  std::string Name;
  bool IsString = false;
  std::int32_t Int = 0;
  std::string Str;
};

// A key: its values and subkeys in the order they were made, each with an index
// by name (folded to lower case, as names compare), so that a file of thousands
// of keys or values loads and changes in linear time.
class TRegNode {
public:
  TRegNode() = default;
  explicit TRegNode(std::string name) : Name(std::move(name)) {}

  std::string Name;

  const std::vector<TRegValue>& Values() const { return Values_; }
  const std::vector<TRegNode>& Keys() const { return Keys_; }

  TRegNode* FindChild(std::string_view name) {
    auto it = KeyAt_.find(AsciiLower(name));
    return it == KeyAt_.end() ? nullptr : &Keys_[it->second];
  }
  // A new subkey; the caller has made sure there is none of that name.
  TRegNode& AddChild(std::string name) {
    KeyAt_.emplace(AsciiLower(name), Keys_.size());
    return Keys_.emplace_back(std::move(name));
  }
  bool EraseChild(std::string_view name) { return EraseAt(Keys_, KeyAt_, name); }

  TRegValue* FindValue(std::string_view name) {
    auto it = ValueAt_.find(AsciiLower(name));
    return it == ValueAt_.end() ? nullptr : &Values_[it->second];
  }
  // Creates or replaces the value; a replaced one keeps the case of its name.
  void SetValue(TRegValue value) {
    if (TRegValue* old = FindValue(value.Name)) {
      value.Name = std::move(old->Name);
      *old = std::move(value);
      return;
    }
    ValueAt_.emplace(AsciiLower(value.Name), Values_.size());
    Values_.push_back(std::move(value));
  }
  bool EraseValue(std::string_view name) { return EraseAt(Values_, ValueAt_, name); }

  // Takes the values and subkeys of another key in place of its own.
  void TakeContent(TRegNode&& other) {
    Values_ = std::move(other.Values_);
    Keys_ = std::move(other.Keys_);
    ValueAt_ = std::move(other.ValueAt_);
    KeyAt_ = std::move(other.KeyAt_);
  }

private:
  template <class T>
  static bool EraseAt(std::vector<T>& items, std::unordered_map<std::string, std::size_t>& at, std::string_view name) {
    auto it = at.find(AsciiLower(name));
    if (it == at.end()) return false;
    const std::size_t gone = it->second;
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(gone));
    at.erase(it);
    for (auto& [folded, index] : at)
      if (index > gone) --index;
    return true;
  }

  std::vector<TRegValue> Values_;
  std::vector<TRegNode> Keys_;
  std::unordered_map<std::string, std::size_t> ValueAt_;
  std::unordered_map<std::string, std::size_t> KeyAt_;
};

using TPath = std::vector<std::string>;

// The registry's own limit of nesting; also keeps the recursive walks shallow.
constexpr std::size_t kMaxDepth = 512;
// A settings file is a few kilobytes; anything this large is not one of ours.
constexpr std::size_t kMaxFileSize = 16u << 20;
constexpr std::string_view kHeader = "Tabulix settings 1";
constexpr std::string_view kTrailer = "end";

// Empty names between backslashes are skipped, so "A\B\" and "A\\B" are "A\B".
bool SplitPath(std::string_view path, TPath& out) {
  out.clear();
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t sep = path.find('\\', pos);
    if (sep == std::string_view::npos) sep = path.size();
    if (sep > pos) out.emplace_back(path.substr(pos, sep - pos));
    pos = sep + 1;
  }
  return out.size() <= kMaxDepth;
}

TRegNode* Find(TRegNode& root, const TPath& path) {
  TRegNode* node = &root;
  for (const std::string& name : path)
    if (!(node = node->FindChild(name))) return nullptr;
  return node;
}

TRegNode& FindOrCreate(TRegNode& root, const TPath& path) {
  TRegNode* node = &root;
  for (const std::string& name : path) {
    TRegNode* child = node->FindChild(name);
    node = child ? child : &node->AddChild(name);
  }
  return *node;
}

// True when inner is outer or lies below it.
bool PathWithin(const TPath& inner, const TPath& outer) {
  if (inner.size() < outer.size()) return false;
  for (std::size_t i = 0; i < outer.size(); ++i)
    if (!SameTextAscii(inner[i], outer[i])) return false;
  return true;
}

// ---- The file ----
// Tabulix settings 1
// [Software\Maker\Product\Views]
// "Statusbar"=dword:1
// "Version"=sz:"1.0"
// end
// Key names escape control bytes and '%' as %HH; names and strings are quoted
// with \\, \" and \xHH. The trailer shows that the file is complete.

constexpr char kHex[] = "0123456789ABCDEF";

bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::string EscapeKeyName(std::string_view name) {
  std::string r;
  for (unsigned char c : name) {
    if (IsControl(c) || c == '%') {
      r += '%';
      r += kHex[c >> 4];
      r += kHex[c & 15];
    } else {
      r += static_cast<char>(c);
    }
  }
  return r;
}

std::string Quote(std::string_view s) {
  std::string r = "\"";
  for (unsigned char c : s) {
    if (c == '\\' || c == '"') {
      r += '\\';
      r += static_cast<char>(c);
    } else if (IsControl(c)) {
      r += "\\x";
      r += kHex[c >> 4];
      r += kHex[c & 15];
    } else {
      r += static_cast<char>(c);
    }
  }
  return r + '"';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool HexByte(std::string_view s, std::size_t at, std::string& out) {
  if (at + 2 > s.size()) return false;
  int hi = HexDigit(s[at]), lo = HexDigit(s[at + 1]);
  if (hi < 0 || lo < 0) return false;
  out += static_cast<char>(hi * 16 + lo);
  return true;
}

bool UnescapeKeyName(std::string_view s, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
    } else if (!HexByte(s, i + 1, out)) {
      return false;
    } else {
      i += 2;
    }
  }
  return !out.empty();
}

// Reads a quoted string at line[pos]; pos moves past the closing quote.
bool Unquote(std::string_view line, std::size_t& pos, std::string& out) {
  out.clear();
  if (pos >= line.size() || line[pos] != '"') return false;
  for (++pos; pos < line.size(); ++pos) {
    char c = line[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++pos >= line.size()) return false;
    if (line[pos] == '\\' || line[pos] == '"') {
      out += line[pos];
    } else if (line[pos] == 'x' && HexByte(line, pos + 1, out)) {
      pos += 2;
    } else {
      return false;
    }
  }
  return false;
}

void SerializeNode(const TRegNode& node, std::string& path, bool isRoot, std::string& out) {
  if (!isRoot || !node.Values().empty()) out += "[" + path + "]\n";
  for (const TRegValue& v : node.Values()) {
    out += Quote(v.Name);
    out += v.IsString ? "=sz:" + Quote(v.Str) : "=dword:" + std::to_string(v.Int);
    out += '\n';
  }
  for (const TRegNode& child : node.Keys()) {
    const std::size_t keep = path.size();
    if (!isRoot) path += '\\';
    path += EscapeKeyName(child.Name);
    SerializeNode(child, path, false, out);
    path.resize(keep);
  }
}

std::string Serialize(const TRegNode& root) {
  std::string out(kHeader);
  out += '\n';
  std::string path;
  SerializeNode(root, path, true, out);
  out += kTrailer;
  out += '\n';
  return out;
}

bool ParseValue(std::string_view line, TRegNode& key) {
  TRegValue v;
  std::size_t pos = 0;
  if (!Unquote(line, pos, v.Name)) return false;
  std::string_view rest = line.substr(pos);
  if (rest.substr(0, 4) == "=sz:") {
    pos += 4;
    v.IsString = true;
    if (!Unquote(line, pos, v.Str) || pos != line.size()) return false;
  } else if (rest.substr(0, 7) == "=dword:") {
    std::string_view num = rest.substr(7);
    auto [end, ec] = std::from_chars(num.data(), num.data() + num.size(), v.Int);
    if (ec != std::errc() || end != num.data() + num.size() || num.empty()) return false;
  } else {
    return false;
  }
  key.SetValue(std::move(v));
  return true;
}

bool Parse(std::string_view text, TRegNode& root) {
  root = TRegNode{};
  TRegNode* current = nullptr;
  bool header = false, ended = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t eol = text.find('\n', pos);
    if (eol == std::string_view::npos) return false;  // every line, the trailer too, ends in a newline
    std::string_view line = text.substr(pos, eol - pos);
    pos = eol + 1;
    if (ended) return false;
    if (!header) {
      if (line != kHeader) return false;
      header = true;
    } else if (line.empty() || line.front() == '#') {
      continue;
    } else if (line == kTrailer) {
      ended = true;
    } else if (line.front() == '[') {
      if (line.back() != ']') return false;
      std::string_view inner = line.substr(1, line.size() - 2);
      TPath path;
      if (!inner.empty()) {
        std::size_t p = 0;
        while (true) {
          std::size_t sep = inner.find('\\', p);
          std::string name;
          if (!UnescapeKeyName(inner.substr(p, sep == std::string_view::npos ? sep : sep - p), name))
            return false;
          path.push_back(std::move(name));
          if (path.size() > kMaxDepth) return false;
          if (sep == std::string_view::npos) break;
          p = sep + 1;
        }
      }
      current = &FindOrCreate(root, path);
    } else if (line.front() == '"') {
      if (!current || !ParseValue(line, *current)) return false;
    } else {
      return false;
    }
  }
  return ended;
}

// ---- Where the file is ----

std::string gDamagedFile;

// Another store holds the lock for one read or one write, milliseconds; a lock
// held longer belongs to a process that hangs or has been stopped.
constexpr std::chrono::milliseconds kLockWait{3000};

// Holds an exclusive lock on "<file>.lock" while it lives, waiting for it no longer
// than the time given. Without a lock file (a read-only folder) or where the file
// system knows no locks it holds nothing, and goes on: writes there fail anyway.
class TFileLock {
public:
  TFileLock(const std::string& fileName, std::chrono::milliseconds wait) {
    fd_ = ::open((fileName + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) return;
      if (std::chrono::steady_clock::now() >= deadline) {
        TimedOut_ = true;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~TFileLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

  // Another process kept the lock for all the time given.
  bool TimedOut() const { return TimedOut_; }

private:
  int fd_ = -1;
  bool TimedOut_ = false;
};

enum class TLoad { Ok, Unavailable };

// Renames a damaged file to "<file>.damaged-<date>-<time>[-n]"; false when it stays.
bool SetAside(const std::string& fileName) {
  std::time_t now = std::time(nullptr);
  std::tm tm {};
  ::localtime_r(&now, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  const std::string base = fileName + ".damaged-" + stamp;
  for (int n = 0; n < 1000; ++n) {
    std::string name = n == 0 ? base : base + "-" + std::to_string(n);
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0) continue;
    if (::rename(fileName.c_str(), name.c_str()) != 0) return false;
    gDamagedFile = name;
    return true;
  }
  return false;
}

// Reads the file into root; call with the lock held. A missing file is an empty
// tree. A damaged file, one too large to be ours, one that may not be read, or a
// folder, FIFO or device in its place is put aside and gives an empty tree; a file
// that cannot be read for a passing reason (no file handles left, an I/O error)
// gives Unavailable, so that nobody writes over it. The size and kind are checked
// before anything is read, and nothing here waits for a FIFO or a device.
TLoad LoadFile(const std::string& fileName, TRegNode& root) {
  root = TRegNode{};
  std::string text;
  // A damaged regular file behind a link is put aside beside itself, so the link
  // stays for the new file; anything else goes by the name itself.
  std::string aside = fileName;
  switch (ReadSmallFile(fileName, kMaxFileSize, text)) {
    case TQOVSmallRead::Missing:
      return TLoad::Ok;
    case TQOVSmallRead::Read:
      if (Parse(text, root)) return TLoad::Ok;
      aside = WriteTargetOf(fileName);
      break;
    case TQOVSmallRead::TooLarge:
      aside = WriteTargetOf(fileName);
      break;
    case TQOVSmallRead::NotRegular:
      break;
    case TQOVSmallRead::Failed:
      if (errno != EACCES) return TLoad::Unavailable;
      aside = WriteTargetOf(fileName);
      break;
  }
  root = TRegNode{};
  return !aside.empty() && SetAside(aside) ? TLoad::Ok : TLoad::Unavailable;
}

void RemoveStaleTempFiles(const std::string& fileName) {
  const std::string dir = ExtractFileDir(fileName);
  std::string prefix = ".";
  prefix.append(fileName, fileName.rfind('/') + 1).append(".tmp-");
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    if (std::string_view(e->d_name).substr(0, prefix.size()) == prefix)
      ::unlink((dir.empty() ? std::string() : dir + "/").append(e->d_name).c_str());
  }
  ::closedir(d);
}

}  // namespace

// ---- The accessor: the loaded tree and the current key ----

class TQOVRegistry::TAccessor {
public:
  explicit TAccessor(std::string fileName) : FileName(std::move(fileName)) {}

  // Re-reads the file so that every pass sees what other passes wrote. A pass that
  // met a lock held too long waits no more: it keeps what it has read.
  void Refresh() {
    if (!DirectoryExists(ExtractFileDir(FileName))) {
      Tree = TRegNode{};
      return;
    }
    if (Access == TQOVSettingsAccess::Locked) return;
    TFileLock lock(FileName, kLockWait);
    if (lock.TimedOut()) {
      Access = TQOVSettingsAccess::Locked;
      return;
    }
    TRegNode fresh;
    if (LoadFile(FileName, fresh) != TLoad::Ok && Access == TQOVSettingsAccess::Readable)
      Access = TQOVSettingsAccess::Unreadable;
    Tree = std::move(fresh);
  }

  // Applies a change to the newest tree on disk and writes it back when change
  // reports that it changed something; raises when it cannot. A file that is a
  // symbolic link is written through it.
  template <class F>
  void Change(F&& change) {
    const std::string dir = ExtractFileDir(FileName);
    if (!dir.empty() && !ForceDirectories(dir, 0700)) RaiseErrnoError(errno);
    if (Access == TQOVSettingsAccess::Locked) RaiseIOError(32);
    TFileLock lock(FileName, kLockWait);
    if (lock.TimedOut()) {
      Access = TQOVSettingsAccess::Locked;
      RaiseIOError(32);
    }
    TRegNode next;
    if (LoadFile(FileName, next) != TLoad::Ok) {
      if (Access == TQOVSettingsAccess::Readable) Access = TQOVSettingsAccess::Unreadable;
      RaiseIOError(100);
    }
    bool changed = false;
    try {
      changed = change(next);
    } catch (...) {
      Tree = std::move(next);
      throw;
    }
    if (changed) {
      const std::string target = WriteTargetOf(FileName);
      if (target.empty()) RaiseErrnoError(ELOOP);
      RemoveStaleTempFiles(target);  // left by a crash; no writer runs while we hold the lock
      WriteFileAtomically(target, Serialize(next), 0600);
    }
    Tree = std::move(next);
  }

  const std::string FileName;
  TRegNode Tree;
  bool KeyOpen = false;
  TPath Current;
  TQOVSettingsAccess Access = TQOVSettingsAccess::Readable;
};

TQOVRegistry::TQOVRegistry() : TQOVRegistry(SettingsFileName()) {}
TQOVRegistry::TQOVRegistry(std::string fileName) : FileName_(std::move(fileName)) {}
TQOVRegistry::~TQOVRegistry() = default;

TQOVRegistry::TAccessor& TQOVRegistry::Accessor() {
  if (!Accessor_) {
    Accessor_ = std::make_unique<TAccessor>(FileName_);
    Accessor_->Refresh();
  }
  return *Accessor_;
}

TQOVSettingsAccess TQOVRegistry::Access() const {
  return Accessor_ ? Accessor_->Access : TQOVSettingsAccess::Readable;
}

void TQOVRegistry::CloseKey() {
  if (Accessor_) Accessor_->KeyOpen = false;
}

bool TQOVRegistry::OpenKey(std::string_view basePath, std::string_view subPath, bool canCreate) {
  try {
    TAccessor& a = Accessor();
    TPath path;
    if (!SplitPath(std::string(basePath) + std::string(subPath), path)) return false;
    a.Refresh();
    if (!Find(a.Tree, path)) {
      if (!canCreate) return false;
      a.Change([&](TRegNode& tree) {
        bool missing = !Find(tree, path);
        FindOrCreate(tree, path);
        return missing;
      });
    }
    a.Current = std::move(path);
    a.KeyOpen = true;
    return true;
  } catch (...) {
    return false;
  }
}

bool TQOVRegistry::KeyExists(std::string_view path) {
  try {
    TAccessor& a = Accessor();
    TPath p;
    if (!SplitPath(path, p)) return false;
    a.Refresh();
    return Find(a.Tree, p) != nullptr;
  } catch (...) {
    return false;
  }
}

bool TQOVRegistry::KeyIsEmpty(std::string_view path) {
  try {
    TAccessor& a = Accessor();
    TPath p;
    if (!SplitPath(path, p)) return true;
    a.Refresh();
    const TRegNode* node = Find(a.Tree, p);
    return !node || (node->Values().empty() && node->Keys().empty());
  } catch (...) {
    return true;
  }
}

void TQOVRegistry::MoveKey(std::string_view oldPath, std::string_view newPath, bool deleteOld) {
  try {
    TPath from, to;
    if (!SplitPath(oldPath, from) || !SplitPath(newPath, to)) return;
    // A target inside the source would copy into itself and, with deleteOld, vanish with it.
    if (PathWithin(to, from)) return;
    Accessor().Change([&](TRegNode& tree) {
      const TRegNode* source = Find(tree, from);
      if (!source || Find(tree, to)) return false;
      TRegNode copy = *source;
      TRegNode& target = FindOrCreate(tree, to);
      target.TakeContent(std::move(copy));
      if (deleteOld) {
        TPath parentPath(from.begin(), from.end() - 1);
        TRegNode* parent = Find(tree, parentPath);
        parent->EraseChild(from.back());
      }
      return true;
    });
  } catch (...) {
    // The legacy move is best effort: the settings simply stay where they are.
  }
}

void TQOVRegistry::DeleteKeyTree(std::string_view path) {
  try {
    TPath p;
    if (!SplitPath(path, p) || p.empty()) return;  // the root itself is never deleted
    Accessor().Change([&](TRegNode& tree) {
      TRegNode* parent = Find(tree, TPath(p.begin(), p.end() - 1));
      if (!parent) return false;
      return parent->EraseChild(p.back());
    });
  } catch (...) {
  }
}

bool TQOVRegistry::DeleteValue(std::string_view name) {
  try {
    TAccessor& a = Accessor();
    if (!a.KeyOpen) return false;
    bool deleted = false;
    a.Change([&](TRegNode& tree) {
      TRegNode* node = Find(tree, a.Current);
      if (!node) return false;
      deleted = node->EraseValue(name);
      return deleted;
    });
    return deleted;
  } catch (...) {
    return false;
  }
}

namespace {

// The value of the current key, or null when there is none.
const TRegValue* CurrentValue(TRegNode& tree, bool keyOpen, const TPath& current, std::string_view name) {
  if (!keyOpen) return nullptr;
  TRegNode* node = Find(tree, current);
  return node ? node->FindValue(name) : nullptr;
}

}  // namespace

std::int32_t TQOVRegistry::ReadInteger(std::string_view name, std::int32_t defaultValue) {
  try {
    TAccessor& a = Accessor();
    const TRegValue* v = CurrentValue(a.Tree, a.KeyOpen, a.Current, name);
    return v && !v->IsString ? v->Int : defaultValue;
  } catch (...) {
    return defaultValue;
  }
}

bool TQOVRegistry::ReadBool(std::string_view name, bool defaultValue) {
  return ReadInteger(name, defaultValue ? 1 : 0) != 0;
}

std::string TQOVRegistry::ReadString(std::string_view name, std::string_view defaultValue) {
  try {
    TAccessor& a = Accessor();
    const TRegValue* v = CurrentValue(a.Tree, a.KeyOpen, a.Current, name);
    return v && v->IsString ? v->Str : std::string(defaultValue);
  } catch (...) {
    return std::string(defaultValue);
  }
}

namespace {

template <class TStore>
void WriteValue(TStore& a, TRegValue value) {
  const std::string name = value.Name;
  const auto failed = [&name] {
    return ERegistryException("<PLK>Nie udało się zapisać wartości '%s'<ENU>Failed to set data for '%s'", {name});
  };
  if (!a.KeyOpen) throw failed();
  try {
    a.Change([&](TRegNode& tree) {
      TRegNode* node = Find(tree, a.Current);
      if (!node) throw failed();
      const TRegValue* old = node->FindValue(value.Name);
      if (old && old->IsString == value.IsString && old->Int == value.Int && old->Str == value.Str) return false;
      node->SetValue(std::move(value));
      return true;
    });
  } catch (const ERegistryException&) {
    throw;
  } catch (const std::exception&) {
    // The store's own failure (a full disk, a lock) reaches the caller as the failed value.
    throw failed();
  }
}

}  // namespace

void TQOVRegistry::WriteInteger(std::string_view name, std::int32_t value) {
  WriteValue(Accessor(), TRegValue{std::string(name), false, value, {}});
}

void TQOVRegistry::WriteBool(std::string_view name, bool value) { WriteInteger(name, value ? 1 : 0); }

void TQOVRegistry::WriteString(std::string_view name, std::string_view value) {
  WriteValue(Accessor(), TRegValue{std::string(name), true, 0, std::string(value)});
}

std::shared_ptr<IQOVRegistry> CreateRegistry() { return std::make_shared<TQOVRegistry>(); }

std::string SettingsFileName() { return XdgConfigHome() + "/tabulix/settings.conf"; }

std::string DamagedSettingsFile() { return gDamagedFile; }
