#pragma once
// The small files of the user's settings and desktop (the settings file,
// mimeapps.list, desktop entries): read only when they are regular files of a
// bounded size, so that a FIFO, a device or a huge file in their place never
// holds the program; and written through a symbolic link to the file it names,
// so that a user's link (a dotfiles folder) stays a link. Plain C++ and POSIX.

#include <cstddef>
#include <string>

enum class TQOVSmallRead {
  Read,        // content holds the file
  Missing,     // no such file
  NotRegular,  // a folder, a FIFO, a device or a socket
  TooLarge,    // more than the bound
  Failed,      // another error; errno tells which
};

// Reads a file (symbolic links followed) into content when it is a regular file
// of at most maxSize bytes. Neither the check nor the opening ever blocks; content
// is empty unless the result is Read.
TQOVSmallRead ReadSmallFile(const std::string& fileName, std::size_t maxSize, std::string& content);

// The file a write of fileName is to replace: the end of its chain of symbolic
// links (a relative link read from the link's folder), which need not exist yet,
// or fileName itself when it is no link. Empty when the chain never ends (a loop).
std::string WriteTargetOf(const std::string& fileName);
