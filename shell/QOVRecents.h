#pragma once
// Recently opened files: the ordered list (most recent first, at most 26), its
// menus with letters, the two removal commands and its place in the settings.

#include <QAction>
#include <QMenu>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/QOVClasses.h"

class IQOVRegistry;
class TQOVRecents_List;

class TQOVRecents_File : public TObject {
public:
  explicit TQOVRecents_File(std::string fileName);
  ~TQOVRecents_File() override;

  bool Opened = false;
  std::unique_ptr<TQOVRecents_List> SubList;
  std::string FileName;
};

class TQOVRecents_List : public TQOVTypedList<TQOVRecents_File> {
public:
  TQOVRecents_List() : TQOVTypedList<TQOVRecents_File>(true) {}

  TQOVRecents_File* Entry(std::size_t index) const { return Items(index); }
  // The first entry naming the same file; -1 when there is none.
  int IndexOfName(const std::string& name) const;
  // Entries whose file is gone leave the list (deeper levels are cleaned too).
  virtual void RemoveObsoleteEntries();

  void Insert(std::size_t index, TQOVRecents_File* entry);
  void Move(std::size_t from, std::size_t to);
};

// Two names of one file. Names equal exactly, or differ only in letter case and
// lead to the same existing file (a case-insensitive file system); on the usual
// case-sensitive one, Data.sav and data.sav are two files.
bool SameRecentFile(const std::string& a, const std::string& b);

class TQOVRecents_Handler {
public:
  using TClick = std::function<void(QAction*)>;

  // One level of 26 entries lettered from "A".
  TQOVRecents_Handler();
  TQOVRecents_Handler(int levels, std::vector<int> maxima, std::string letters);
  virtual ~TQOVRecents_Handler();
  TQOVRecents_Handler(const TQOVRecents_Handler&) = delete;
  TQOVRecents_Handler& operator=(const TQOVRecents_Handler&) = delete;

  std::function<void(TQOVRecents_Handler*)> OnChange;
  int Levels = 1;
  std::vector<int> Maxima;
  std::string Letters;
  std::vector<TQOVRecents_File*> Current;
  TQOVRecents_List Files;

  virtual TQOVRecents_List* AddFile(int level, const std::string& name);
  virtual void Clear();
  virtual std::string DisplayName(const TQOVRecents_File& entry) const;
  virtual std::string HintFor(const TQOVRecents_File& entry) const;
  virtual int ImageIndexFor(const TQOVRecents_File& entry) const;
  virtual void AfterLevelItems(QMenu* menu);
  virtual void FileClosed(int level, const std::string& name);
  virtual void FileOpened(int level, const std::string& name);
  // Rebuilds the menu: the level's entries not open now, lettered, then the
  // removal commands (or the disabled "[no files]" item).
  virtual void BuildMenu(QMenu* menu, int level, const TClick& click);
  virtual void ClearLevel(int level);
  virtual void RemoveObsolete(int level);
  virtual void Load(IQOVRegistry& registry, const std::string& baseKey);
  virtual void Save(IQOVRegistry& registry, const std::string& baseKey);

  void DoChange();
  void RemoveAllClick(QAction* item);
  void RemoveObsoleteClick(QAction* item);

  // The list of a level, null when the level above has no current entry.
  TQOVRecents_List* ListOfLevel(int level) const;
  // The file name a menu item of an entry stands for; empty for other items.
  static std::string EntryFileName(const QAction* item);

protected:
  int AddLevelItems(QMenu* menu, int level, const TClick& click);

private:
  void LoadList(IQOVRegistry& registry, const std::string& baseKey, const std::string& key, int level,
                TQOVRecents_List& list);
  void SaveList(IQOVRegistry& registry, const std::string& baseKey, const std::string& key, int level,
                const TQOVRecents_List& list);
  void ForgetMissingCurrent();
};
