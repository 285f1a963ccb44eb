#pragma once
// The desktop: opening documents and addresses with the user's handlers, and the
// association of a file extension with this program (freedesktop.org shared MIME
// info, desktop entries and mimeapps.list, all under the user's XDG folders).

#include <string>

class QWidget;

// Opens a document (a file path), a web address (http, https) or a mail address
// (mailto:) with the desktop's handler, never through a shell command line. Other
// schemes are refused, as is a document that does not exist. parameters and showMode
// have no equivalent on this desktop and are ignored. True when a handler took it.
bool ShellOpen(QWidget* owner, const std::string& target, const std::string& parameters = {}, int showMode = 0);

// Makes the program known as a handler of files with the extension (".kwx"):
// - the extension gets a MIME type "application/x-<type name>" described by
//   description, unless it already has one ($XDG_DATA_HOME/mime/packages);
// - the program gets a desktop entry listing the type
//   ($XDG_DATA_HOME/applications/<program name>.desktop) naming the icon, or
//   the program's own icon in the icon theme when icon is empty;
// - the program becomes the type's default in $XDG_CONFIG_HOME/mimeapps.list,
//   but only when no installed program is the default already.
// Failures are ignored: the program works without an association.
void RegisterFileType(const std::string& ext, const std::string& typeName, const std::string& description,
                      const std::string& programPath, const std::string& icon);

// Lists the program in its desktop entry as one that opens files of a MIME type
// the desktop already knows (application/x-spss-sav), so file managers offer it
// under "Open with". No default is set or changed, whoever holds it. The entry
// names the icon (or the program's own icon when empty). Failures are ignored.
void DeclareMimeType(const std::string& mimeType, const std::string& programPath, const std::string& icon = {});

// The command line (the desktop entry's Exec value) of the program that opens files
// with the extension, or empty when no installed program does.
std::string GetAssociatedCommand(const std::string& ext);

// The MIME type the desktop gives to files with the extension; empty when none.
std::string MimeTypeOfExtension(const std::string& ext);
