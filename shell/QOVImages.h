#pragma once
// The shared pictures of the tool bars, menus and window lists: one scalable set
// drawn for this program and kept in its resources, in image lists that give each
// picture a fixed place.

#include <QIcon>
#include <QObject>
#include <QSize>
#include <QString>

#include <vector>

class QWidget;

// The place of each picture in the image lists.
enum TQOVImageIndex {
  iiApplication,  // the program: a table
  iiFileOpen,     // the tool bar's open button stands at 1
  iiFileClose,
  iiFileCloseAll,
  iiFileExport,
  iiProgramExit,
  iiWindowList,
  iiWindowNext,
  iiWindowPrevious,
  iiWindowCascade,
  iiWindowTileHoriz,
  iiWindowTileVert,
  iiWindowArrange,
  iiEditPrefs,
  iiHelpContents,
  iiHelpAbout,
  iiDocument,  // a data file's window, in the window list and the tab bar
  iiImageCount
};

// Pictures in a fixed order, shown at one size.
class TQOVImageList {
public:
  explicit TQOVImageList(QSize size) : Size_(size) {}

  int Count() const { return static_cast<int>(Icons_.size()); }
  QSize Size() const { return Size_; }
  // The picture at the index; a null icon outside the list.
  QIcon Icon(int index) const;
  // Appends the picture; gives its index.
  int Add(const QIcon& icon);

private:
  QSize Size_;
  std::vector<QIcon> Icons_;
};

class TQOVImages_DataModule : public QObject {
public:
  explicit TQOVImages_DataModule(QObject* parent = nullptr);

  // Tool bars.
  TQOVImageList XAVToolbarImageList{QSize(20, 20)};
  // Menus, the window list and the tab bar of open windows.
  TQOVImageList XAVMenuImageList{QSize(16, 16)};

  QIcon ApplicationIcon() const { return XAVMenuImageList.Icon(iiApplication); }

  // The picture of an action by the action's name ("FileOpenAction"); -1 for none.
  static int ImageIndexOfAction(const QString& actionName);
  // Gives every action of the form (and of the forms inside it) that has a
  // picture and no icon of its own its picture.
  void AssignActionImages(QWidget* form) const;
};

// The program's image module. The start-up makes it (CreateImagesModule); where
// nothing did (a form made on its own, as in tests) the first use makes it. It
// lives as long as the Qt application.
TQOVImages_DataModule& QOVImages_DataModule();
// Makes the module when there is none, and makes the program's picture the icon
// of every window that has none of its own.
TQOVImages_DataModule& CreateImagesModule();

// A picture drawn from a scalable image file (a resource path) at any size asked.
QIcon ScalableIcon(const QString& fileName);
