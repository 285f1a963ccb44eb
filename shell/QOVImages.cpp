/*
 * Supplies the program's pictures as scalable SVG icons drawn from compiled-in resources.
 * TQOVSvgIconEngine renders its file afresh for each requested size and mode and keeps the results
 * in QPixmapCache. The data module is made on first use under the application object. It loads
 * every file of kImageFiles into the tool bar and menu image lists in TQOVImageIndex order.
 * AssignActionImages then gives a form's actions their icons by object name, and
 * CreateImagesModule also sets the application's window icon.
 */
#include "shell/QOVImages.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPixmapCache>
#include <QPointer>
#include <QSvgRenderer>
#include <QWidget>

#include <array>
#include <utility>

// Outside any namespace, as the resource system wants it.
static void InitImageResources() { Q_INIT_RESOURCE(QOVImages); }

namespace {

// Draws the image at the size asked instead of scaling one bitmap, so the
// pictures stay sharp in menus, on the tool bar and in the window manager.
class TQOVSvgIconEngine : public QIconEngine {
public:
  explicit TQOVSvgIconEngine(QString fileName) : FileName_(std::move(fileName)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    // Draws in device pixels: a 16×16 place at ratio 2 asks for a 32×32 pixmap, which the ratio
    // then draws back at 16×16 logical size. Without a paint device the ratio is 1.
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap image = pixmap((QSizeF(rect.size()) * ratio).toSize(), mode, state);
    image.setDevicePixelRatio(ratio);
    painter->drawPixmap(rect.topLeft(), image);
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
    if (size.isEmpty()) return {};
    // The key holds the file, the pixel size and the mode, so each size and the dimmed form are
    // cached apart. The state is ignored because both states use the same picture.
    const QString key = QString("tabulix-image:%1:%2x%3:%4")
                            .arg(FileName_)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(static_cast<int>(mode));
    QPixmap result;
    if (QPixmapCache::find(key, &result)) return result;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    // A missing or invalid file still gives a fully transparent pixmap of the requested size.
    image.fill(Qt::transparent);
    QSvgRenderer renderer(FileName_);
    if (renderer.isValid()) {
      // A square picture in a wider place keeps its shape, centred.
      const QSizeF side = QSizeF(renderer.defaultSize()).scaled(QSizeF(size), Qt::KeepAspectRatio);
      QPainter painter(&image);
      renderer.render(&painter, QRectF(QPointF((size.width() - side.width()) / 2, (size.height() - side.height()) / 2), side));
    }
    // Dimming happens before caching, so it is done once per size.
    if (mode == QIcon::Disabled) Dim(image);
    result = QPixmap::fromImage(image);
    QPixmapCache::insert(key, result);
    return result;
  }

  // Any size can be drawn, so every requested size is also the actual size.
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }

  // The sizes a window manager is offered for the program's icon.
  QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
    QList<QSize> sizes;
    for (int side : {16, 20, 22, 24, 32, 48, 64, 128, 256}) sizes << QSize(side, side);
    return sizes;
  }

  // The icon counts as null when its file is missing.
  bool isNull() override { return !QFile::exists(FileName_); }
  QIconEngine* clone() const override { return new TQOVSvgIconEngine(FileName_); }
  QString key() const override { return "TQOVSvgIconEngine"; }

private:
  // Unavailable commands: grey and faint, in every style alike.
  static void Dim(QImage& image) {
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x) {
        // Scaling both the alpha and the grey by 2/5 keeps the pixel a valid premultiplied value.
        // Opaque white becomes grey 102 at alpha 102, and opaque black becomes grey 0 at alpha
        // 102.
        const int alpha = qAlpha(line[x]) * 2 / 5;
        const int grey = qGray(line[x]) * 2 / 5;  // premultiplied like the alpha
        line[x] = qRgba(grey, grey, grey, alpha);
      }
    }
  }

  QString FileName_;
};

// The resource of each picture, in the order of TQOVImageIndex.
constexpr std::array<const char*, iiImageCount> kImageFiles = {
    "tabulix.svg",          // iiApplication
    "open.svg",             // iiFileOpen
    "close.svg",            // iiFileClose
    "close-all.svg",        // iiFileCloseAll
    "export.svg",           // iiFileExport
    "exit.svg",             // iiProgramExit
    "window-list.svg",      // iiWindowList
    "window-next.svg",      // iiWindowNext
    "window-previous.svg",  // iiWindowPrevious
    "cascade.svg",          // iiWindowCascade
    "tile-horizontal.svg",  // iiWindowTileHoriz
    "tile-vertical.svg",    // iiWindowTileVert
    "arrange.svg",          // iiWindowArrange
    "preferences.svg",      // iiEditPrefs
    "help.svg",             // iiHelpContents
    "about.svg",            // iiHelpAbout
    "document.svg",         // iiDocument
};

// Maps action object names to pictures. iiApplication and iiDocument have no action here; any name
// not listed gives -1.
const std::pair<const char*, TQOVImageIndex> kActionImages[] = {
    {"FileOpenAction", iiFileOpen},
    {"FileCloseAction", iiFileClose},
    {"FileCloseAllAction", iiFileCloseAll},
    {"FileExportAction", iiFileExport},
    {"ProgramExitAction", iiProgramExit},
    {"WindowListAction", iiWindowList},
    {"WindowNextAction", iiWindowNext},
    {"WindowPrevAction", iiWindowPrevious},
    {"WindowCascadeAction", iiWindowCascade},
    {"WindowTileHorizAction", iiWindowTileHoriz},
    {"WindowTileVertAction", iiWindowTileVert},
    {"WindowArrangeAction", iiWindowArrange},
    {"EditPrefsAction", iiEditPrefs},
    {"HelpContentsAction", iiHelpContents},
    {"HelpAboutAction", iiHelpAbout},
};

// The module's parent is the application object, so it is deleted with the application; the
// QPointer is then null, and the next call would make a new module.
QPointer<TQOVImages_DataModule> gModule;

}  // namespace

QIcon ScalableIcon(const QString& fileName) { return QIcon(new TQOVSvgIconEngine(fileName)); }

// ---- TQOVImageList ----

QIcon TQOVImageList::Icon(int index) const {
  // An index out of range gives a null icon.
  return index >= 0 && index < Count() ? Icons_[static_cast<std::size_t>(index)] : QIcon();
}

int TQOVImageList::Add(const QIcon& icon) {
  Icons_.push_back(icon);
  // Returns the new icon's index. Adding the icons in kImageFiles order therefore makes each index
  // equal its TQOVImageIndex value.
  return Count() - 1;
}

// ---- TQOVImages_DataModule ----

TQOVImages_DataModule::TQOVImages_DataModule(QObject* parent) : QObject(parent) {
  setObjectName("QOVImages_DataModule");
  // Registers the resources before any ":/images/" path is read.
  InitImageResources();
  for (const char* file : kImageFiles) {
    const QIcon icon = ScalableIcon(QString(":/images/") + file);
    XAVToolbarImageList.Add(icon);
    // QIcon is implicitly shared, so both lists hold the same engine for each picture.
    XAVMenuImageList.Add(icon);
  }
}

int TQOVImages_DataModule::ImageIndexOfAction(const QString& actionName) {
  for (const auto& [name, index] : kActionImages)
    if (actionName == QLatin1String(name)) return index;
  return -1;
}

void TQOVImages_DataModule::AssignActionImages(QWidget* form) const {
  if (!form) return;
  // findChildren searches all descendants, so actions held by nested widgets are found too. Only
  // actions without an icon get one, so an icon set in the design is kept.
  for (QAction* action : form->findChildren<QAction*>()) {
    const int index = ImageIndexOfAction(action->objectName());
    if (index >= 0 && action->icon().isNull()) action->setIcon(XAVMenuImageList.Icon(index));
  }
}

TQOVImages_DataModule& QOVImages_DataModule() {
  // Made on the first call only; every later call returns the same module.
  if (!gModule) gModule = new TQOVImages_DataModule(QCoreApplication::instance());
  return *gModule;
}

TQOVImages_DataModule& CreateImagesModule() {
  TQOVImages_DataModule& module = QOVImages_DataModule();
  QApplication::setWindowIcon(module.ApplicationIcon());
  return module;
}
