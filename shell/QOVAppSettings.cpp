/*
 * Reads and writes the main window's saved state through an IQOVRegistry, one group under the
 * form's settings key at a time. Each OpenKey that succeeds is paired with a TQOVKeyCloser, so the
 * group closes when its block ends. Loading runs in this order: the first-run test, language,
 * window rectangle and state, help version, view panes, then recents and the last directory.
 * Saving writes the same groups back. MoveLegacySettings stands apart: it carries a whole legacy
 * key under the main key and then drops the emptied parent key.
 */
#include "shell/QOVAppSettings.h"

#include "foundation/QOVDialogs.h"
#include "foundation/QOVKernel.h"
#include "foundation/QOVLang.h"
#include "foundation/QOVRegistry.h"
#include "shell/QOVApp.h"
#include "shell/QOVAppGUI.h"
#include "shell/QOVRecents.h"
#include "shell/QOVStatusbar.h"
#include "shell/QOVToolbar.h"

void MoveLegacySettings(IQOVRegistry& store, const std::string& legacyKey, const std::string& key) {
  // An empty or absent legacy key leaves the store untouched.
  if (legacyKey.empty() || !store.KeyExists(legacyKey)) return;
  store.MoveKey(legacyKey, key, true);
  // The maker's key held only this product: it goes once it is empty.
  std::string maker = legacyKey;
  while (!maker.empty() && maker.back() == '\\') maker.pop_back();
  maker = maker.substr(0, maker.rfind('\\') + 1);
  if (!maker.empty() && store.KeyIsEmpty(maker)) store.DeleteKeyTree(maker);
}

void LoadMainWindowSettings(TQOVAppGUIForm& form, IQOVRegistry& registry) {
  const std::string key = form.SettingsKey();
  // The probe must not create the key and must come before the creating open below; with the order
  // reversed, IsFirstRun would never be true.
  form.IsFirstRun = !registry.OpenKey(key, "Language", false);
  // The probe's open has no closer, so it is closed by hand.
  if (!form.IsFirstRun) registry.CloseKey();

  if (registry.OpenKey(key, "Language", true)) {
    TQOVKeyCloser closer(registry);
    // A missing value falls back to the language already active, so the language stays as it is.
    form.ApplyLanguage(registry.ReadString("Current", LangManager().Language()));
  }

  if (registry.OpenKey(key, "MainWindow", false)) {
    TQOVKeyCloser closer(registry);
    const int left = registry.ReadInteger("Left", form.x());
    const int top = registry.ReadInteger("Top", form.y());
    form.move(left, top);
    if (form.IsResizable()) {
      const int width = registry.ReadInteger("Width", form.width());
      const int height = registry.ReadInteger("Height", form.height());
      form.resize(width, height);
      // A missing Maximized value counts as maximized.
      if (registry.ReadBool("Maximized", true)) form.PendingWindowState = Qt::WindowMaximized;
    }
  } else if (form.IsResizable()) {
    // With no saved rectangle, a resizable window starts maximized.
    form.PendingWindowState = Qt::WindowMaximized;
  }

  if (form.HasHelp() && form.HasChanges() && registry.OpenKey(key, "Help", false)) {
    TQOVKeyCloser closer(registry);
    form.LastOfferedVersion = registry.ReadString("Version", "");
  }

  // Both panes default to visible when the Views group is missing.
  bool statusbar = true;
  bool toolbar = true;
  if (registry.OpenKey(key, "Views", false)) {
    TQOVKeyCloser closer(registry);
    statusbar = registry.ReadBool("Statusbar", true);
    toolbar = registry.ReadBool("Toolbar", true);
  }
  if (form.StatusbarPane) form.StatusbarPane->setVisible(statusbar);
  if (form.ToolbarPane) form.ToolbarPane->setVisible(toolbar);
  // The toggle actions follow the stored values even when a pane is absent, so both actions must
  // exist.
  form.StatusbarToggleAction->setChecked(statusbar);
  form.ToolbarToggleAction->setChecked(toolbar);

  if (form.Recents) form.Recents->Load(registry, key);
  LoadLastDir(registry, key);
}

void SaveMainWindowSettings(TQOVAppGUIForm& form, IQOVRegistry& registry) {
  const std::string key = form.SettingsKey();
  if (registry.OpenKey(key, "Language", true)) {
    TQOVKeyCloser closer(registry);
    registry.WriteString("Current", LangManager().Language());
  }

  if (registry.OpenKey(key, "MainWindow", true)) {
    TQOVKeyCloser closer(registry);
    // A maximized or minimized window keeps the rectangle it returns to.
    const bool away = form.isMaximized() || form.isMinimized();
    // A maximized or minimized window stores its normal geometry when that is valid; otherwise it
    // stores its current position and size.
    const QRect normal = away && form.normalGeometry().isValid() ? form.normalGeometry() : QRect(form.pos(), form.size());
    registry.WriteInteger("Left", normal.left());
    registry.WriteInteger("Top", normal.top());
    if (form.IsResizable()) {
      registry.WriteInteger("Width", normal.width());
      registry.WriteInteger("Height", normal.height());
      // The maximized flag is stored only with a size, so only for resizable windows.
      registry.WriteBool("Maximized", form.isMaximized());
    }
  }

  const std::string version = ProductInfo(aiProductVersionShort);
  // The current short product version is written only when CompareVersions of the stored version
  // against it gives a value above zero.
  if (form.HasHelp() && form.HasChanges() && CompareVersions(form.LastOfferedVersion, version) > 0 &&
      registry.OpenKey(key, "Help", true)) {
    TQOVKeyCloser closer(registry);
    registry.WriteString("Version", version);
  }

  if (registry.OpenKey(key, "Views", true)) {
    TQOVKeyCloser closer(registry);
    // An absent pane writes nothing, so its stored value stays as it was.
    if (form.StatusbarPane) registry.WriteBool("Statusbar", !form.StatusbarPane->isHidden());
    if (form.ToolbarPane) registry.WriteBool("Toolbar", !form.ToolbarPane->isHidden());
  }

  if (form.Recents) form.Recents->Save(registry, key);
  SaveLastDir(registry, key);
}

