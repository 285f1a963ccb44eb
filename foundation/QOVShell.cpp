#include "foundation/QOVShell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "foundation/QOVFiles.h"
#include "foundation/QOVSmallFiles.h"
#include "foundation/QOVStrings.h"

// ---- Opening documents and addresses ----

bool ShellOpen(QWidget*, const std::string& target, const std::string&, int) {
  const QString text = QString::fromStdString(target).trimmed();
  if (text.isEmpty()) return false;
  QFileInfo file(text);
  if (file.exists()) return QDesktopServices::openUrl(QUrl::fromLocalFile(file.absoluteFilePath()));

  // Only the kinds of address the program hands out; a scheme from elsewhere could
  // start any handler the desktop knows.
  static const QRegularExpression schemePattern("^([A-Za-z][A-Za-z0-9+.-]+):");
  const QRegularExpressionMatch match = schemePattern.match(text);
  if (!match.hasMatch()) return false;
  const QString scheme = match.captured(1).toLower();
  if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "file") return false;
  const QUrl url(text, QUrl::TolerantMode);
  if (!url.isValid() || (scheme == "file" && !QFileInfo::exists(url.toLocalFile()))) return false;
  return QDesktopServices::openUrl(url);
}

// ---- Desktop entry files (key=value lines in [sections]) ----

namespace {

// Desktop entries and lists are a few kilobytes, the compiled globs of a desktop
// a few hundred; anything larger, or no regular file, is not read at all.
constexpr std::size_t kMaxDesktopFile = 16u << 20;

std::optional<std::string> ReadDesktopFile(const std::string& fileName) {
  std::string text;
  if (ReadSmallFile(fileName, kMaxDesktopFile, text) != TQOVSmallRead::Read) return std::nullopt;
  return text;
}

// Replaces a file of the user's that was read whole (or is missing), through a
// symbolic link to its target, keeping its permission bits; a new one gets 0644.
void ReplaceUserFile(const std::string& target, const std::string& text) {
  struct stat st {};
  const unsigned mode = ::stat(target.c_str(), &st) == 0 ? st.st_mode & 07777 : 0644;
  if (!ForceDirectories(ExtractFileDir(target), 0700)) return;
  WriteFileAtomically(target, text, mode);
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t eol = std::min(text.find('\n', pos), text.size());
    lines.push_back(text.substr(pos, eol - pos));
    pos = eol + 1;
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  return text;
}

std::string Trim(std::string_view s) {
  std::size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
  return b == std::string_view::npos ? std::string() : std::string(s.substr(b, e - b + 1));
}

bool IsSection(const std::string& line) { return !line.empty() && line.front() == '['; }

// The key of a "key=value" line, empty for other lines.
std::string KeyOf(const std::string& line) {
  std::size_t eq = line.find('=');
  return IsSection(line) || line.starts_with('#') || eq == std::string::npos ? std::string() : Trim(line.substr(0, eq));
}

std::string ValueOf(const std::string& line) { return Trim(line.substr(line.find('=') + 1)); }

// Where the section's header is; lines.size() when it is missing.
std::size_t FindSection(const std::vector<std::string>& lines, std::string_view section) {
  std::string header = "[";
  header += section;
  header += ']';
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (Trim(lines[i]) == header) return i;
  return lines.size();
}

// The line of a key within the section starting at header; lines.size() when missing.
std::size_t FindKey(const std::vector<std::string>& lines, std::size_t header, std::string_view key) {
  for (std::size_t i = header + 1; i < lines.size() && !IsSection(lines[i]); ++i)
    if (KeyOf(lines[i]) == key) return i;
  return lines.size();
}

std::optional<std::string> IniValue(const std::string& fileName, std::string_view section, std::string_view key) {
  const std::optional<std::string> text = ReadDesktopFile(fileName);
  if (!text) return std::nullopt;
  std::vector<std::string> lines = SplitLines(*text);
  std::size_t header = FindSection(lines, section);
  if (header == lines.size()) return std::nullopt;
  std::size_t at = FindKey(lines, header, key);
  if (at == lines.size()) return std::nullopt;
  return ValueOf(lines[at]);
}

std::vector<std::string> SplitList(const std::string& value) {
  std::vector<std::string> items;
  std::size_t pos = 0;
  while (pos < value.size()) {
    std::size_t semi = std::min(value.find(';', pos), value.size());
    if (std::string item = Trim(value.substr(pos, semi - pos)); !item.empty()) items.push_back(item);
    pos = semi + 1;
  }
  return items;
}

// The string escapes of desktop entry values: \s \n \t \r \\.
std::string UnescapeDesktopString(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    char c = value[++i];
    out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return out;
}

// "Exec" for the program: the path always quoted (with ", `, $ and \ escaped inside
// the quotes), then the value's own escaping of backslashes, "%" doubled.
std::string ExecLine(const std::string& programPath) {
  std::string quoted = "\"";
  for (char c : programPath) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return ReplaceText(ReplaceText(quoted, "\\", "\\\\"), "%", "%%") + " %F";
}

// ---- Where things are ----

std::vector<std::string> DataFolders() {
  std::vector<std::string> folders{XdgDataHome()};
  for (const std::string& dir : XdgDataDirs()) folders.push_back(dir);
  return folders;
}

// The mimeapps.list files, the one that wins first.
std::vector<std::string> MimeAppsLists() {
  std::vector<std::string> lists{XdgConfigHome() + "/mimeapps.list"};
  for (const std::string& dir : XdgConfigDirs()) lists.push_back(dir + "/mimeapps.list");
  for (const std::string& dir : DataFolders()) lists.push_back(dir + "/applications/mimeapps.list");
  return lists;
}

std::string UserMimeAppsList() { return XdgConfigHome() + "/mimeapps.list"; }

std::string DesktopFilePath(const std::string& id) {
  for (const std::string& dir : DataFolders())
    if (std::string path = dir + "/applications/" + id; FileExists(path)) return path;
  return {};
}

// Lower case letters, digits, '.', '_' and '-' only.
std::string Sanitize(const std::string& name) {
  std::string out = AsciiLower(name);
  for (char& c : out)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-')) c = '-';
  return out;
}

// Built by appending: GCC 12 warns -Wrestrict, wrongly, on a literal + a short temporary string.
std::string GlobOf(std::string ext) {
  std::string glob = ext.starts_with('.') ? "*" : "*.";
  glob += AsciiLower(ext);
  return glob;
}

// ---- Which program handles a MIME type ----

// The first installed program listed under the section for the type.
std::string ListedHandler(std::string_view section, const std::string& mimeType) {
  for (const std::string& list : MimeAppsLists()) {
    std::optional<std::string> value = IniValue(list, section, mimeType);
    if (!value) continue;
    for (const std::string& id : SplitList(*value))
      if (!DesktopFilePath(id).empty()) return id;
  }
  return {};
}

// A program whose desktop entry lists the type, in name order.
std::string DeclaredHandler(const std::string& mimeType) {
  for (const std::string& dir : DataFolders()) {
    QStringList names = QDir(QString::fromStdString(dir + "/applications")).entryList({"*.desktop"}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
      std::optional<std::string> types =
          IniValue(dir + "/applications/" + name.toStdString(), "Desktop Entry", "MimeType");
      if (!types) continue;
      std::vector<std::string> list = SplitList(*types);
      if (std::find(list.begin(), list.end(), mimeType) != list.end()) return name.toStdString();
    }
  }
  return {};
}

// Runs a cache-updating tool of the desktop when it is installed; its absence only
// delays the desktop noticing.
void RunUpdateTool(const char* tool, const std::string& folder) {
  const QString program = QStandardPaths::findExecutable(tool);
  if (program.isEmpty()) return;
  QProcess process;
  process.setStandardOutputFile(QProcess::nullDevice());
  process.setStandardErrorFile(QProcess::nullDevice());
  process.start(program, {QString::fromStdString(folder)});
  process.waitForFinished(30000);
}

// ---- Writing the association ----

void WriteMimePackage(const std::string& mimeType, const std::string& glob, const std::string& description,
                      const std::string& packageName) {
  QString xml;
  QXmlStreamWriter w(&xml);
  w.setAutoFormatting(true);
  w.writeStartDocument();
  w.writeStartElement("mime-info");
  w.writeDefaultNamespace("http://www.freedesktop.org/standards/shared-mime-info");
  w.writeStartElement("mime-type");
  w.writeAttribute("type", QString::fromStdString(mimeType));
  if (!description.empty()) w.writeTextElement("comment", QString::fromStdString(description));
  w.writeEmptyElement("glob");
  w.writeAttribute("pattern", QString::fromStdString(glob));
  w.writeEndElement();
  w.writeEndElement();
  w.writeEndDocument();
  const std::string folder = XdgDataHome() + "/mime/packages";
  if (!ForceDirectories(folder, 0700)) return;
  WriteFileAtomically(folder + "/" + packageName + ".xml", xml.toStdString(), 0644);
  RunUpdateTool("update-mime-database", XdgDataHome() + "/mime");
}

// The program's own icon in the desktop's icon theme: named after the program file,
// as the install puts it (share/icons/hicolor/.../apps/tabulix.svg).
std::string ProgramIconName(const std::string& programPath) {
  return Sanitize(QFileInfo(QString::fromStdString(programPath)).completeBaseName().toStdString());
}

// Writes the program's desktop entry, or teaches an existing one the type (and an
// icon when it has none); a file that needs nothing new is not touched, and one
// that cannot be read is left alone.
void WriteDesktopEntry(const std::string& id, const std::string& mimeType, const std::string& programPath,
                       const std::string& icon) {
  const std::string path = WriteTargetOf(XdgDataHome() + "/applications/" + id);
  if (path.empty()) return;
  const std::string iconName = icon.empty() ? ProgramIconName(programPath) : icon;
  std::string text;
  std::vector<std::string> lines;
  const TQOVSmallRead read = ReadSmallFile(path, kMaxDesktopFile, text);
  if (read == TQOVSmallRead::Read) {
    lines = SplitLines(text);
    std::size_t header = FindSection(lines, "Desktop Entry");
    if (header == lines.size()) return;
    bool changed = false;
    std::size_t at = FindKey(lines, header, "MimeType");
    if (at == lines.size()) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(header) + 1, "MimeType=" + mimeType + ";");
      changed = true;
    } else if (std::vector<std::string> types = SplitList(ValueOf(lines[at]));
               std::find(types.begin(), types.end(), mimeType) == types.end()) {
      types.push_back(mimeType);
      std::string value;
      for (const std::string& t : types) value += t + ";";
      lines[at] = "MimeType=" + value;
      changed = true;
    }
    if (!iconName.empty() && FindKey(lines, header, "Icon") == lines.size()) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(header) + 1, "Icon=" + iconName);
      changed = true;
    }
    if (!changed) return;
  } else if (read == TQOVSmallRead::Missing) {
    lines = {"[Desktop Entry]",
             "Type=Application",
             // The name the program goes by (the product's), not its file's.
             "Name=" + (QCoreApplication::applicationName().isEmpty()
                            ? QFileInfo(QString::fromStdString(programPath)).completeBaseName()
                            : QCoreApplication::applicationName()).toStdString(),
             "Exec=" + ExecLine(programPath),
             "Terminal=false",
             "MimeType=" + mimeType + ";"};
    if (!iconName.empty()) lines.push_back("Icon=" + iconName);
  } else {
    return;
  }
  ReplaceUserFile(path, JoinLines(lines));
  RunUpdateTool("update-desktop-database", XdgDataHome() + "/applications");
}

std::string DesktopEntryId(const std::string& programPath) {
  return Sanitize(QFileInfo(QString::fromStdString(programPath)).fileName().toStdString()) + ".desktop";
}

bool HasControlChar(const std::string& s) {
  return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// Puts the program first for the type in the user's mimeapps.list, keeping every
// other line as it was. A list that is there but cannot be read (no permission, no
// regular file, too large) is left alone: a list of only our line would lose every
// other default of the user's.
void SetUserDefault(const std::string& mimeType, const std::string& id) {
  const std::string path = WriteTargetOf(UserMimeAppsList());
  if (path.empty()) return;
  std::string text;
  const TQOVSmallRead read = ReadSmallFile(path, kMaxDesktopFile, text);
  if (read != TQOVSmallRead::Read && read != TQOVSmallRead::Missing) return;
  std::vector<std::string> lines = SplitLines(text);
  std::size_t header = FindSection(lines, "Default Applications");
  if (header == lines.size()) {
    if (!lines.empty() && !lines.back().empty()) lines.push_back("");
    lines.push_back("[Default Applications]");
    lines.push_back(mimeType + "=" + id + ";");
  } else if (std::size_t at = FindKey(lines, header, mimeType); at == lines.size()) {
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(header) + 1, mimeType + "=" + id + ";");
  } else {
    std::vector<std::string> ids = SplitList(ValueOf(lines[at]));
    if (std::find(ids.begin(), ids.end(), id) != ids.end()) return;
    std::string value = id + ";";
    for (const std::string& other : ids) value += other + ";";
    lines[at] = mimeType + "=" + value;
  }
  ReplaceUserFile(path, JoinLines(lines));
}

// The MIME type the user's not yet compiled packages give to the glob.
std::string TypeFromUserPackages(const std::string& glob) {
  const QDir folder(QString::fromStdString(XdgDataHome() + "/mime/packages"));
  for (const QString& name : folder.entryList({"*.xml"}, QDir::Files, QDir::Name)) {
    const std::optional<std::string> content = ReadDesktopFile(folder.filePath(name).toStdString());
    if (!content) continue;
    QXmlStreamReader xml(QByteArray::fromStdString(*content));
    QString type;
    while (!xml.atEnd()) {
      if (xml.readNext() != QXmlStreamReader::StartElement) continue;
      if (xml.name() == u"mime-type") type = xml.attributes().value("type").toString();
      else if (xml.name() == u"glob" && !type.isEmpty() &&
               AsciiLower(xml.attributes().value("pattern").toString().toStdString()) == glob)
        return type.toStdString();
    }
  }
  return {};
}

// The type of the glob in the compiled globs2 files, highest weight first; the
// user's folder before the system's.
std::string TypeFromGlobs(const std::string& glob) {
  for (const std::string& dir : DataFolders()) {
    const std::optional<std::string> text = ReadDesktopFile(dir + "/mime/globs2");
    if (!text) continue;
    int bestWeight = -1;
    std::string best;
    for (const std::string& line : SplitLines(*text)) {
      if (line.empty() || line.front() == '#') continue;
      std::vector<std::string> f;
      std::size_t pos = 0;
      while (pos <= line.size()) {
        std::size_t colon = std::min(line.find(':', pos), line.size());
        f.push_back(line.substr(pos, colon - pos));
        pos = colon + 1;
      }
      if (f.size() < 3) continue;
      const bool caseSensitive = f.size() > 3 && f[3].find("cs") != std::string::npos;
      if ((caseSensitive ? f[2] : AsciiLower(f[2])) != glob) continue;
      int weight = std::atoi(f[0].c_str());
      if (weight > bestWeight) {
        bestWeight = weight;
        best = f[1];
      }
    }
    if (!best.empty()) return best;
  }
  return {};
}

}  // namespace

std::string MimeTypeOfExtension(const std::string& ext) {
  if (ext.empty() || ext == ".") return {};
  const std::string glob = GlobOf(ext);
  std::string type = TypeFromUserPackages(glob);
  return type.empty() ? TypeFromGlobs(glob) : type;
}

void RegisterFileType(const std::string& ext, const std::string& typeName, const std::string& description,
                      const std::string& programPath, const std::string& icon) {
  if (ext.empty() || ext == "." || programPath.empty() || HasControlChar(programPath) || HasControlChar(icon) ||
      HasControlChar(description))
    return;
  try {
    std::string mimeType = MimeTypeOfExtension(ext);
    if (mimeType.empty()) {
      const std::string name = Sanitize(typeName.empty() ? GlobOf(ext).substr(2) : typeName);
      mimeType = "application/x-" + name;
      WriteMimePackage(mimeType, GlobOf(ext), description, name);
    }
    const std::string id = DesktopEntryId(programPath);
    WriteDesktopEntry(id, mimeType, programPath, icon);
    // Another program's default stays; the desktop offers this one beside it.
    if (ListedHandler("Default Applications", mimeType).empty()) SetUserDefault(mimeType, id);
  } catch (...) {
  }
}

void DeclareMimeType(const std::string& mimeType, const std::string& programPath, const std::string& icon) {
  // "type/subtype" of the characters MIME allows; anything else would corrupt the entry's list.
  static const QRegularExpression typePattern("^[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]*/[A-Za-z0-9][A-Za-z0-9!#$&^_.+-]*$");
  if (!typePattern.match(QString::fromStdString(mimeType)).hasMatch() || programPath.empty() ||
      HasControlChar(programPath) || HasControlChar(icon))
    return;
  try {
    WriteDesktopEntry(DesktopEntryId(programPath), mimeType, programPath, icon);
  } catch (...) {
  }
}

std::string GetAssociatedCommand(const std::string& ext) {
  try {
    const std::string mimeType = MimeTypeOfExtension(ext);
    if (mimeType.empty()) return {};
    std::string id = ListedHandler("Default Applications", mimeType);
    if (id.empty()) id = ListedHandler("Added Associations", mimeType);
    if (id.empty()) id = DeclaredHandler(mimeType);
    if (id.empty()) return {};
    std::optional<std::string> exec = IniValue(DesktopFilePath(id), "Desktop Entry", "Exec");
    return exec ? UnescapeDesktopString(*exec) : std::string();
  } catch (...) {
    return {};
  }
}
