#pragma once
// The main window's settings: the groups it loads at creation and saves at
// destruction, and the move of settings from the legacy key.

#include <string>

class IQOVRegistry;
class TQOVAppGUIForm;

// Moves the legacy key's settings under the main key; the emptied maker key goes.
void MoveLegacySettings(IQOVRegistry& store, const std::string& legacyKey, const std::string& key);
// Groups "Language", "MainWindow", "Help", "Views", "Recents" and "Files".
void LoadMainWindowSettings(TQOVAppGUIForm& form, IQOVRegistry& registry);
void SaveMainWindowSettings(TQOVAppGUIForm& form, IQOVRegistry& registry);
