#pragma once
// The settings store: a per-user tree of keys holding typed values (32-bit
// integers, strings), laid out like the Windows registry under HKEY_CURRENT_USER.
//
// On this system the tree lives in one file, $XDG_CONFIG_HOME/tabulix/settings.conf
// (~/.config when XDG_CONFIG_HOME is unset), readable by its user only. Every change
// re-reads the file under a lock, applies the change and replaces the file
// atomically (through a symbolic link to its target), so a crash or a second
// process never leaves a broken or half-merged file. A file that cannot be read
// or parsed, is larger than any of ours (16 MB) or is no regular file at all (a
// FIFO, a device) is renamed aside (settings.conf.damaged-<time>) and the defaults
// are used; its size and kind are checked before it is read. A lock that another
// process holds for more than a few seconds is not waited for: the store then
// reads defaults and refuses to write (Access()).
//
// Use: open one group key, read or write its values, close it in every case:
//   auto reg = CreateRegistry();
//   if (reg->OpenKey(mainKey, "Views", true)) {
//     TQOVKeyCloser closer(*reg);
//     reg->WriteBool("Statusbar", true);
//   }
// Paths use '\' between key names and start below HKEY_CURRENT_USER; key and value
// names are compared ignoring ASCII letter case and keep the case they were created with.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "foundation/QOVKernel.h"

// Whether a store could read the settings file. When it could not, its reads gave
// their defaults although the file may hold the user's settings, and its writes fail.
enum class TQOVSettingsAccess {
  Readable,    // read, or there is no file yet
  Locked,      // another process held the file's lock for longer than a store waits
  Unreadable,  // an error of the system (an I/O error, no file handles left), or a
               // damaged file that could not be put aside
};

class IQOVRegistry {
public:
  virtual ~IQOVRegistry() = default;

  // Closes the current key, if any.
  virtual void CloseKey() = 0;
  // Deletes a value of the current key; true when it was there and is gone.
  virtual bool DeleteValue(std::string_view name) = 0;
  // True when the key exists.
  virtual bool KeyExists(std::string_view path) = 0;
  // True when the key has neither values nor subkeys, or does not exist.
  virtual bool KeyIsEmpty(std::string_view path) = 0;
  // Copies the old key with all below it to the new path, only when the old key
  // exists and the new one does not; then deletes the old key when deleteOld.
  virtual void MoveKey(std::string_view oldPath, std::string_view newPath, bool deleteOld) = 0;
  // Makes basePath + subPath (plain concatenation) the current key, creating the
  // missing keys when canCreate; false when it does not exist or cannot be created.
  virtual bool OpenKey(std::string_view basePath, std::string_view subPath, bool canCreate) = 0;
  // Reads never raise: a missing value, a value of another type or no open key
  // gives the default. Booleans are integers, true when non-zero.
  virtual bool ReadBool(std::string_view name, bool defaultValue) = 0;
  virtual std::int32_t ReadInteger(std::string_view name, std::int32_t defaultValue) = 0;
  virtual std::string ReadString(std::string_view name, std::string_view defaultValue) = 0;
  // Deletes the key with everything below it; nothing happens when it is missing.
  virtual void DeleteKeyTree(std::string_view path) = 0;
  // Writes create or replace a value of the current key and raise
  // ERegistryException ("Failed to set data for '<name>'") when they fail.
  virtual void WriteBool(std::string_view name, bool value) = 0;
  virtual void WriteInteger(std::string_view name, std::int32_t value) = 0;
  virtual void WriteString(std::string_view name, std::string_view value) = 0;
  // Whether the store could read the file in all it has done so far.
  virtual TQOVSettingsAccess Access() const { return TQOVSettingsAccess::Readable; }
};

class ERegistryException : public EQOVException {
public:
  using EQOVException::EQOVException;
};

class TQOVRegistry : public IQOVRegistry {
public:
  // The user's settings file (SettingsFileName()).
  TQOVRegistry();
  // Another file, for tools and tests.
  explicit TQOVRegistry(std::string fileName);
  ~TQOVRegistry() override;
  TQOVRegistry(const TQOVRegistry&) = delete;
  TQOVRegistry& operator=(const TQOVRegistry&) = delete;

  void CloseKey() override;
  bool DeleteValue(std::string_view name) override;
  bool KeyExists(std::string_view path) override;
  bool KeyIsEmpty(std::string_view path) override;
  void MoveKey(std::string_view oldPath, std::string_view newPath, bool deleteOld) override;
  bool OpenKey(std::string_view basePath, std::string_view subPath, bool canCreate) override;
  bool ReadBool(std::string_view name, bool defaultValue) override;
  std::int32_t ReadInteger(std::string_view name, std::int32_t defaultValue) override;
  std::string ReadString(std::string_view name, std::string_view defaultValue) override;
  void DeleteKeyTree(std::string_view path) override;
  void WriteBool(std::string_view name, bool value) override;
  void WriteInteger(std::string_view name, std::int32_t value) override;
  void WriteString(std::string_view name, std::string_view value) override;
  TQOVSettingsAccess Access() const override;

private:
  class TAccessor;
  TAccessor& Accessor();  // made on first use
  std::string FileName_;
  std::unique_ptr<TAccessor> Accessor_;
};

// A fresh store over the user's settings file, for one load or save pass.
std::shared_ptr<IQOVRegistry> CreateRegistry();

// $XDG_CONFIG_HOME/tabulix/settings.conf, or ~/.config/tabulix/settings.conf.
std::string SettingsFileName();

// Where the last damaged settings file of this process was put aside; empty when
// none was met. Lets the program tell the user that the settings were reset.
std::string DamagedSettingsFile();

// Closes the store's current key when it goes out of scope.
class TQOVKeyCloser {
public:
  explicit TQOVKeyCloser(IQOVRegistry& registry) : Registry_(registry) {}
  ~TQOVKeyCloser() { Registry_.CloseKey(); }
  TQOVKeyCloser(const TQOVKeyCloser&) = delete;
  TQOVKeyCloser& operator=(const TQOVKeyCloser&) = delete;

private:
  IQOVRegistry& Registry_;
};
