/*
 * Builds the Variables page: a label that names the file's declared or assumed encoding, placed
 * above a read-only grid with one row per dictionary variable across twelve columns. Fill rewrites
 * every row from a dictionary, or empties the page on null. SetTexts only retitles the columns.
 * The grid's event filter takes Ctrl+C and Enter. Ctrl+C copies the selected rows as tab-separated
 * text. Enter, like a double-click, hands the current row to OnGotoVariable. Value-label tooltips
 * are capped in length. Measure, role and alignment codes outside the known ranges fall back to a
 * default text or a blank.
 */
#include "dataview/PLIXVariablesPage.h"

#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStringList>
#include <QVBoxLayout>

#include <algorithm>

#include "dataview/PLIXDisplayText.h"
#include "foundation/QOVLang.h"
#include "shell/QOVForm.h"
#include "spss/QOVSPSSNumbers.h"

TPLIXVariablesPage::TPLIXVariablesPage(QWidget* parent) : QWidget(parent) {
  setObjectName("VariablesPage");
  auto* varsLayout = new QVBoxLayout(this);
  varsLayout->setContentsMargins(0, 0, 0, 0);
  varsLayout->setSpacing(0);
  EncodingLabel = new QLabel(this);
  EncodingLabel->setObjectName("EncodingLabel");
  EncodingLabel->setMargin(4);
  EncodingLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  varsLayout->addWidget(EncodingLabel);
  VariableGrid = new QTableWidget(this);
  VariableGrid->setObjectName("VariableGrid");
  VariableGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  VariableGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
  VariableGrid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  VariableGrid->setWordWrap(false);
  VariableGrid->verticalHeader()->hide();
  // Row height follows the font with 4 pixels of room, but never drops below 16; a 13-pixel font
  // gives 17.
  VariableGrid->verticalHeader()->setDefaultSectionSize(qMax(16, VariableGrid->fontMetrics().height() + 4));
  VariableGrid->setColumnCount(kColumnCount);
  // The filter sees the grid's key events before the window's shortcuts do.
  VariableGrid->installEventFilter(this);
  varsLayout->addWidget(VariableGrid, 1);
  // The column is ignored: Fill puts variable i on row i, so the row is also the variable's
  // 0-based index.
  connect(VariableGrid, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
    if (OnGotoVariable) OnGotoVariable(row);
  });
}

// Ctrl+C and Enter belong to the page while its grid has the focus: the
// window's Copy (the data grid's cells) must not take them.
bool TPLIXVariablesPage::eventFilter(QObject* watched, QEvent* event) {
  // ShortcutOverride must be accepted as well, or the window's Copy shortcut would fire before a
  // KeyPress reached the grid; the action itself runs only on the KeyPress, so it happens once.
  if (watched == VariableGrid && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
    auto* key = static_cast<QKeyEvent*>(event);
    const bool copy = key->matches(QKeySequence::Copy);
    // Enter on the keypad carries KeypadModifier, which is masked out; Shift+Enter or Ctrl+Enter
    // are left to others.
    const bool enter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                       (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (copy || enter) {
      event->accept();
      if (event->type() == QEvent::KeyPress) {
        if (copy) QApplication::clipboard()->setText(SelectedRowsText());
        else if (OnGotoVariable && VariableGrid->currentRow() >= 0) OnGotoVariable(VariableGrid->currentRow());
      }
      // The key stops here, so neither the grid nor the window handles it as well.
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

QString TPLIXVariablesPage::SelectedRowsText() const {
  QList<int> rows;
  // With whole-row selection, each selected row appears here once.
  for (const QModelIndex& index : VariableGrid->selectionModel()->selectedRows()) rows << index.row();
  if (rows.isEmpty() && VariableGrid->currentRow() >= 0) rows << VariableGrid->currentRow();
  // Selection order follows the clicks; sorting restores top-to-bottom order, so rows picked as 5
  // then 2 copy as 2 then 5.
  std::sort(rows.begin(), rows.end());
  // Tabs and line breaks inside a cell would make new cells and rows.
  auto clean = [](QString text) {
    text.replace('\t', ' ').replace('\n', ' ').replace('\r', ' ');
    return text;
  };
  QStringList lines, cells;
  for (int c = 0; c < VariableGrid->columnCount(); ++c) {
    const QTableWidgetItem* title = VariableGrid->horizontalHeaderItem(c);
    // A missing header item still gives an empty field, so the title line lines up with the rows.
    cells << clean(title ? title->text() : QString());
  }
  lines << cells.join('\t');
  for (int row : rows) {
    cells.clear();
    // Cells without an item give empty fields, so every line has columnCount fields.
    for (int c = 0; c < VariableGrid->columnCount(); ++c)
      cells << clean(VariableGrid->item(row, c) ? VariableGrid->item(row, c)->text() : QString());
    lines << cells.join('\t');
  }
  // Every line, the last one included, ends in a line break.
  return lines.join('\n') + '\n';
}

void TPLIXVariablesPage::SetTexts() {
  // The titles are given in kColumn order; QText picks the current language's part of each.
  VariableGrid->setHorizontalHeaderLabels(
      {QText("<PLK>Poz.<ENU>Pos."), QText("<PLK>Nazwa<ENU>Name"), QText("<PLK>Typ<ENU>Type"),
       QText("<PLK>Format wyświetlania<ENU>Print format"), QText("<PLK>Format zapisu<ENU>Write format"),
       QText("<PLK>Etykieta<ENU>Label"), QText("<PLK>Etykiety wartości<ENU>Value labels"),
       QText("<PLK>Braki danych<ENU>Missing values"), QText("<PLK>Skala<ENU>Measure"), QText("<PLK>Rola<ENU>Role"),
       QText("<PLK>Wyrównanie<ENU>Alignment"), QText("<PLK>Szerokość<ENU>Display width")});
}

namespace {

// A string value's text comes from StringValue, or from StringText of Value when StringValue is
// empty, decoded from the file's encoding.
QString ValueOfLabel(const TQOVSPSSVar& var, const TQOVSPSSVal& value, const std::string& encoding) {
  if (var.IsString)
    return DisplayText(value.StringValue.empty() ? TQOVSPSSVar::StringText(value.Value) : value.StringValue, encoding);
  // As the grid shows the value: in its print format, dates included.
  return QString::fromStdString(ShownNumber(var, value.AsDouble()));
}

}  // namespace

void TPLIXVariablesPage::Fill(const TQOVSPSSVarList* dictionary) {
  // clearContents deletes the old items but keeps the row count, which is set again below.
  VariableGrid->clearContents();
  if (!dictionary) {
    VariableGrid->setRowCount(0);
    EncodingLabel->clear();
    return;
  }
  const TQOVSPSSVarList& dict = *dictionary;
  const std::string& encoding = dict.Encoding;
  // EncodingAssumed chooses the wording; either way the label ends with the encoding the texts are
  // decoded in.
  EncodingLabel->setText(
      (dict.EncodingAssumed ? QText("<PLK>Plik nie deklaruje kodowania: <ENU>The file declares no encoding: ")
                            : QText("<PLK>Kodowanie zadeklarowane w pliku: <ENU>Encoding declared by the file: ")) +
      DeclaredEncodingText(dict) + QText("<PLK>; teksty czytane jako: <ENU>; texts read as: ") +
      QString::fromStdString(encoding));
  // Positions read from 1: row i shows i + 1.
  const int count = static_cast<int>(dict.Count());
  VariableGrid->setRowCount(count);
  // Each cell gets a new item owned by the grid once set; the item is returned so a caller can add
  // a tooltip to it.
  const auto put = [this](int row, int column, const QString& text, Qt::Alignment align = Qt::AlignLeft) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(align | Qt::AlignVCenter);
    VariableGrid->setItem(row, column, item);
    return item;
  };
  for (int i = 0; i < count; ++i) {
    const TQOVSPSSVar& var = *dict[static_cast<std::size_t>(i)];
    put(i, 0, QString::number(i + 1), Qt::AlignRight);
    put(i, 1, DisplayText(var.Name, encoding));
    put(i, 2, var.IsString ? QText("<PLK>Tekst<ENU>String") + " (" + QString::number(var.Width) + ")"
                           : QText("<PLK>Liczba<ENU>Numeric"));
    put(i, kColumnPrintFormat, QString::fromStdString(var.PrintFormatText()));
    put(i, kColumnWriteFormat, QString::fromStdString(var.WriteFormatText()));
    put(i, kColumnLabel, DisplayText(var.Label, encoding));
    // A variable without a label set counts zero and leaves the cell blank rather than showing 0.
    const std::size_t labels = var.ValueLabels ? var.ValueLabels->Count() : 0;
    QTableWidgetItem* labelsItem = put(i, kColumnValueLabels, labels ? QString::number(labels) : QString(), Qt::AlignRight);
    if (labels) {
      // A tip shows a screenful: a set of many labels, which a file may give
      // to thousands of variables, must not be rendered whole for each.
      constexpr std::size_t kMostTipLines = 40;
      QStringList lines;
      // With 100 labels, the first 40 are listed, then a line "… and 60 more".
      for (std::size_t k = 0; k < labels && k < kMostTipLines; ++k) {
        const TQOVSPSSVal& value = *(*var.ValueLabels)[k];
        lines << ValueOfLabel(var, value, encoding) + " = " + DisplayText(value.Label, encoding);
      }
      if (labels > kMostTipLines)
        lines << QString::fromStdString(
            Translate("<PLK>… i %s dalszych<ENU>… and %s more", {std::to_string(labels - kMostTipLines)}));
      labelsItem->setToolTip(lines.join('\n'));
    }
    // As the grid shows them ("$1,000.00"); the syntax keeps plain numbers.
    put(i, kColumnMissing, DisplayText(ShownMissingText(var), encoding));
    static const char* const kMeasures[] = {"<PLK>Nieznana<ENU>Unknown", "<PLK>Nominalna<ENU>Nominal",
                                            "<PLK>Porządkowa<ENU>Ordinal", "<PLK>Ilościowa<ENU>Scale"};
    // Measure codes above kMeasureScale show as Unknown (index 0).
    put(i, kColumnMeasure, QText(kMeasures[var.Measure <= kMeasureScale ? var.Measure : 0]));
    static const char* const kRoles[] = {"<PLK>Wejście<ENU>Input",  "<PLK>Cel<ENU>Target",
                                         "<PLK>Obie<ENU>Both",      "<PLK>Brak<ENU>None",
                                         "<PLK>Partycja<ENU>Partition", "<PLK>Podział<ENU>Split"};
    // Role codes above kRoleSplit show index 0's text, Input.
    put(i, kColumnRole, QText(kRoles[var.Role <= kRoleSplit ? var.Role : 0]));
    static const char* const kAligns[] = {"<PLK>Do lewej<ENU>Left", "<PLK>Do prawej<ENU>Right",
                                          "<PLK>Do środka<ENU>Center"};
    // Alignment codes above 2 leave the cell blank.
    put(i, kColumnAlignment, var.Alignment <= 2 ? QText(kAligns[var.Alignment]) : QString());
    put(i, kColumnDisplayWidth, QString::number(var.DisplayWidth), Qt::AlignRight);
  }
  // Columns fit their contents, then any wider than 300 pixels is cut to 300.
  VariableGrid->resizeColumnsToContents();
  for (int c = 0; c < VariableGrid->columnCount(); ++c)
    VariableGrid->setColumnWidth(c, std::min(VariableGrid->columnWidth(c), 300));
}
