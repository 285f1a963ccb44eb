/*
 * Tests the desktop integration in QOVShell: handing addresses and documents to the desktop, and
 * registering file types through a mime package, a desktop entry and the user's mimeapps.list
 * under XDG folders. init() points the XDG data and config variables at a fresh temporary folder
 * for each test, and cleanup() restores them, so no real system files are read or changed. For the
 * whole run, URL handlers for six schemes are redirected to a TUrlRecorder, so ShellOpen calls are
 * recorded instead of reaching a real program.
 */
#include "foundation/QOVShell.h"

#include <QDesktopServices>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "foundation/FoundationTestSupport.h"

// Stands in for the desktop's handlers and keeps what it was asked to open.
class TUrlRecorder : public QObject {
  Q_OBJECT
public slots:
  // setUrlHandler names this slot by the string "Open", so it must stay a slot with this name and
  // a QUrl argument.
  void Open(const QUrl& url) { Opened << url; }

public:
  QList<QUrl> Opened;
};

class QOVShellTest : public QObject {
  Q_OBJECT

  std::unique_ptr<TTempDir> Dir;
  // Each TScopedEnv restores its variable when destroyed, so Env.clear() undoes every override.
  std::vector<std::unique_ptr<TScopedEnv>> Env;
  TUrlRecorder Recorder;

  // These paths are valid only between init() and cleanup(), while Dir exists.
  std::string Data() const { return *Dir / "data"; }
  std::string Config() const { return *Dir / "config"; }
  std::string System() const { return *Dir / "system"; }

private slots:
  void initTestCase() {
    // The handlers are set once for all tests and removed in cleanupTestCase, since Recorder lives
    // as long as the test object.
    for (const char* scheme : {"http", "https", "mailto", "file", "smb", "javascript"})
      QDesktopServices::setUrlHandler(scheme, &Recorder, "Open");
  }

  void cleanupTestCase() {
    for (const char* scheme : {"http", "https", "mailto", "file", "smb", "javascript"})
      QDesktopServices::unsetUrlHandler(scheme);
  }

  // XDG_CONFIG_DIRS points at a folder that is never made, so no system-wide config can affect the
  // results.
  void init() {
    Dir = std::make_unique<TTempDir>();
    Env.clear();
    Env.push_back(std::make_unique<TScopedEnv>("XDG_DATA_HOME", Data()));
    Env.push_back(std::make_unique<TScopedEnv>("XDG_CONFIG_HOME", Config()));
    Env.push_back(std::make_unique<TScopedEnv>("XDG_DATA_DIRS", System()));
    Env.push_back(std::make_unique<TScopedEnv>("XDG_CONFIG_DIRS", *Dir / "sysconfig"));
    Recorder.Opened.clear();
  }
  void cleanup() {
    // The variables are restored before the temporary folder is removed.
    Env.clear();
    Dir.reset();
  }

  void shellOpen_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QUrl>("url");
    // Only web, mail and existing-file targets are handed over. smb and javascript are refused
    // even though a handler is registered for them, and so are a missing document and an empty
    // string.
    QTest::newRow("web") << "https://example.org/a?b=c" << true << QUrl("https://example.org/a?b=c");
    QTest::newRow("mail") << "mailto:ann@example.org?subject=Tabulix 1.0" << true
                          << QUrl("mailto:ann@example.org?subject=Tabulix 1.0");
    QTest::newRow("other scheme") << "smb://server/share" << false << QUrl();
    QTest::newRow("script") << "javascript:alert(1)" << false << QUrl();
    QTest::newRow("missing document") << "/no/such/file.sav" << false << QUrl();
    QTest::newRow("empty") << "" << false << QUrl();
  }
  void shellOpen() {
    QFETCH(QString, target);
    QFETCH(bool, opened);
    QFETCH(QUrl, url);
    QCOMPARE(ShellOpen(nullptr, target.toStdString()), opened);
    // A handed-over target must reach the recorder exactly once and unchanged; a refused one must
    // not reach it at all.
    QCOMPARE(Recorder.Opened, opened ? QList<QUrl>{url} : QList<QUrl>{});
  }

  void shellOpenHandsADocumentOverAsAFileAddress() {
    // Characters that a shell would act on reach the handler as a plain name.
    const std::string doc = *Dir / "a b;$(touch pwned)'.sav";
    WriteTextFile(doc, "x");
    QVERIFY(ShellOpen(nullptr, doc, "-ignored", 1));
    QCOMPARE(Recorder.Opened.size(), 1);
    // The document arrives as a single file URL whose local path is the name unchanged.
    QCOMPARE(Recorder.Opened[0].toLocalFile(), QString::fromStdString(doc));
    // No file named by the substitution appeared in the working folder, so nothing ran it.
    QVERIFY(!std::filesystem::exists("pwned"));
  }

  void registerFileTypeMakesTheProgramTheHandler() {
    QCOMPARE(GetAssociatedCommand(".kwx"), std::string());
    const std::string program = "/opt/Tabulix 1/tabulix";
    RegisterFileType(".kwx", "QOV.kwx", "Tabulix document", program, "");

    // The type name comes from the id: "QOV.kwx" becomes "application/x-qov.kwx". Extension lookup
    // ignores letter case and the leading dot.
    QCOMPARE(MimeTypeOfExtension(".kwx"), std::string("application/x-qov.kwx"));
    QCOMPARE(MimeTypeOfExtension("KWX"), std::string("application/x-qov.kwx"));
    // The program path is quoted because it contains a space, and %F passes the files.
    QCOMPARE(GetAssociatedCommand(".kwx"), std::string("\"/opt/Tabulix 1/tabulix\" %F"));
    const std::string package = ReadTextFile(Data() + "/mime/packages/qov.kwx.xml");
    QVERIFY(package.find("<glob pattern=\"*.kwx\"/>") != std::string::npos);
    QVERIFY(package.find("<comment>Tabulix document</comment>") != std::string::npos);
    const std::string entry = ReadTextFile(Data() + "/applications/tabulix.desktop");
    QVERIFY(entry.find("MimeType=application/x-qov.kwx;\n") != std::string::npos);
    // No icon of its own: the program's icon in the icon theme, named after the program.
    QVERIFY(entry.find("Icon=tabulix\n") != std::string::npos);

    // Once is enough: a second registration changes nothing.
    const std::string list = ReadTextFile(Config() + "/mimeapps.list");
    // The user's list gets a [Default Applications] section naming the new entry.
    QCOMPARE(list, std::string("[Default Applications]\napplication/x-qov.kwx=tabulix.desktop;\n"));
    // Registering a second time leaves the list and the entry byte for byte the same.
    RegisterFileType(".kwx", "QOV.kwx", "Tabulix document", program, "");
    QCOMPARE(ReadTextFile(Config() + "/mimeapps.list"), list);
    QCOMPARE(ReadTextFile(Data() + "/applications/tabulix.desktop"), entry);
  }

  void anotherProgramsAssociationIsLeftAlone() {
    std::filesystem::create_directories(System() + "/mime");
    std::filesystem::create_directories(System() + "/applications");
    std::filesystem::create_directories(Config());
    // globs2 lines take the form weight:type:glob.
    WriteTextFile(System() + "/mime/globs2", "# comment\n50:application/x-other:*.oth\n");
    // In the Exec line, "\s" is the desktop-entry escape for a space, which is why the command
    // reads back as "other viewer %f".
    WriteTextFile(System() + "/applications/other.desktop",
                  "[Desktop Entry]\nType=Application\nName=Other\nExec=other\\sviewer %f\nMimeType=application/x-other;\n");
    const std::string list =
        "# mine\n[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
        "application/x-other=other.desktop;\n";
    WriteTextFile(Config() + "/mimeapps.list", list);

    QCOMPARE(GetAssociatedCommand(".oth"), std::string("other viewer %f"));
    // The .oth type already has a default, so registering it changes neither the list nor the
    // command, and writes no package because the type is already known.
    RegisterFileType(".oth", "QOV.oth", "", "/usr/bin/tabulix", "tabulix");
    QCOMPARE(ReadTextFile(Config() + "/mimeapps.list"), list);
    QCOMPARE(GetAssociatedCommand(".oth"), std::string("other viewer %f"));
    QVERIFY(!std::filesystem::exists(Data() + "/mime/packages/qov.oth.xml"));  // the type was there already

    // A new type is added to the user's list without disturbing its other lines.
    RegisterFileType(".kwx", "QOV.kwx", "", "/usr/bin/tabulix", "tabulix");
    const std::string after = ReadTextFile(Config() + "/mimeapps.list");
    // The new default goes into the existing [Default Applications] section, and the comment and
    // the [Added Associations] lines are kept.
    QCOMPARE(after, "# mine\n[Added Associations]\ntext/plain=gedit.desktop;\n\n[Default Applications]\n"
                    "application/x-qov.kwx=tabulix.desktop;\napplication/x-other=other.desktop;\n");
    QCOMPARE(GetAssociatedCommand(".kwx"), std::string("\"/usr/bin/tabulix\" %F"));
    const std::string entry = ReadTextFile(Data() + "/applications/tabulix.desktop");
    // The entry also offers the program for application/x-other, which was registered earlier
    // without being made the default.
    QVERIFY(entry.find("MimeType=application/x-other;application/x-qov.kwx;\n") != std::string::npos);
    QVERIFY(entry.find("Icon=tabulix\n") != std::string::npos);
  }

  void aDefaultThatIsNotInstalledDoesNotCount() {
    std::filesystem::create_directories(Config());
    WriteTextFile(Config() + "/mimeapps.list", "[Default Applications]\napplication/x-qov.kwx=gone.desktop;\n");
    RegisterFileType(".kwx", "QOV.kwx", "", "/usr/bin/tabulix", "");
    // The default names an entry that is not installed, so the program's entry is put in front of
    // it and becomes the one used.
    QCOMPARE(ReadTextFile(Config() + "/mimeapps.list"),
             std::string("[Default Applications]\napplication/x-qov.kwx=tabulix.desktop;gone.desktop;\n"));
    QCOMPARE(GetAssociatedCommand(".kwx"), std::string("\"/usr/bin/tabulix\" %F"));
  }

  void aListThatCannotBeReadIsNotReplaced_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("folder") << "folder";
    QTest::newRow("larger than any list") << "huge";
    QTest::newRow("link that loops") << "loop";
  }
  void aListThatCannotBeReadIsNotReplaced() {
    QFETCH(QString, kind);
    std::filesystem::create_directories(Config());
    const std::string list = Config() + "/mimeapps.list";
    if (kind == "fifo") QCOMPARE(::mkfifo(list.c_str(), 0600), 0);
    if (kind == "folder") std::filesystem::create_directories(list);
    if (kind == "huge") {
      WriteTextFile(list, "[Default Applications]\n");
      QCOMPARE(::truncate(list.c_str(), std::int64_t(64) << 30), 0);  // sparse
    }
    // The link points at itself, so it can never be resolved.
    if (kind == "loop") QCOMPARE(::symlink("mimeapps.list", list.c_str()), 0);
    struct stat before {};
    QCOMPARE(::lstat(list.c_str(), &before), 0);

    // A registration that waits for a writer of the FIFO or reads the whole file
    // is ended by the alarm.
    ::alarm(60);
    RegisterFileType(".kwx", "QOV.kwx", "", "/usr/bin/tabulix", "");
    ::alarm(0);

    struct stat after {};
    QCOMPARE(::lstat(list.c_str(), &after), 0);
    // Same inode, mode and size show the list was neither replaced nor written.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode, before.st_mode);
    QCOMPARE(after.st_size, before.st_size);
    // The program is offered for the type all the same.
    QVERIFY(ReadTextFile(Data() + "/applications/tabulix.desktop").find("MimeType=application/x-qov.kwx;\n") !=
            std::string::npos);
  }

  void aLinkedListIsWrittenThroughItsLink() {
    // The user keeps the list among dotfiles, private, and links it into place.
    std::filesystem::create_directories(Config());
    std::filesystem::create_directories(*Dir / "dotfiles");
    const std::string target = *Dir / "dotfiles/mimeapps.list";
    WriteTextFile(target, "[Added Associations]\ntext/plain=gedit.desktop;\n");
    ::chmod(target.c_str(), 0600);
    QCOMPARE(::symlink("../dotfiles/mimeapps.list", (Config() + "/mimeapps.list").c_str()), 0);

    RegisterFileType(".kwx", "QOV.kwx", "", "/usr/bin/tabulix", "");

    QVERIFY(std::filesystem::is_symlink(Config() + "/mimeapps.list"));
    // The new section is appended after a blank line, written into the link's target.
    QCOMPARE(ReadTextFile(target), std::string("[Added Associations]\ntext/plain=gedit.desktop;\n\n"
                                               "[Default Applications]\napplication/x-qov.kwx=tabulix.desktop;\n"));
    struct stat st {};
    QCOMPARE(::stat(target.c_str(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0600u);
    QCOMPARE(GetAssociatedCommand(".kwx"), std::string("\"/usr/bin/tabulix\" %F"));
  }

  // A system where PSPP is installed and is the chosen program for SPSS data.
  void InstallSpssTypeAndPspp(bool psppIsDefault) {
    // Sets up a system globs file mapping .zsav and .sav to one type and .por to another, plus
    // another program's system entry for that type. With psppIsDefault, a user default naming that
    // entry is added as well.
    std::filesystem::create_directories(System() + "/mime");
    std::filesystem::create_directories(System() + "/applications");
    std::filesystem::create_directories(Config());
    WriteTextFile(System() + "/mime/globs2",
                  "50:application/x-spss-sav:*.zsav\n50:application/x-spss-sav:*.sav\n50:application/x-spss-por:*.por\n");
    WriteTextFile(System() + "/applications/org.gnu.pspp.desktop",
                  "[Desktop Entry]\nType=Application\nName=PSPP\nExec=psppire %F\nMimeType=application/x-spss-sav;\n");
    if (psppIsDefault)
      WriteTextFile(Config() + "/mimeapps.list", "[Default Applications]\napplication/x-spss-sav=org.gnu.pspp.desktop;\n");
  }

  void declaredTypeIsOfferedAndTheDefaultStays() {
    InstallSpssTypeAndPspp(true);
    const std::string list = ReadTextFile(Config() + "/mimeapps.list");
    // Declaring only adds the type to the program's own entry. It writes no default and leaves the
    // other program as the one that opens both globs.
    DeclareMimeType("application/x-spss-sav", "/usr/bin/tabulix");

    const std::string entry = ReadTextFile(Data() + "/applications/tabulix.desktop");
    QVERIFY(entry.find("MimeType=application/x-spss-sav;\n") != std::string::npos);
    QVERIFY(entry.find("Exec=\"/usr/bin/tabulix\" %F\n") != std::string::npos);
    QVERIFY(entry.find("Icon=tabulix\n") != std::string::npos);
    // PSPP stays the program that opens .sav and .zsav on a double click.
    QCOMPARE(ReadTextFile(Config() + "/mimeapps.list"), list);
    QCOMPARE(GetAssociatedCommand(".sav"), std::string("psppire %F"));
    QCOMPARE(GetAssociatedCommand(".zsav"), std::string("psppire %F"));
    QCOMPARE(MimeTypeOfExtension(".zsav"), std::string("application/x-spss-sav"));
  }

  void declaringMakesNoDefaultEvenWithoutOne() {
    // No program is chosen: the desktop picks among those that declare the type;
    // the program does not put itself first by writing a default.
    InstallSpssTypeAndPspp(false);
    DeclareMimeType("application/x-spss-sav", "/usr/bin/tabulix");
    // Without a default, declaring must not create a list, and it writes no package because the
    // type comes from the system.
    QVERIFY(!std::filesystem::exists(Config() + "/mimeapps.list"));
    QVERIFY(!std::filesystem::exists(Data() + "/mime/packages"));  // the type is the system's
    QVERIFY(ReadTextFile(Data() + "/applications/tabulix.desktop").find("application/x-spss-sav;") != std::string::npos);
  }

  void declaringJoinsTheDocumentTypeInOneEntryOnce() {
    InstallSpssTypeAndPspp(true);
    RegisterFileType(".kwx", "QOV.kwx", "", "/usr/bin/tabulix", "");
    DeclareMimeType("application/x-spss-sav", "/usr/bin/tabulix");
    const std::string path = Data() + "/applications/tabulix.desktop";
    const std::string entry = ReadTextFile(path);
    // Both types share one MimeType line, in the order they were added. Seven lines in total means
    // no key was written twice.
    QVERIFY(entry.find("MimeType=application/x-qov.kwx;application/x-spss-sav;\n") != std::string::npos);
    QCOMPARE(std::count(entry.begin(), entry.end(), '\n'), std::ptrdiff_t(7));
    // Every later start declares again and finds nothing to change.
    const auto written = std::filesystem::last_write_time(path);
    DeclareMimeType("application/x-spss-sav", "/usr/bin/tabulix");
    RegisterFileType(".kwx", "QOV.kwx", "", "/usr/bin/tabulix", "");
    QCOMPARE(ReadTextFile(path), entry);
    QCOMPARE(std::filesystem::last_write_time(path), written);
    // The list keeps the other program's default next to the program's own type.
    QCOMPARE(ReadTextFile(Config() + "/mimeapps.list"),
             std::string("[Default Applications]\napplication/x-qov.kwx=tabulix.desktop;\n"
                         "application/x-spss-sav=org.gnu.pspp.desktop;\n"));
  }

  void anEntryWithoutIconLearnsTheProgramsIcon() {
    std::filesystem::create_directories(Data() + "/applications");
    WriteTextFile(Data() + "/applications/tabulix.desktop",
                  "[Desktop Entry]\nType=Application\nName=tabulix\nExec=\"/usr/bin/tabulix\" %F\n"
                  "MimeType=application/x-qov.kwx;\n");
    DeclareMimeType("application/x-spss-sav", "/usr/bin/tabulix");
    // The Icon line is inserted right after the [Desktop Entry] header. The other lines keep their
    // order, and the new type is appended to MimeType.
    QCOMPARE(ReadTextFile(Data() + "/applications/tabulix.desktop"),
             std::string("[Desktop Entry]\nIcon=tabulix\nType=Application\nName=tabulix\nExec=\"/usr/bin/tabulix\" %F\n"
                         "MimeType=application/x-qov.kwx;application/x-spss-sav;\n"));
  }

  void unsoundTypesAreNotDeclared_data() {
    QTest::addColumn<QString>("type");
    // A ";" would split the MimeType list, and a line break would add an extra key line such as
    // Exec. A type also needs exactly one slash and no blanks.
    QTest::newRow("empty") << "";
    QTest::newRow("no subtype") << "application";
    QTest::newRow("list separator") << "application/x-spss-sav;text/plain";
    QTest::newRow("line break") << "application/x-a\nExec=evil";
    QTest::newRow("blank") << "application/x spss";
    QTest::newRow("two slashes") << "application/x/y";
  }
  void unsoundTypesAreNotDeclared() {
    QFETCH(QString, type);
    DeclareMimeType(type.toStdString(), "/usr/bin/tabulix");
    // A rejected type is refused before any entry is written.
    QVERIFY(!std::filesystem::exists(Data() + "/applications/tabulix.desktop"));
  }

  void programPathsAreQuotedForTheDesktop() {
    RegisterFileType(".kwx", "QOV.kwx", "", "/opt/a\"b$c\\d%e/tabulix", "");
    QCOMPARE(GetAssociatedCommand(".kwx"), std::string("\"/opt/a\\\"b\\$c\\\\d%%e/tabulix\" %F"));
  }
};

QTEST_MAIN(QOVShellTest)
#include "QOVShell_qtest.moc"
