/*
 * Runs the program's single help window: a QTextBrowser showing a local help page, a list of the
 * page's headings, back and forward, and find in the page. ShowHelpWindow makes the window on
 * first use through CreateForm, lends it to the active modal dialog or the main window through
 * SetOwner, then has ShowTopic load the file. Every page change, whatever causes it, reaches
 * FollowSource through the browser's sourceChanged signal; FollowSource rebuilds the heading list
 * only for a new page and selects the topic on show. Clicked links go through LinkClicked: local
 * files stay in the browser, other addresses go to the desktop.
 */
#include "shell/QOVHelp.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>

#include "foundation/QOVShell.h"
#include "foundation/QOVStrings.h"
#include "shell/QOVApp.h"

namespace {

// A QPointer becomes null by itself when the window is deleted, so HelpWindow answers null both
// before help is first shown and after the window is gone.
QPointer<TQOVHelpForm> gHelpWindow;

// The anchor a heading carries (its id), or empty.
QString HeadingAnchor(const QTextBlock& block) {
  // Walks the block's fragments in order and returns the first anchor name it meets. A heading
  // with no anchor gives an empty string, which the contents list treats as the top of the page.
  for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
    const QStringList names = it.fragment().charFormat().anchorNames();
    if (!names.isEmpty()) return names.first();
  }
  return {};
}

}  // namespace

// Builds the widgets only and leaves their texts empty for SetTexts. Qt::Window keeps the form a
// separate top-level window even though it has a parent.
TQOVHelpForm::TQOVHelpForm(QWidget* parent) : TQOVWindowForm(parent, Qt::Window) {
  setObjectName("HelpForm");
  resize(820, 620);

  // Each action is added to the window itself, so its shortcut works anywhere in the window and
  // not only from the tool bar. SP_CustomBase stands for "no icon" here, and FindAction is the one
  // action made that way.
  auto action = [this](const char* name, QStyle::StandardPixmap icon) {
    auto* a = new QAction(this);
    a->setObjectName(name);
    if (icon != QStyle::SP_CustomBase) a->setIcon(style()->standardIcon(icon));
    addAction(a);
    return a;
  };
  ContentsAction = action("ContentsAction", QStyle::SP_FileDialogContentsView);
  ContentsAction->setCheckable(true);
  // Checked at the start because the contents list starts out visible; the toggled connection
  // keeps the two in step.
  ContentsAction->setChecked(true);
  BackAction = action("BackAction", QStyle::SP_ArrowBack);
  BackAction->setShortcut(QKeySequence::Back);
  // Back and forward start disabled; the browser's backwardAvailable and forwardAvailable signals
  // enable them once there is history.
  BackAction->setEnabled(false);
  ForwardAction = action("ForwardAction", QStyle::SP_ArrowForward);
  ForwardAction->setShortcut(QKeySequence::Forward);
  ForwardAction->setEnabled(false);
  FindAction = action("FindAction", QStyle::SP_CustomBase);
  FindAction->setShortcut(QKeySequence::Find);
  FindNextAction = action("FindNextAction", QStyle::SP_ArrowDown);
  FindNextAction->setShortcut(QKeySequence::FindNext);
  FindPreviousAction = action("FindPreviousAction", QStyle::SP_ArrowUp);
  FindPreviousAction->setShortcut(QKeySequence::FindPrevious);
  CloseAction = action("CloseAction", QStyle::SP_DialogCloseButton);
  CloseAction->setShortcut(QKeySequence(Qt::Key_Escape));

  HelpToolBar = addToolBar(QString());
  HelpToolBar->setObjectName("HelpToolBar");
  HelpToolBar->setMovable(false);
  HelpToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  HelpToolBar->addAction(ContentsAction);
  HelpToolBar->addSeparator();
  HelpToolBar->addAction(BackAction);
  HelpToolBar->addAction(ForwardAction);
  HelpToolBar->addSeparator();
  FindLabel = new QLabel(HelpToolBar);
  FindLabel->setObjectName("FindLabel");
  FindLabel->setContentsMargins(4, 0, 4, 0);
  FindEdit = new QLineEdit(HelpToolBar);
  FindEdit->setObjectName("FindEdit");
  FindEdit->setClearButtonEnabled(true);
  FindEdit->setMaximumWidth(220);
  // With the buddy set, the mnemonic in the "&Find:" caption moves the focus to the edit.
  FindLabel->setBuddy(FindEdit);
  HelpToolBar->addWidget(FindLabel);
  HelpToolBar->addWidget(FindEdit);
  HelpToolBar->addAction(FindPreviousAction);
  HelpToolBar->addAction(FindNextAction);
  FindResultLabel = new QLabel(HelpToolBar);
  FindResultLabel->setObjectName("FindResultLabel");
  FindResultLabel->setContentsMargins(6, 0, 6, 0);
  FindResultLabel->setStyleSheet("QLabel { color: #a00000; }");
  HelpToolBar->addWidget(FindResultLabel);
  // The expanding spacer pushes the Close action to the far end of the tool bar.
  auto* spacer = new QWidget(HelpToolBar);
  spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  HelpToolBar->addWidget(spacer);
  HelpToolBar->addAction(CloseAction);

  Splitter = new QSplitter(Qt::Horizontal, this);
  Splitter->setObjectName("Splitter");
  ContentsList = new QListWidget(Splitter);
  ContentsList->setObjectName("ContentsList");
  Browser = new QTextBrowser(Splitter);
  Browser->setObjectName("Browser");
  // Links are followed here: pages of the help in this window, web and mail
  // addresses with the desktop's handlers.
  Browser->setOpenLinks(false);
  Splitter->addWidget(ContentsList);
  Splitter->addWidget(Browser);
  // Only the browser (index 1) stretches, so resizing the window widens the page and leaves the
  // list as it is. The starting sizes 200 + 620 add up to the 820 pixel window width.
  Splitter->setStretchFactor(1, 1);
  Splitter->setSizes({200, 620});
  setCentralWidget(Splitter);

  connect(ContentsAction, &QAction::toggled, ContentsList, &QWidget::setVisible);
  connect(BackAction, &QAction::triggered, Browser, &QTextBrowser::backward);
  connect(ForwardAction, &QAction::triggered, Browser, &QTextBrowser::forward);
  connect(Browser, &QTextBrowser::backwardAvailable, BackAction, &QAction::setEnabled);
  connect(Browser, &QTextBrowser::forwardAvailable, ForwardAction, &QAction::setEnabled);
  connect(Browser, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) { LinkClicked(url); });
  // sourceChanged fires for ShowTopic, for contents items, for links and for back and forward
  // alike, so one handler keeps the list in step with all of them.
  connect(Browser, &QTextBrowser::sourceChanged, this, [this](const QUrl& url) { FollowSource(url); });
  connect(ContentsList, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    const QString anchor = item->data(Qt::UserRole).toString();
    // Builds the target from the current page without its fragment and adds the item's anchor, so
    // choosing an item never leaves the page.
    QUrl url = Browser->source().adjusted(QUrl::RemoveFragment);
    if (!anchor.isEmpty()) url.setFragment(anchor);
    Browser->setSource(url);
    // A heading without an anchor is the page's title: the top.
    if (anchor.isEmpty()) Browser->verticalScrollBar()->setValue(0);
  });
  // Forwards a single click as activation, so one click on an item acts the same as activating it.
  connect(ContentsList, &QListWidget::itemClicked, ContentsList, &QListWidget::itemActivated);
  connect(FindAction, &QAction::triggered, this, [this] {
    FindEdit->setFocus();
    FindEdit->selectAll();
  });
  connect(FindNextAction, &QAction::triggered, this, [this] { FollowFind(false); });
  connect(FindPreviousAction, &QAction::triggered, this, [this] { FollowFind(true); });
  connect(FindEdit, &QLineEdit::returnPressed, this, [this] { FollowFind(false); });
  // textEdited fires only for changes the user types, not for setText. Clearing NotFound_ and
  // running SetTexts removes a stale "Not found" as soon as the search text changes.
  connect(FindEdit, &QLineEdit::textEdited, this, [this] {
    NotFound_ = false;
    SetTexts();
  });
  connect(CloseAction, &QAction::triggered, this, &QWidget::close);
}

// Also runs after FollowFind and after each edit of the find text, because the result label
// follows NotFound_. Line breaks in the product name are replaced so that the window title stays
// on one line.
void TQOVHelpForm::SetTexts() {
  TQOVWindowForm::SetTexts();
  setWindowTitle(QString::fromStdString(FillMarkers(ResolveText("<PLK>%s – pomoc<ENU>%s Help"),
                                                    {ReplaceLineBreaks(ProductInfo(aiProductName))})));
  SetActionTexts(ContentsAction, "<PLK>&Spis treści<ENU>&Contents",
                 "<PLK>Pokazuje i chowa spis tematów strony<ENU>Shows and hides the list of the page's topics");
  SetActionTexts(BackAction, "<PLK>&Wstecz<ENU>&Back", "<PLK>Temat oglądany wcześniej<ENU>The topic shown before");
  SetActionTexts(ForwardAction, "<PLK>&Dalej<ENU>&Forward",
                 "<PLK>Temat oglądany później<ENU>The topic shown after");
  SetActionTexts(FindAction, "<PLK>&Znajdź<ENU>&Find", "<PLK>Szuka tekstu na stronie<ENU>Looks for a text on the page");
  SetActionTexts(FindNextAction, "<PLK>Następne<ENU>Next",
                 "<PLK>Następne miejsce tekstu na stronie<ENU>The next place of the text on the page");
  SetActionTexts(FindPreviousAction, "<PLK>Poprzednie<ENU>Previous",
                 "<PLK>Poprzednie miejsce tekstu na stronie<ENU>The previous place of the text on the page");
  SetActionTexts(CloseAction, "<PLK>Zamknij<ENU>Close", "<PLK>Zamyka okno pomocy<ENU>Closes the help window");
  HelpToolBar->setWindowTitle(QText("<PLK>Pomoc<ENU>Help"));
  FindLabel->setText(QText("<PLK>&Znajdź:<ENU>&Find:"));
  FindEdit->setPlaceholderText(QText("<PLK>tekst na stronie<ENU>text on the page"));
  FindResultLabel->setText(NotFound_ ? QText("<PLK>Nie znaleziono<ENU>Not found") : QString());
}

bool TQOVHelpForm::ShowTopic(const std::string& fileName, const std::string& topic) {
  const QFileInfo file(QString::fromStdString(fileName));
  // Checking the file first means an unreadable file never reaches setSource, so the page and
  // history on show stay untouched.
  if (!file.isFile() || !file.isReadable()) return false;
  QUrl url = QUrl::fromLocalFile(file.absoluteFilePath());
  const QString fragment = QString::fromStdString(topic);
  if (!fragment.isEmpty()) url.setFragment(fragment);
  Browser->setSource(url);
  // A file that loads to an empty document also counts as a failure, and ShowHelpWindow then
  // leaves the window hidden.
  if (Browser->document()->isEmpty()) return false;
  // No topic: the top of the page, also of the page on show already.
  if (fragment.isEmpty()) Browser->verticalScrollBar()->setValue(0);
  ScrollToTopic(fragment);
  return true;
}

void TQOVHelpForm::ScrollToTopic(const QString& topic) {
  if (topic.isEmpty()) return;
  Browser->scrollToAnchor(topic);
  // A window shown just now lays the page out at its real width later; the
  // topic is looked for again then, or it would slide off the top.
  QTimer::singleShot(0, this, [this, topic] {
    // The check skips the second scroll when another page or topic has been chosen in the
    // meantime, so a later navigation is not undone.
    if (Browser->source().fragment() == topic) Browser->scrollToAnchor(topic);
  });
}

void TQOVHelpForm::FollowSource(const QUrl& url) {
  // The list is made again for a new page only: a topic of the same page may
  // be chosen from the list itself, whose items must outlive that.
  const QUrl page = url.adjusted(QUrl::RemoveFragment);
  if (page != ContentsPage_) {
    ContentsPage_ = page;
    FillContents();
  }
  // The topic is the URL fragment. For "help.html#export" the item whose anchor is "export" is
  // selected. An empty fragment selects the first heading that has no anchor, and when no item
  // matches, the selection is cleared.
  const QString topic = url.fragment();
  for (int i = 0; i < ContentsList->count(); ++i)
    if (ContentsList->item(i)->data(Qt::UserRole).toString() == topic) {
      ContentsList->setCurrentRow(i);
      return;
    }
  ContentsList->clearSelection();
}

void TQOVHelpForm::FillContents() {
  ContentsList->clear();
  const QTextDocument* document = Browser->document();
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    // Only heading blocks have a level above zero; ordinary paragraphs are skipped.
    const int level = block.blockFormat().headingLevel();
    if (level <= 0) continue;
    const QString title = block.text().trimmed();
    if (title.isEmpty()) continue;
    // Each level below 1 indents the title by three blanks: a level 3 heading gets six. The list
    // takes ownership of the item as its parent, and the item stores the heading's anchor (or
    // empty) for activation and matching.
    auto* item = new QListWidgetItem(QString(std::max(0, level - 1) * 3, ' ') + title, ContentsList);
    item->setData(Qt::UserRole, HeadingAnchor(block));
  }
}

QStringList TQOVHelpForm::ContentsTopics() const {
  QStringList topics;
  // Gives the stored anchors in list order, which is page order. Headings without an anchor appear
  // as empty strings.
  for (int i = 0; i < ContentsList->count(); ++i) topics << ContentsList->item(i)->data(Qt::UserRole).toString();
  return topics;
}

void TQOVHelpForm::LinkClicked(const QUrl& url) {
  // Resolving against the page on show lets relative links such as "other.html#topic" point next
  // to the current page. Only local files stay in this window; web and mail addresses go to the
  // desktop's handler fully encoded.
  const QUrl target = Browser->source().resolved(url);
  if (target.isLocalFile()) {
    Browser->setSource(target);
    // Scrolled again after setSource for the same layout reason as in ShowTopic.
    ScrollToTopic(target.fragment());
  } else {
    ShellOpen(this, target.toString(QUrl::FullyEncoded).toStdString());
  }
}

bool TQOVHelpForm::FindText(const QString& text, bool backward) {
  if (text.isEmpty()) return false;
  const QTextDocument::FindFlags flags = backward ? QTextDocument::FindBackward : QTextDocument::FindFlags();
  // A first search runs from the cursor. If it fails, the cursor goes to the opposite end and the
  // search runs once more. For example, a forward search made after the last match finds the first
  // match from the start. If the text is still not found, the old cursor is restored so the
  // current selection stays.
  if (Browser->find(text, flags)) return true;
  // Once round the page: from the other end.
  const QTextCursor before = Browser->textCursor();
  QTextCursor from(Browser->document());
  from.movePosition(backward ? QTextCursor::End : QTextCursor::Start);
  Browser->setTextCursor(from);
  if (Browser->find(text, flags)) return true;
  Browser->setTextCursor(before);
  return false;
}

void TQOVHelpForm::FollowFind(bool backward) {
  // An empty search text never counts as "not found", and FindText is not called for it.
  NotFound_ = !FindEdit->text().isEmpty() && !FindText(FindEdit->text(), backward);
  SetTexts();
}

void TQOVHelpForm::SetOwner(QWidget* owner) {
  // Returning early for the same owner avoids the hide that reparenting causes.
  if (parentWidget() == owner) return;
  if (QWidget* previous = parentWidget()) previous->removeEventFilter(this);
  // A new parent hides the window; it stays where it was, as it was.
  const bool visible = isVisible();
  const QRect place = geometry();
  setParent(owner, windowFlags());
  setGeometry(place);
  // The filter goes only on a lent-to dialog: hiding the main window must never move the help
  // window.
  if (owner && owner != MainForm()) owner->installEventFilter(this);
  if (visible) show();
}

bool TQOVHelpForm::eventFilter(QObject* watched, QEvent* event) {
  // The modal dialog this window was lent to goes away: back to the main
  // window, or the dialog would take the window with it.
  if (event->type() == QEvent::Hide && watched == parentWidget() && watched != MainForm()) SetOwner(MainForm());
  return TQOVWindowForm::eventFilter(watched, event);
}

// ---- The one help window ----

TQOVHelpForm* HelpWindow() { return gHelpWindow.data(); }

bool ShowHelpWindow(const std::string& fileName, const std::string& topic) {
  // Beside a modal dialog only its own child windows take input.
  QWidget* owner = QApplication::activeModalWidget();
  if (!owner) owner = MainForm();
  if (!gHelpWindow) gHelpWindow = CreateForm<TQOVHelpForm>(MainForm());
  TQOVHelpForm* help = gHelpWindow.data();
  help->SetOwner(owner);
  // On failure the window has already been reparented, and it stays hidden when it was hidden.
  if (!help->ShowTopic(fileName, topic)) return false;
  help->show();
  help->raise();
  help->activateWindow();
  return true;
}

void CloseHelpWindow() {
  if (!gHelpWindow) return;
  TQOVHelpForm* help = gHelpWindow.data();
  // The pointer is cleared before FreeForm, so HelpWindow already answers null while FormDestroy
  // runs.
  gHelpWindow.clear();
  FreeForm(help);
}
