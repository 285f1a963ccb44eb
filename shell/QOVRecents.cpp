/*
 * Keeps recent-file lists as a tree: each entry has a sub-list for the next level, and the handler
 * keeps one current entry per level, whose sub-list is the list of the level below. FileOpened and
 * FileClosed move a file to the top of its level's list and mark whether it is open. BuildMenu
 * lists the entries that are not open, with letter accelerators, and adds commands to remove
 * obsolete or all entries. Most changes end in DoChange. Load and Save map the tree to registry
 * keys: a Count and File0, File1 and so on under each key, with the sub-lists under Files0, Files1
 * and so on below it.
 */
#include "shell/QOVRecents.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <filesystem>

#include "foundation/QOVFiles.h"
#include "foundation/QOVRegistry.h"
#include "foundation/QOVStrings.h"
#include "shell/QOVForm.h"

namespace {

// Menu items carry the entry's file name or, for commands, the menu's level in these properties.
const char* const kEntryProperty = "recentFile";
const char* const kLevelProperty = "recentLevel";

}  // namespace

// ---- TQOVRecents_File ----

TQOVRecents_File::TQOVRecents_File(std::string fileName)
    : SubList(std::make_unique<TQOVRecents_List>()), FileName(std::move(fileName)) {}

TQOVRecents_File::~TQOVRecents_File() = default;

// ---- TQOVRecents_List ----

bool SameRecentFile(const std::string& a, const std::string& b) {
  // Names that differ beyond case never count as the same file. Names that differ only in case
  // count as the same only when the file system reports one file, so a missing file or any error
  // gives false.
  if (a == b) return true;
  if (QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) != 0) return false;
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

int TQOVRecents_List::IndexOfName(const std::string& name) const {
  for (std::size_t i = 0; i < Count(); ++i)
    if (SameRecentFile(Entry(i)->FileName, name)) return static_cast<int>(i);
  return -1;
}

void TQOVRecents_List::RemoveObsoleteEntries() {
  // Runs backwards so that deleting an entry does not shift the entries still to visit; sub-lists
  // are checked only under entries that still exist.
  for (std::size_t i = Count(); i-- > 0;) {
    TQOVRecents_File* entry = Entry(i);
    if (!FileExists(entry->FileName)) Delete(i);
    else if (entry->SubList->Count() > 0) entry->SubList->RemoveObsoleteEntries();
  }
}

void TQOVRecents_List::Insert(std::size_t index, TQOVRecents_File* entry) {
  // An index past the end appends the entry.
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min(index, items_.size())), entry);
}

void TQOVRecents_List::Move(std::size_t from, std::size_t to) {
  // Out-of-range indices and a move to the same place do nothing.
  if (from >= items_.size() || to >= items_.size() || from == to) return;
  TObject* item = items_[from];
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(from));
  items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(to), item);
}

// ---- TQOVRecents_Handler ----

TQOVRecents_Handler::TQOVRecents_Handler() : TQOVRecents_Handler(1, {26}, "A") {}

TQOVRecents_Handler::TQOVRecents_Handler(int levels, std::vector<int> maxima, std::string letters)
    : Levels(levels), Maxima(std::move(maxima)), Letters(std::move(letters)) {
  // Missing maxima default to 26 and missing letters to 'A'; a negative level count gives empty
  // vectors. The default handler has one level of up to 26 files lettered from A.
  Maxima.resize(static_cast<std::size_t>(std::max(Levels, 0)), 26);
  Letters.resize(static_cast<std::size_t>(std::max(Levels, 0)), 'A');
  Current.assign(static_cast<std::size_t>(std::max(Levels, 0)), nullptr);
}

TQOVRecents_Handler::~TQOVRecents_Handler() = default;

void TQOVRecents_Handler::DoChange() {
  if (OnChange) OnChange(this);
}

TQOVRecents_List* TQOVRecents_Handler::ListOfLevel(int level) const {
  if (level < 0 || level >= Levels) return nullptr;
  if (level == 0) return const_cast<TQOVRecents_List*>(&Files);
  // A level above 0 uses the sub-list of the current entry one level up; with no current entry,
  // that level has no list and calls for it do nothing.
  TQOVRecents_File* above = Current[static_cast<std::size_t>(level - 1)];
  return above ? above->SubList.get() : nullptr;
}

TQOVRecents_List* TQOVRecents_Handler::AddFile(int level, const std::string& name) {
  if (name.empty()) return nullptr;
  // Names are stored absolute and cleaned, so the same file reached through different relative
  // paths gives one entry.
  std::string full = QDir::cleanPath(QFileInfo(QString::fromStdString(name)).absoluteFilePath()).toStdString();
  if (full.empty()) full = name;
  TQOVRecents_List* list = ListOfLevel(level);
  if (!list) return nullptr;
  const int index = list->IndexOfName(full);
  if (index >= 0) {
    // A known file takes the new spelling of its name and moves to the top, keeping its sub-list.
    list->Entry(static_cast<std::size_t>(index))->FileName = full;
    list->Move(static_cast<std::size_t>(index), 0);
  } else {
    list->Insert(0, new TQOVRecents_File(full));
    const auto maximum = static_cast<std::size_t>(Maxima[static_cast<std::size_t>(level)]);
    while (list->Count() > 0 && list->Count() > maximum) list->Delete(list->Count() - 1);
    // A trimmed entry may have been current, so the current entries are checked again.
    ForgetMissingCurrent();
  }
  return list;
}

void TQOVRecents_Handler::ForgetMissingCurrent() {
  // Ascending order matters: clearing one level's current entry leaves the level below with no
  // list, so its current entry is cleared too.
  for (int level = 0; level < Levels; ++level) {
    TQOVRecents_File*& current = Current[static_cast<std::size_t>(level)];
    if (!current) continue;
    TQOVRecents_List* list = ListOfLevel(level);
    bool found = false;
    // Compared by pointer, not by name.
    for (std::size_t i = 0; list && i < list->Count(); ++i) found = found || list->Entry(i) == current;
    if (!found) current = nullptr;
  }
}

void TQOVRecents_Handler::Clear() {
  Files.Clear();
  // All lists hang from Files, so no current entry survives.
  std::fill(Current.begin(), Current.end(), nullptr);
  DoChange();
}

std::string TQOVRecents_Handler::DisplayName(const TQOVRecents_File& entry) const {
  // Shown relative to the working directory.
  return RelativeToCurrentDir(entry.FileName);
}

std::string TQOVRecents_Handler::HintFor(const TQOVRecents_File& entry) const {
  return FillMarkers(ResolveText("<PLK>Otwiera plik %s<ENU>Opens file %s"), {entry.FileName});
}

int TQOVRecents_Handler::ImageIndexFor(const TQOVRecents_File&) const { return -1; }

void TQOVRecents_Handler::AfterLevelItems(QMenu*) {}

void TQOVRecents_Handler::FileClosed(int level, const std::string& name) {
  TQOVRecents_List* list = AddFile(level, name);
  // A closed file moves to the top and, no longer open, shows in the menu again.
  if (list && list->Count() > 0) list->Entry(0)->Opened = false;
  DoChange();
}

void TQOVRecents_Handler::FileOpened(int level, const std::string& name) {
  TQOVRecents_List* list = AddFile(level, name);
  if (list && list->Count() > 0) {
    TQOVRecents_File* entry = list->Entry(0);
    entry->Opened = true;
    // The opened entry becomes current, so its sub-list is the next level's list; all of its
    // sub-entries are marked closed.
    Current[static_cast<std::size_t>(level)] = entry;
    for (std::size_t i = 0; i < entry->SubList->Count(); ++i) entry->SubList->Entry(i)->Opened = false;
  }
  DoChange();
}

int TQOVRecents_Handler::AddLevelItems(QMenu* menu, int level, const TClick& click) {
  TQOVRecents_List* list = ListOfLevel(level);
  if (!list) return 0;
  int k = 0;
  const char letter = Letters[static_cast<std::size_t>(level)];
  for (std::size_t i = 0; i < list->Count(); ++i) {
    const TQOVRecents_File& entry = *list->Entry(i);
    // Open files are left out of the menu; k counts only the items shown.
    if (entry.Opened) continue;
    ++k;
    const std::string caption =
        std::string("&") + static_cast<char>(letter + k - 1) + "    " + DoubleChar(DisplayName(entry), '&');
    auto* item = new QAction(QString::fromStdString(caption), menu);
    const QString hint = QString::fromStdString(HintFor(entry));
    item->setToolTip(hint);
    item->setStatusTip(hint);
    item->setProperty(kEntryProperty, QString::fromStdString(entry.FileName));
    // Entries whose file no longer exists are shown disabled.
    item->setEnabled(FileExists(entry.FileName));
    // The click is copied into the slot; an empty click does nothing.
    QObject::connect(item, &QAction::triggered, menu, [click, item] {
      if (click) click(item);
    });
    menu->addAction(item);
  }
  AfterLevelItems(menu);
  // The separator parts the file items from the commands below.
  if (k > 0) menu->addSeparator();
  return k;
}

void TQOVRecents_Handler::BuildMenu(QMenu* menu, int level, const TClick& click) {
  if (!menu) return;
  // Items placed there before (at design time or by the last build) go.
  menu->clear();

  // A negative level lists no files and leaves only the disabled no-files item.
  const int n = level >= 0 ? AddLevelItems(menu, level, click) : 0;
  auto command = [&](const char* caption, const char* hint) {
    auto* item = new QAction(QText(caption), menu);
    item->setToolTip(QText(hint));
    item->setStatusTip(QText(hint));
    // Each command carries the menu's level so that the remove handlers act on that level.
    item->setProperty(kLevelProperty, level);
    menu->addAction(item);
    return item;
  };
  if (n == 0) {
    command("<PLK>[brak plików]<ENU>[no files]",
            "<PLK>Nie ma ostatnio otwieranych plików<ENU>There are no recently opened files")
        ->setEnabled(false);
  } else {
    QAction* obsolete = command("<PLK>Usuń nieaktualne...<ENU>Remove obsolete...",
                                "<PLK>Usuń nieaktualne elementy listy - te, które już nie wskazują na istniejące "
                                "pliki<ENU>Remove obsolete entries from the list - these, that do not point to "
                                "files anymore");
    QObject::connect(obsolete, &QAction::triggered, menu, [this, obsolete] { RemoveObsoleteClick(obsolete); });
    QAction* all = command("<PLK>Usuń wszystkie...<ENU>Remove all...",
                           "<PLK>Usuń wszystkie elementy listy<ENU>Remove all entries from the list");
    QObject::connect(all, &QAction::triggered, menu, [this, all] { RemoveAllClick(all); });
  }
  WidenMenuCaptions(menu);
}

std::string TQOVRecents_Handler::EntryFileName(const QAction* item) {
  // Items without the property give an empty name.
  if (!item) return {};
  return item->property(kEntryProperty).toString().toStdString();
}

void TQOVRecents_Handler::ClearLevel(int level) {
  // Level 0 or below clears the whole tree.
  if (level <= 0) {
    Clear();
    return;
  }
  if (TQOVRecents_List* list = ListOfLevel(level)) list->Clear();
  // The current entries of this level and below lived in the cleared list; the current entry one
  // level up stays, because it holds the list.
  for (int l = level; l < Levels; ++l) Current[static_cast<std::size_t>(l)] = nullptr;
  DoChange();
}

void TQOVRecents_Handler::RemoveObsolete(int level) {
  if (TQOVRecents_List* list = ListOfLevel(level)) list->RemoveObsoleteEntries();
  // An obsolete entry may have been current.
  ForgetMissingCurrent();
  DoChange();
}

void TQOVRecents_Handler::RemoveObsoleteClick(QAction* item) {
  if (ConfirmYesNo("<PLK>Usunąć nieaktualne pliki z listy ostatnio używanych?<ENU>Remove obsolete recent file "
                   "entries?") != QMessageBox::Yes)
    return;
  // Without an item, level 0 is used.
  RemoveObsolete(item ? item->property(kLevelProperty).toInt() : 0);
}

void TQOVRecents_Handler::RemoveAllClick(QAction* item) {
  if (ConfirmYesNo("<PLK>Usunąć wszystkie pliki z listy ostatnio używanych?<ENU>Remove all recent file "
                   "entries?") != QMessageBox::Yes)
    return;
  ClearLevel(item ? item->property(kLevelProperty).toInt() : 0);
}

// ---- Settings ----

void TQOVRecents_Handler::Load(IQOVRegistry& registry, const std::string& baseKey) {
  // Existing entries go first, so the loaded lists replace them.
  Clear();
  LoadList(registry, baseKey, "Recents", 0, Files);
}

void TQOVRecents_Handler::LoadList(IQOVRegistry& registry, const std::string& baseKey, const std::string& key,
                                   int level, TQOVRecents_List& list) {
  int n = 0;
  {
    // A missing key leaves the list empty.
    if (!registry.OpenKey(baseKey, key, false)) return;
    // The inner scope closes the key before any sub-key is opened.
    TQOVKeyCloser closer(registry);
    // The stored count is clamped to the range from 0 to the level's maximum, so names beyond it
    // are not read.
    n = std::clamp<int>(registry.ReadInteger("Count", 0), 0, Maxima[static_cast<std::size_t>(level)]);
    for (int i = 0; i < n; ++i)
      list.Add(new TQOVRecents_File(registry.ReadString("File" + std::to_string(i), "")));
  }
  if (level + 1 >= Levels) return;
  for (int i = 0; i < n; ++i) {
    const std::string subKey = key + "\\Files" + std::to_string(i);
    // Opened and closed at once only to test that the sub-key exists; entries without one keep an
    // empty sub-list.
    if (!registry.OpenKey(baseKey, subKey, false)) continue;
    registry.CloseKey();
    LoadList(registry, baseKey, subKey, level + 1, *list.Entry(static_cast<std::size_t>(i))->SubList);
  }
}

void TQOVRecents_Handler::Save(IQOVRegistry& registry, const std::string& baseKey) {
  // The old tree goes first, so no File or Files keys beyond the new count are left behind.
  registry.DeleteKeyTree(baseKey + "Recents");
  SaveList(registry, baseKey, "Recents", 0, Files);
}

void TQOVRecents_Handler::SaveList(IQOVRegistry& registry, const std::string& baseKey, const std::string& key,
                                   int level, const TQOVRecents_List& list) {
  if (level >= Levels) return;
  int n = 0;
  {
    if (!registry.OpenKey(baseKey, key, true)) return;
    TQOVKeyCloser closer(registry);
    // Only entries up to the level's maximum are written.
    n = std::min<int>(static_cast<int>(list.Count()), Maxima[static_cast<std::size_t>(level)]);
    registry.WriteInteger("Count", n);
    for (int i = 0; i < n; ++i)
      registry.WriteString("File" + std::to_string(i), list.Entry(static_cast<std::size_t>(i))->FileName);
  }
  for (int i = 0; i < n; ++i) {
    const TQOVRecents_List& sub = *list.Entry(static_cast<std::size_t>(i))->SubList;
    // Empty sub-lists write no key, and LoadList then skips them.
    if (sub.Count() > 0) SaveList(registry, baseKey, key + "\\Files" + std::to_string(i), level + 1, sub);
  }
}
