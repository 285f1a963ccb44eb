// The viewer as a program: what it answers on the terminal, where its help is
// found after a build and after an install, and what it tells the desktop at
// start-up.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <filesystem>

#include "foundation/QOVShell.h"
#include "shell/PLIXMain.h"
#include "shell/QOVLogo.h"
#include "shell/QOVStatusbar.h"
#include "shell/QOVForm.h"
#include "shell/ShellTestSupport.h"

namespace {

// The product window with the program file of the test's choosing.
class THelpMainForm : public TPLIXMainForm {
public:
  std::string Program;
  std::string ProgramPath() const override { return Program; }
};

struct TFormGuard {
  TQOVFormForm* Form;
  ~TFormGuard() { FreeForm(Form); }
};

struct TRun {
  int Code = -1;
  QString Out, Err;
};

// Runs the viewer where no display exists: answering must not need one.
TRun RunViewer(const QStringList& args) {
  QProcess process;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove("DISPLAY");
  env.remove("WAYLAND_DISPLAY");
  env.insert("QT_QPA_PLATFORM", "xcb");
  process.setProcessEnvironment(env);
  process.start(TABULIX_GUI_PATH, args);
  TRun run;
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  run.Code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
  run.Out = QString::fromUtf8(process.readAllStandardOutput());
  run.Err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

std::string HelpChosenFor(const std::string& program, const std::string& language) {
  THelpMainForm* form = CreateForm<THelpMainForm>();
  TFormGuard guard{form};
  form->Program = program;
  form->ChangeLanguage(language);
  form->SelectHelpFile();
  LangManager().SetLanguage("enu");
  return ApplicationHelpFile();
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing " + path.toUtf8() + ">");
}

}  // namespace

class TTabulixTest : public QObject {
  Q_OBJECT

private slots:
  void HelpAndVersionAreAnsweredOnTheTerminal_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");  // the start of the output
    QTest::newRow("help") << QStringList{"--help"} << "Usage:\n  tabulix [-lang:enu|-lang:plk] [FILE.sav ...]\n";
    QTest::newRow("short help") << QStringList{"-h"} << "Usage:\n";
    QTest::newRow("help after a file") << QStringList{"-lang:plk", "data.sav", "--help"} << "Usage:\n";
    QTest::newRow("version") << QStringList{"--version"} << "tabulix " TABULIX_VERSION "\n";
  }
  void HelpAndVersionAreAnsweredOnTheTerminal() {
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    const TRun run = RunViewer(args);
    QCOMPARE(run.Code, 0);
    QVERIFY2(run.Out.startsWith(expected), qPrintable(run.Out));
    QCOMPARE(run.Err, QString());
    if (args.contains("--version")) QCOMPARE(run.Out, expected);
    else QVERIFY(run.Out.contains("--version") && run.Out.contains("tabulix-cli --help"));
  }

  // One version text wherever the program shows one: both programs' --version,
  // the main window's caption, the About box and the status bar's badge.
  void EveryPlaceShowsTheSameVersion() {
    const TRun viewer = RunViewer({"--version"});
    QProcess cli;
    cli.start(TABULIX_CLI_PATH, {"--version"});
    QVERIFY(cli.waitForFinished(60000));
    const QString version = viewer.Out.section(' ', 1).trimmed();
    QVERIFY2(!version.isEmpty(), qPrintable(viewer.Out));
    QCOMPARE(QString::fromUtf8(cli.readAllStandardOutput()), "tabulix-cli " + version + "\n");

    TShellTestScope scope;
    SetApp(std::make_unique<TPLIXApp>());  // the product's own answers, not a test's
    auto* main = CreateForm<TPLIXMainForm>();
    TFormGuard mainGuard{main};
    QCOMPARE(main->windowTitle(), "QOV Tabulix " + version);
    TQOVLogoForm* logo = main->CreateLogoForm(false);
    TFormGuard logoGuard{logo};
    auto* about = dynamic_cast<TQOVLogoBlueForm*>(logo);
    QVERIFY(about);
    const QString shown = about->ProductVersionAndDateLabel->text();
    QVERIFY2(shown.startsWith("Version " + version + " released "), qPrintable(shown));
    QVERIFY(main->StatusbarPane);
    QCOMPARE(main->StatusbarPane->LogoImage->toolTip(), "Logo of Tabulix developers — QOV Tabulix " + version);
  }

  void WithoutThemAWindowIsWanted() {
    // A file to open needs the display, which is not there: the program says so
    // instead of printing help (so the answers above are not just any exit).
    const TRun run = RunViewer({"data.sav"});
    QVERIFY(run.Code != 0);
    QVERIFY(!run.Out.contains("Usage:"));
  }

  void TheBuildPutsTheHelpBesideTheProgram() {
    const QDir bin = QFileInfo(TABULIX_GUI_PATH).absoluteDir();
    for (const char* name : {"tabulix_enu.html", "tabulix_plk.html", "tabulix.css"})
      QCOMPARE(ReadAll(bin.filePath(name)), ReadAll(QString(TABULIX_SOURCE_DIR "/help/") + name));
    TShellTestScope scope;
    QCOMPARE(QString::fromStdString(HelpChosenFor(TABULIX_GUI_PATH, "plk")), bin.filePath("tabulix_plk.html"));
    QCOMPARE(QString::fromStdString(HelpChosenFor(TABULIX_GUI_PATH, "enu")), bin.filePath("tabulix_enu.html"));
  }

  void HelpDoesNotDependOnWhereTheBuildFolderIs() {
    // A build folder inside a source tree finds no help of the sources next door:
    // only what the build put beside the program counts.
    TShellTestScope scope;
    TTempDir tree;
    std::filesystem::create_directories(tree / "help");
    std::filesystem::create_directories(tree / "build");
    WriteTextFile(tree / "help/tabulix_enu.html", "<html></html>");
    QCOMPARE(HelpChosenFor(tree / "build/tabulix", "enu"), tree / "build/tabulix.html");
    WriteTextFile(tree / "build/tabulix_enu.html", "<html></html>");
    QCOMPARE(HelpChosenFor(tree / "build/tabulix", "enu"), tree / "build/tabulix_enu.html");
  }

  void InstallPutsProgramHelpAndIconInPlace() {
    TTempDir prefix;
    QProcess install;
    install.setProcessChannelMode(QProcess::MergedChannels);
    install.start(TABULIX_CMAKE_COMMAND, {"--install", TABULIX_BINARY_DIR, "--prefix", QString::fromStdString(prefix.Path)});
    QVERIFY(install.waitForFinished(300000));
    QVERIFY2(install.exitCode() == 0, install.readAll().constData());

    const QDir root(QString::fromStdString(prefix.Path));
    QVERIFY(QFileInfo(root.filePath("bin/tabulix")).isExecutable());
    QVERIFY(QFileInfo(root.filePath("bin/tabulix-cli")).isExecutable());
    for (const char* name : {"tabulix_enu.html", "tabulix_plk.html", "tabulix.css"})
      QCOMPARE(ReadAll(root.filePath(QString("share/tabulix/help/") + name)),
               ReadAll(QString(TABULIX_SOURCE_DIR "/help/") + name));
    QCOMPARE(ReadAll(root.filePath("share/icons/hicolor/scalable/apps/tabulix.svg")),
             ReadAll(TABULIX_SOURCE_DIR "/shell/icons/tabulix.svg"));
#ifdef TABULIX_ICON_PNG
    QImage png(root.filePath("share/icons/hicolor/48x48/apps/tabulix.png"));
    QCOMPARE(png.size(), QSize(48, 48));
#endif
    // The installed program finds its help under share/.
    TShellTestScope scope;
    QCOMPARE(QString::fromStdString(HelpChosenFor(prefix / "bin/tabulix", "plk")),
             root.filePath("share/tabulix/help/tabulix_plk.html"));
  }

  void StartUpOffersTheProgramForSpssFiles() {
    TShellTestScope scope;
    TTempDir system;
    TScopedEnv dataDirs("XDG_DATA_DIRS", system.Path);
    TScopedEnv configDirs("XDG_CONFIG_DIRS", system / "xdg");
    std::filesystem::create_directories(system / "mime");
    std::filesystem::create_directories(system / "applications");
    WriteTextFile(system / "mime/globs2", "50:application/x-spss-sav:*.zsav\n50:application/x-spss-sav:*.sav\n");
    WriteTextFile(system / "applications/org.gnu.pspp.desktop",
                  "[Desktop Entry]\nType=Application\nName=PSPP\nExec=psppire %F\nMimeType=application/x-spss-sav;\n");
    std::filesystem::create_directories(scope.Config.Path);
    WriteTextFile(scope.Config / "mimeapps.list", "[Default Applications]\napplication/x-spss-sav=org.gnu.pspp.desktop;\n");

    scope.App->RegisterDocumentTypes();

    const QString program = QCoreApplication::applicationFilePath();
    const std::string id = QFileInfo(program).fileName().toLower().toStdString() + ".desktop";
    const std::string entry = ReadTextFile(scope.Data / ("applications/" + id));
    QVERIFY2(entry.find("MimeType=application/x-qov.kwx;application/x-spss-sav;application/x-spss-por;\n") != std::string::npos, entry.c_str());
    QVERIFY(entry.find("Icon=" + QFileInfo(program).completeBaseName().toLower().toStdString() + "\n") != std::string::npos);
    // The document type became the program's; the SPSS files stay PSPP's.
    QCOMPARE(ReadTextFile(scope.Config / "mimeapps.list"),
             "[Default Applications]\napplication/x-qov.kwx=" + id + ";\napplication/x-spss-sav=org.gnu.pspp.desktop;\n");
    QCOMPARE(GetAssociatedCommand(".sav"), std::string("psppire %F"));
  }
};

QTEST_MAIN(TTabulixTest)
#include "Tabulix_qtest.moc"
