// The shared pictures: the image lists, their drawing at any size, the pictures of
// the actions, and the program's start-up giving its windows and tool bar them.

#include <QApplication>
#include <QFile>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTest>

#include <set>

#include "shell/PLIXMain.h"
#include "shell/PLIXToolbar.h"
#include "shell/QOVImages.h"
#include "shell/ShellTestSupport.h"

namespace {

// Draws the icon as a square of the given side and converts it to ARGB32, so that equality checks
// and pixel reads do not depend on the pixmap's native format.
QImage Render(const QIcon& icon, int side, QIcon::Mode mode = QIcon::Normal) {
  return icon.pixmap(QSize(side, side), mode).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Counts the pixels that are more than half opaque, meaning alpha above 128.
int OpaquePixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += qAlpha(image.pixel(x, y)) > 128;
  return n;
}

// Whether any pixel is clearly coloured rather than grey.
bool HasColour(const QImage& image) {
  // A pixel counts as coloured when its channel spread is over 40. For example, (200,100,100) has
  // a spread of 100 and counts, while (120,110,115) has a spread of 10 and does not.
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = image.pixel(x, y);
      if (qAlpha(p) > 0 && std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)}) > 40)
        return true;
    }
  return false;
}

}  // namespace

class TQOVImagesTest : public QObject {
  Q_OBJECT

private slots:
  // Both lists hold iiImageCount pictures, at 20 pixels for the tool bar and 16 for menus. Indices
  // just outside the range, -1 and iiImageCount, give null icons.
  void ListsHoldEveryPictureInItsPlace() {
    TQOVImages_DataModule& images = QOVImages_DataModule();
    QCOMPARE(images.XAVToolbarImageList.Count(), int(iiImageCount));
    QCOMPARE(images.XAVMenuImageList.Count(), int(iiImageCount));
    QCOMPARE(images.XAVToolbarImageList.Size(), QSize(20, 20));
    QCOMPARE(images.XAVMenuImageList.Size(), QSize(16, 16));
    // The tool bar's open button takes the picture at 1.
    QCOMPARE(Render(images.XAVToolbarImageList.Icon(1), 20), Render(ScalableIcon(":/images/open.svg"), 20));
    QCOMPARE(Render(images.ApplicationIcon(), 32), Render(ScalableIcon(":/images/tabulix.svg"), 32));
    QVERIFY(images.XAVToolbarImageList.Icon(-1).isNull());
    QVERIFY(images.XAVToolbarImageList.Icon(iiImageCount).isNull());
  }

  void EveryPictureIsDrawnSharpAtEverySize_data() {
    QTest::addColumn<int>("side");
    // Sizes from below the lists' own sizes up to 256, to show each picture is drawn at the
    // requested size.
    for (int side : {16, 20, 24, 48, 256}) QTest::addRow("%d", side) << side;
  }
  void EveryPictureIsDrawnSharpAtEverySize() {
    QFETCH(int, side);
    const TQOVImageList& list = QOVImages_DataModule().XAVMenuImageList;
    std::set<QByteArray> seen;
    for (int i = 0; i < list.Count(); ++i) {
      const QIcon icon = list.Icon(i);
      QVERIFY(!icon.isNull());
      const QImage image = Render(icon, side);
      QCOMPARE(image.size(), QSize(side, side));  // drawn at the size, not scaled from another
      // Something to see, yet not a filled square.
      QVERIFY2(OpaquePixels(image) > side * side / 8, qPrintable(QString::number(i)));
      QVERIFY2(OpaquePixels(image) < side * side, qPrintable(QString::number(i)));
      QVERIFY2(HasColour(image), qPrintable(QString::number(i)));
      // The raw bytes of each rendering go into a set, so the set is as large as the list only if
      // all pictures differ.
      seen.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()), int(image.sizeInBytes())));
    }
    QCOMPARE(int(seen.size()), list.Count());  // no two pictures alike
  }

  void UnavailableCommandsLookGreyAndFaint() {
    const QIcon icon = QOVImages_DataModule().XAVMenuImageList.Icon(iiFileExport);
    const QImage normal = Render(icon, 24), disabled = Render(icon, 24, QIcon::Disabled);
    QVERIFY(HasColour(normal));
    QVERIFY(!HasColour(disabled));
    // Disabled rendering must lose all colour and keep under a quarter of the normal opaque
    // pixels.
    QVERIFY(OpaquePixels(disabled) < OpaquePixels(normal) / 4);
  }

  void AMissingImageIsANullPicture() {
    QVERIFY(ScalableIcon(":/images/no-such.svg").isNull());
    QVERIFY(!ScalableIcon(":/images/close.svg").isNull());
  }

  // AssignActionImages matches actions by object name, also inside child widgets. Names without a
  // picture stay without an icon, and an icon set beforehand is kept.
  void ActionsGetThePicturesOfTheirCommands() {
    QWidget form;
    auto* open = new QAction(&form);
    open->setObjectName("FileOpenAction");
    auto* next = new QAction(&form);
    next->setObjectName("WindowNextAction");
    auto* other = new QAction(&form);
    other->setObjectName("SomethingElseAction");
    auto* own = new QAction(&form);
    own->setObjectName("FileCloseAction");
    const QIcon ownIcon = ScalableIcon(":/images/help.svg");
    own->setIcon(ownIcon);
    auto* inner = new QWidget(&form);  // a form inside the form
    auto* cascade = new QAction(inner);
    cascade->setObjectName("WindowCascadeAction");

    const TQOVImages_DataModule& images = QOVImages_DataModule();
    images.AssignActionImages(&form);
    QCOMPARE(Render(open->icon(), 16), Render(images.XAVMenuImageList.Icon(iiFileOpen), 16));
    QCOMPARE(Render(next->icon(), 16), Render(images.XAVMenuImageList.Icon(iiWindowNext), 16));
    QCOMPARE(Render(cascade->icon(), 16), Render(images.XAVMenuImageList.Icon(iiWindowCascade), 16));
    QVERIFY(other->icon().isNull());
    QCOMPARE(Render(own->icon(), 16), Render(ownIcon, 16));  // a picture set on purpose stays
  }

  // -1 marks names that have no picture. The lowercase row shows that matching is case sensitive.
  void ActionNamesMapToTheirPictures_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("index");
    QTest::newRow("open") << "FileOpenAction" << int(iiFileOpen);
    QTest::newRow("close") << "FileCloseAction" << int(iiFileClose);
    QTest::newRow("close all") << "FileCloseAllAction" << int(iiFileCloseAll);
    QTest::newRow("export") << "FileExportAction" << int(iiFileExport);
    QTest::newRow("list") << "WindowListAction" << int(iiWindowList);
    QTest::newRow("previous") << "WindowPrevAction" << int(iiWindowPrevious);
    QTest::newRow("tile across") << "WindowTileHorizAction" << int(iiWindowTileHoriz);
    QTest::newRow("tile side by side") << "WindowTileVertAction" << int(iiWindowTileVert);
    QTest::newRow("arrange") << "WindowArrangeAction" << int(iiWindowArrange);
    QTest::newRow("preferences") << "EditPrefsAction" << int(iiEditPrefs);
    QTest::newRow("help") << "HelpContentsAction" << int(iiHelpContents);
    QTest::newRow("exit") << "ProgramExitAction" << int(iiProgramExit);
    QTest::newRow("no picture") << "HelpGlossaryAction" << -1;
    QTest::newRow("case counts") << "fileopenaction" << -1;
  }
  void ActionNamesMapToTheirPictures() {
    QFETCH(QString, name);
    QFETCH(int, index);
    QCOMPARE(TQOVImages_DataModule::ImageIndexOfAction(name), index);
  }

  void StartUpGivesTheWindowsAndTheToolBarThePictures() {
    TShellTestScope scope;
    // The application icon is cleared first, so the comparison below proves that CreateForms sets
    // it.
    QApplication::setWindowIcon(QIcon());
    scope.App->CreateForms();
    auto* main = dynamic_cast<TPLIXMainForm*>(MainForm());
    QVERIFY(main);
    const QImage app = Render(QOVImages_DataModule().ApplicationIcon(), 32);
    QCOMPARE(Render(QApplication::windowIcon(), 32), app);
    QCOMPARE(Render(main->windowIcon(), 32), app);

    // The tool bar's open button shows the open picture alone.
    auto* pane = dynamic_cast<TPLIXToolbarPane*>(main->ToolbarPane);
    QVERIFY(pane);
    QCOMPARE(Render(pane->FileOpenToolButton->icon(), 20), Render(ScalableIcon(":/images/open.svg"), 20));
    QCOMPARE(pane->ToolBar->iconSize(), QSize(20, 20));
    // The button shows its picture only, at the tool bar's 20-pixel size.
    QCOMPARE(pane->FileOpenToolButton->toolButtonStyle(), Qt::ToolButtonIconOnly);

    // Menu commands carry their pictures.
    QCOMPARE(Render(main->FileOpenAction->icon(), 16), Render(ScalableIcon(":/images/open.svg"), 16));
    QCOMPARE(Render(main->WindowCascadeAction->icon(), 16), Render(ScalableIcon(":/images/cascade.svg"), 16));
    QCOMPARE(Render(main->EditPrefsAction->icon(), 16), Render(ScalableIcon(":/images/preferences.svg"), 16));

    // A child window without a picture of its own shows the program's.
    auto* content = new QWidget;
    QMdiSubWindow* child = main->MdiArea->addSubWindow(content);
    QCOMPARE(Render(child->windowIcon(), 16), Render(QOVImages_DataModule().ApplicationIcon(), 16));
  }

  void TheInstalledIconIsTheProgramsPicture() {
    // Compares the embedded resource byte for byte with the icon file in the source tree.
    QFile resource(":/images/tabulix.svg"), source(TABULIX_SOURCE_DIR "/shell/icons/tabulix.svg");
    QVERIFY(resource.open(QIODevice::ReadOnly));
    QVERIFY(source.open(QIODevice::ReadOnly));
    QCOMPARE(resource.readAll(), source.readAll());
  }
};

QTEST_MAIN(TQOVImagesTest)
#include "QOVImages_qtest.moc"
