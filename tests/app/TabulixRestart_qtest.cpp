// The real program, started twice: what one run stores (language, window place
// and size, bars, the dialogs' folder, recent files, export choices, the
// encodings chosen for files) is what the next one finds,
// however the first run ended: closed by the desktop (SIGTERM, SIGHUP) or by
// losing its display.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "foundation/FoundationTestSupport.h"
#include "foundation/QOVRegistry.h"
#include "support/SavBuilder.h"

namespace {

const std::string kKey = "Software\\Tabulix developers\\QOV Tabulix\\";

struct TValue {
  const char* Group;
  const char* Name;
  int Number;  // -1: a string value
  std::string Text;
};

std::string Read(const TValue& v) {
  TQOVRegistry registry;
  if (!registry.OpenKey(kKey, v.Group, false)) return "<no group>";
  TQOVKeyCloser closer(registry);
  return v.Number < 0 ? registry.ReadString(v.Name, "<none>") : std::to_string(registry.ReadInteger(v.Name, -99));
}

void Write(const std::vector<TValue>& values) {
  TQOVRegistry registry;
  for (const TValue& v : values) {
    QVERIFY(registry.OpenKey(kKey, v.Group, true));
    if (v.Number < 0) registry.WriteString(v.Name, v.Text);
    else registry.WriteInteger(v.Name, v.Number);
    registry.CloseKey();
  }
}

std::vector<std::string> Recents() {
  TQOVRegistry registry;
  std::vector<std::string> files;
  if (!registry.OpenKey(kKey, "Recents", false)) return files;
  TQOVKeyCloser closer(registry);
  const int count = registry.ReadInteger("Count", 0);
  for (int i = 0; i < count; ++i) files.push_back(registry.ReadString("File" + std::to_string(i), ""));
  return files;
}

// The program's settings and desktop files in config, its socket in runtime.
QProcessEnvironment ProgramEnvironment(const TTempDir& config, const TTempDir& runtime) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_CONFIG_HOME", QString::fromStdString(config.Path));
  env.insert("XDG_DATA_HOME", QString::fromStdString(config.Path));
  env.insert("XDG_RUNTIME_DIR", QString::fromStdString(runtime.Path));
  env.insert("ASAN_OPTIONS", "detect_leaks=0");
  env.insert("LC_ALL", "C.UTF-8");
  return env;
}

std::string SmallSav(const TTempDir& dir, const std::string& name) {
  SavBuilder b;
  b.vars = {{"X", 0, 0, 8}};
  b.cases.push_back({Num(1)});
  const std::string path = dir / name;
  WriteFileBytes(path, b.Build());
  return path;
}

}  // namespace

class TTabulixRunTest : public QObject {
  Q_OBJECT

  // Starts the program with the files; returns once it listens for a second start
  // and has had time to open them.
  bool Start(QProcess& process, const QProcessEnvironment& env, const QStringList& files, const QString& runtime) {
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(TABULIX_GUI_PATH, files);
    if (!process.waitForStarted(10000)) return false;
    const QString socket = QDir(runtime).filePath("tabulix-instance");
    for (int i = 0; i < 300 && !QFile::exists(socket); ++i) QTest::qWait(100);
    // The files open at the first idle moment after the window shows.
    QTest::qWait(3000);
    return QFile::exists(socket) && process.state() == QProcess::Running;
  }

private slots:
  void SettingsAndRecentFilesSurviveTheEndOfARun_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("SIGTERM") << "term";
    QTest::newRow("SIGHUP (session ends)") << "hup";
    QTest::newRow("display lost") << "display";
  }

  void SettingsAndRecentFilesSurviveTheEndOfARun() {
    QFETCH(QString, how);
    QString xvfb;
    if (how == "display") {
      xvfb = QStandardPaths::findExecutable("Xvfb");
      if (xvfb.isEmpty()) QSKIP("Xvfb is not installed");
    }
    TTempDir config, runtime, data;
    ::chmod(runtime.Path.c_str(), 0700);
    TScopedEnv configEnv("XDG_CONFIG_HOME", config.Path);
    const std::string older = SmallSav(data, "older.sav");
    const std::string first = SmallSav(data, "first.sav"), second = SmallSav(data, "second.sav");

    // A previous run's settings, all away from their defaults.
    const std::vector<TValue> stored = {
        {"Language", "Current", -1, "plk"},      {"MainWindow", "Left", 40, ""},
        {"MainWindow", "Top", 30, ""},           {"MainWindow", "Width", 700, ""},
        {"MainWindow", "Height", 500, ""},       {"MainWindow", "Maximized", 0, ""},
        {"Views", "Statusbar", 0, ""},           {"Views", "Toolbar", 0, ""},
        {"Views", "ToolbarMDIChildList", 0, ""}, {"Files", "LastDir", -1, data.Path},
        {"Help", "Version", -1, "5.00"},         {"Recents", "Count", 1, ""},
        {"Recents", "File0", -1, older},
    };
    Write(stored);
    // Export choices and the encodings chosen for files, as the program writes
    // them back: only a run that read them can turn "true" into 1 and drop the
    // entry without an encoding.
    Write({{"Export", "DatesAsText", 5, ""}, {"Export", "TextAsUtf8", 7, ""},
           {"Encodings", "Count", 2, ""}, {"Encodings", "File0", -1, first},
           {"Encodings", "Encoding0", -1, "WINDOWS-1250"}, {"Encodings", "File1", -1, second}});
    const std::vector<TValue> rewritten = {
        {"Export", "DatesAsText", 1, ""}, {"Export", "TextAsUtf8", 1, ""},       {"Encodings", "Count", 1, ""},
        {"Encodings", "File0", -1, first}, {"Encodings", "Encoding0", -1, "WINDOWS-1250"},
        {"Encodings", "File1", -1, "<none>"},
    };

    QProcessEnvironment env = ProgramEnvironment(config, runtime);
    QProcess xserver;
    // A display number of our own, free now.
    int number = 100 + static_cast<int>(::getpid() % 800);
    while (QFile::exists(QString("/tmp/.X11-unix/X%1").arg(number)) || QFile::exists(QString("/tmp/.X%1-lock").arg(number)))
      ++number;
    const QString display = QString(":%1").arg(number);
    if (how == "display") {
      xserver.start(xvfb, {display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
      QVERIFY(xserver.waitForStarted(5000));
      QTest::qWait(1000);
      env.insert("DISPLAY", display);
      env.insert("QT_QPA_PLATFORM", "xcb");
    } else {
      env.insert("QT_QPA_PLATFORM", "offscreen");
    }

    for (int run = 1; run <= 2; ++run) {
      QProcess program;
      // The first run opens two files; the second opens none.
      const QStringList files = run == 1 ? QStringList{QString::fromStdString(first), QString::fromStdString(second)}
                                         : QStringList{};
      QVERIFY2(Start(program, env, files, QString::fromStdString(runtime.Path)), qPrintable(how));
      if (how == "display" && run == 1) {
        xserver.terminate();
        QVERIFY(xserver.waitForFinished(10000));
      } else {
        ::kill(static_cast<pid_t>(program.processId()), how == "hup" ? SIGHUP : SIGTERM);
      }
      QVERIFY(program.waitForFinished(30000));
      // Never an abort ("pure virtual method called" gave 134) or another crash.
      QCOMPARE(program.exitStatus(), QProcess::NormalExit);
      QVERIFY2(program.exitCode() == 0 || (how == "display" && run == 1), qPrintable(QString::number(program.exitCode())));

      std::vector<TValue> expected = rewritten;
      expected.insert(expected.end(), stored.begin(), stored.end());
      for (const TValue& v : expected) {
        if (std::string(v.Group) == "Recents") continue;
        const std::string expected = v.Number < 0 ? v.Text : std::to_string(v.Number), actual = Read(v);
        QVERIFY2(actual == expected, (std::string(v.Group) + "/" + v.Name + ": " + actual).c_str());
      }
      // Both files of the first run, most recent first, then the older one.
      QCOMPARE(Recents(), (std::vector<std::string>{second, first, older}));
      // The desktop lists the program by the product's name, not its file's.
      QFile entry(QString::fromStdString(config / "applications/tabulix.desktop"));
      QVERIFY(entry.open(QIODevice::ReadOnly));
      const QByteArray desktop = entry.readAll();
      QVERIFY2(desktop.contains("\nName=Tabulix\n"), desktop.constData());
      if (how == "display" && run == 1) {
        // The second run needs a display again.
        xserver.start(xvfb, {display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        QVERIFY(xserver.waitForStarted(5000));
        QTest::qWait(1000);
      }
    }
    if (xserver.state() == QProcess::Running) {
      xserver.terminate();
      xserver.waitForFinished(10000);
    }
  }

  void SettingsLockedByAnotherProcessAreNotWaitedForNorOverwritten() {
    TTempDir config, runtime;
    ::chmod(runtime.Path.c_str(), 0700);
    TScopedEnv configEnv("XDG_CONFIG_HOME", config.Path);
    Write({{"Language", "Current", -1, "plk"}, {"MainWindow", "Maximized", 0, ""}, {"Views", "Toolbar", 0, ""},
           {"Recents", "Count", 1, ""}, {"Recents", "File0", -1, "/data/survey.sav"}});
    const std::string file = config / "tabulix/settings.conf";
    const std::string before = ReadTextFile(file);

    QProcessEnvironment env = ProgramEnvironment(config, runtime);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    {
      TLockHolder holder(file + ".lock");
      QVERIFY(holder.Held);
      QProcess program;
      // The start goes on with the defaults (and says so) instead of waiting.
      QVERIFY(Start(program, env, {}, QString::fromStdString(runtime.Path)));
      // The end of the start-up: the desktop entry is written after the settings are read.
      const QString entry = QString::fromStdString(config / "applications/tabulix.desktop");
      for (int i = 0; i < 300 && !QFile::exists(entry); ++i) QTest::qWait(100);
      QVERIFY(QFile::exists(entry));
      QTest::qWait(2000);
      QCOMPARE(program.state(), QProcess::Running);
      ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
      QVERIFY(program.waitForFinished(30000));
      QCOMPARE(program.exitStatus(), QProcess::NormalExit);
      QCOMPARE(program.exitCode(), 0);
    }
    // Its end wrote nothing over the settings it never read.
    QCOMPARE(ReadTextFile(file), before);
  }
};

QTEST_GUILESS_MAIN(TTabulixRunTest)
#include "TabulixRestart_qtest.moc"
