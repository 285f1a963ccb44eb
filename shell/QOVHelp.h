#pragma once
// The program's own help viewer: the help pages beside the program shown in a
// window of ours, at the topic asked for, with the page's contents, back and
// forward, and find in the page. It needs nothing installed on the desktop.
//
// One window serves the whole program. Opened while a modal dialog is up, it
// becomes that dialog's child window, so that it can be read and scrolled while
// the dialog waits; when the dialog goes, the window returns to the main window.

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QSplitter>
#include <QTextBrowser>
#include <QToolBar>
#include <QUrl>

#include <string>

#include "shell/QOVWindow.h"

class TQOVHelpForm : public TQOVWindowForm {
public:
  explicit TQOVHelpForm(QWidget* parent = nullptr);

  void SetTexts() override;

  // Shows the page (a local file) at the topic (an anchor of the page; empty:
  // the top). False when the file cannot be read (the window is left as it
  // was) or shows nothing.
  bool ShowTopic(const std::string& fileName, const std::string& topic);
  // Looks for the text from the cursor on (backward: towards the top), going
  // round the page once; false when the page does not hold it.
  bool FindText(const QString& text, bool backward = false);

  // The window's parent: the main window, or the modal dialog it is lent to
  // until that dialog is hidden.
  void SetOwner(QWidget* owner);

  // The page and topic on show.
  QUrl Source() const { return Browser->source(); }
  // The anchors of the page's headings, in page order, with their titles.
  QStringList ContentsTopics() const;

  QToolBar* HelpToolBar = nullptr;
  QAction* ContentsAction = nullptr;
  QAction* BackAction = nullptr;
  QAction* ForwardAction = nullptr;
  QAction* FindAction = nullptr;  // Ctrl+F: to the find field
  QAction* FindNextAction = nullptr;
  QAction* FindPreviousAction = nullptr;
  QAction* CloseAction = nullptr;
  QLabel* FindLabel = nullptr;
  QLineEdit* FindEdit = nullptr;
  QLabel* FindResultLabel = nullptr;
  QSplitter* Splitter = nullptr;
  QListWidget* ContentsList = nullptr;
  QTextBrowser* Browser = nullptr;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // The list of the page's topics, with the topic on show chosen in it.
  void FollowSource(const QUrl& url);
  void FillContents();
  void LinkClicked(const QUrl& url);
  void FollowFind(bool backward);
  // The topic after a page is shown; Qt scrolls to an anchor only when it has laid out the page.
  void ScrollToTopic(const QString& topic);

  bool NotFound_ = false;
  QUrl ContentsPage_;  // the page the contents list was made for
};

// The one help window; null until help is first shown, and after CloseHelpWindow.
TQOVHelpForm* HelpWindow();
// Shows the page at the topic in the help window, made when needed.
bool ShowHelpWindow(const std::string& fileName, const std::string& topic);
// Closes and frees the help window, when there is one.
void CloseHelpWindow();
