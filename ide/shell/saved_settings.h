// Settings kept from one run to the next (SETTINGS SAVE) and the list of the files edited last
// (SETTINGS RECENT), in the user's configuration directory: $XDG_CONFIG_HOME/tamrix, else
// ~/.config/tamrix.
//
// Option/Save settings writes NAME.settings there for the configuration NAME.IDE in force: the
// values of the settings list and of the compile options that differ from what NAME.IDE gave,
// one a line ("SETTING label|value", "OPTION label|value"). The file is read after NAME.IDE;
// Option/Forget settings removes it. A file with an error is reported and is neither used nor
// written over. The recent files are kept in "recent" ("FILE path" lines, the last edited first),
// under the same rule.
#pragma once

#include <string>
#include <vector>

// The directory, without a final "/"; empty when neither variable names one.
std::string settings_directory();
// The settings file of the configuration in force ("" before one was loaded).
std::string settings_file();

// The configuration `path` (the .IDE file) was just read: its values are what a save compares
// with. Called by the configuration loader.
void note_configuration_values(const std::string& path);
// Reads the saved settings of the configuration in force when SETTINGS SAVE is on; a problem is
// left as the pending message.
void read_saved_settings();
// The settings list's actions "Save settings" and "Forget settings".
void save_settings_action();
void forget_settings_action();

// The recent files: read when SETTINGS RECENT first asks for them; a file edited goes to the
// front (by its full name) and the list is written back at once.
void recent_note(const char* name);
const std::vector<std::string>& recent_list();
// Forgets what was read (tests).
void recent_reset();
