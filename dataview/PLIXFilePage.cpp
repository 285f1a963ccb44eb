/*
 * Fills a read-only page of a file's dictionary: a grid of facts, a grid of attributes and
 * multiple-response sets, and the file's documents, stacked in a vertical splitter. The
 * constructor builds the widgets, SetTexts gives them captions in the current language, and Fill
 * puts a dictionary in or, given null, empties every part. Each grid's rows are first gathered
 * into a vector, so the row count is set once before the items are made. Every text from the file
 * goes through DisplayText with the dictionary's encoding.
 */
#include "dataview/PLIXFilePage.h"

#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QSplitter>
#include <QVBoxLayout>

#include <string>
#include <string_view>
#include <vector>

#include "dataview/PLIXDisplayText.h"
#include "foundation/QOVCodePage.h"
#include "foundation/QOVLang.h"
#include "shell/QOVForm.h"

// The dictionary's own answer, null when it names no weight variable.
const TQOVSPSSVar* WeightVariable(const TQOVSPSSVarList& dictionary) { return dictionary.WeightVariable(); }

namespace {

// A read-only grid of rows, its last column stretched.
QTableWidget* MakeGrid(QWidget* parent, const char* name, int columns) {
  auto* grid = new QTableWidget(parent);
  grid->setObjectName(name);
  grid->setColumnCount(columns);
  grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // A click selects the whole row, property and value together.
  grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  grid->setWordWrap(false);
  grid->verticalHeader()->hide();
  // Rows are the font's height plus 4 pixels, never less than 16.
  grid->verticalHeader()->setDefaultSectionSize(qMax(16, grid->fontMetrics().height() + 4));
  // The last column takes the width left over, so value columns need no resizing.
  grid->horizontalHeader()->setStretchLastSection(true);
  return grid;
}

}  // namespace

TPLIXFilePage::TPLIXFilePage(QWidget* parent) : QWidget(parent) {
  setObjectName("FilePage");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* split = new QSplitter(Qt::Vertical, this);
  // No pane can be dragged down to nothing.
  split->setChildrenCollapsible(false);
  layout->addWidget(split, 1);
  FactGrid = MakeGrid(split, "FactGrid", 2);
  AttributeGrid = MakeGrid(split, "AttributeGrid", 3);
  DocumentsText = new QPlainTextEdit(split);
  DocumentsText->setObjectName("DocumentsText");
  DocumentsText->setReadOnly(true);
  DocumentsText->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Documents are lines of 80 columns, laid out for a fixed-width font.
  DocumentsText->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  // Extra height goes half to the facts grid and a quarter to each of the other two.
  split->setStretchFactor(0, 2);
  split->setStretchFactor(1, 1);
  split->setStretchFactor(2, 1);
}

// Captions come from QText, so they follow the language chosen at the time of the call; Fill does
// not set them.
void TPLIXFilePage::SetTexts() {
  FactGrid->setHorizontalHeaderLabels({QText("<PLK>Cecha<ENU>Property"), QText("<PLK>Wartość<ENU>Value")});
  AttributeGrid->setHorizontalHeaderLabels({QText("<PLK>Czego dotyczy<ENU>Of"), QText("<PLK>Nazwa<ENU>Name"),
                                            QText("<PLK>Wartość<ENU>Value")});
  DocumentsText->setPlaceholderText(QText("<PLK>Plik nie zawiera dokumentów.<ENU>The file holds no documents."));
}

namespace {

QString CompressionText(int compression) {
  // Any code other than 0, 1 or 2 shows as unknown.
  switch (compression) {
    case 0: return QText("<PLK>brak<ENU>none");
    case 1: return QText("<PLK>bajtowa (.sav)<ENU>bytecode (.sav)");
    case 2: return QText("<PLK>zlib (.zsav)<ENU>zlib (.zsav)");
    default: return QText("<PLK>nieznana<ENU>unknown");
  }
}

}  // namespace

namespace {

QString JoinedValues(const TSPSSAttribute& a, const std::string& enc) {
  // Each value decoded on its own, joined by a comma and a blank; an attribute without values
  // gives an empty text.
  QStringList values;
  for (const std::string& v : a.Values) values << DisplayText(v, enc);
  return values.join(", ");
}

}  // namespace

// Attributes of the file, of each variable, and the multiple-response sets:
// one a row, after what it belongs to.
void TPLIXFilePage::FillAttributes(const TQOVSPSSVarList& d) {
  const std::string& enc = d.Encoding;
  // One row of the grid: what the attribute belongs to, its name and its value.
  struct TRow {
    QString Of, Name, Value;
  };
  std::vector<TRow> rows;
  const QString file = QText("<PLK>plik<ENU>file");
  for (const TSPSSAttribute& a : d.FileAttributes) rows.push_back({file, DisplayText(a.Name, enc), JoinedValues(a, enc)});
  // Variables in dictionary order, each with its attributes in their order, so a variable's rows
  // stay together.
  for (std::size_t i = 0; i < d.Count(); ++i)
    for (const TSPSSAttribute& a : d[i]->Attributes)
      rows.push_back({DisplayText(d[i]->Name, enc), DisplayText(a.Name, enc), JoinedValues(a, enc)});
  for (const TSPSSMultipleSet& m : d.MultipleSets) {
    QStringList names;
    for (const std::string& n : m.Variables) names << DisplayText(n, enc);
    // A set of dichotomies names the value it counts; a set of categories has none.
    QString value = m.Dichotomies
                        ? QString::fromStdString(Translate("<PLK>dychotomie, liczona wartość %s<ENU>dichotomies, counted value %s",
                                                           {ToUtf8(m.CountedValue, enc)}))
                        : QText("<PLK>kategorie<ENU>categories");
    // The set's label, when it has one, follows in the language's quotation marks.
    if (!m.Label.empty())
      value += ' ' + QString::fromStdString(Translate("<PLK>\u201E%s\u201D<ENU>\u201C%s\u201D", {ToUtf8(m.Label, enc)}));
    // The set's variables follow, separated by blanks.
    value += ": " + names.join(' ');
    rows.push_back({QText("<PLK>zestaw odpowiedzi wielokrotnych<ENU>multiple-response set"), DisplayText(m.Name, enc), value});
  }
  AttributeGrid->setRowCount(static_cast<int>(rows.size()));
  for (int row = 0; row < static_cast<int>(rows.size()); ++row) {
    const TRow& r = rows[static_cast<std::size_t>(row)];
    AttributeGrid->setItem(row, 0, new QTableWidgetItem(r.Of));
    AttributeGrid->setItem(row, 1, new QTableWidgetItem(r.Name));
    auto* item = new QTableWidgetItem(r.Value);
    // The value is also its tip, so a long value cut off by the column can still be read.
    item->setToolTip(r.Value);
    AttributeGrid->setItem(row, 2, item);
  }
  // The first two columns fit their texts; the value column stretches into the rest.
  AttributeGrid->resizeColumnToContents(0);
  AttributeGrid->resizeColumnToContents(1);
  // A file with no attributes and no sets shows no attribute grid at all.
  AttributeGrid->setVisible(!rows.empty());
}

void TPLIXFilePage::Fill(const TQOVSPSSVarList* dictionary, std::int64_t casesFound) {
  // clearContents keeps the row counts; each fill below sets them again.
  FactGrid->clearContents();
  AttributeGrid->clearContents();
  // Null dictionary: both grids lose their rows and the documents are cleared.
  if (!dictionary) {
    FactGrid->setRowCount(0);
    AttributeGrid->setRowCount(0);
    DocumentsText->clear();
    return;
  }
  const TQOVSPSSVarList& d = *dictionary;
  const std::string& enc = d.Encoding;
  std::vector<std::pair<QString, QString>> facts;
  facts.emplace_back(QText("<PLK>Etykieta pliku<ENU>File label"),
                     d.FileLabel.empty() ? QText("<PLK>brak<ENU>none") : DisplayText(d.FileLabel, enc));
  facts.emplace_back(QText("<PLK>Program, który zapisał plik<ENU>Written by"), DisplayText(d.ProductName, enc));
  facts.emplace_back(QText("<PLK>Utworzony<ENU>Created"),
                     DisplayText(d.CreationDate, enc) + ' ' + DisplayText(d.CreationTime, enc));
  // A negative header count means the header gives none.
  const std::int64_t header = d.HeaderCaseCount;
  QString cases = header < 0 ? QText("<PLK>nie podana w nagłówku<ENU>not given in the header") : QString::number(header);
  // A negative casesFound means no count is known, and the header's stands alone; a found count
  // that differs is shown first, e.g. header 1000 and 998 found give "998 in the data (the header
  // says 1000)", header -1 and 500 found give "500 (the header does not give it)".
  if (casesFound >= 0 && casesFound != header)
    cases = QString::fromStdString(
        header < 0 ? Translate("<PLK>%s (nagłówek jej nie podaje)<ENU>%s (the header does not give it)",
                                    {std::to_string(casesFound)})
                        : Translate("<PLK>%s w danych (nagłówek podaje %s)<ENU>%s in the data (the header says %s)",
                                    {std::to_string(casesFound), std::to_string(header)}));
  facts.emplace_back(QText("<PLK>Liczba przypadków<ENU>Cases"), cases);
  facts.emplace_back(QText("<PLK>Liczba zmiennych<ENU>Variables"), QString::number(d.Count()));
  const TQOVSPSSVar* weight = WeightVariable(d);
  facts.emplace_back(QText("<PLK>Zmienna ważąca<ENU>Weight variable"),
                     weight ? DisplayText(weight->Name, enc) : QText("<PLK>brak (przypadki nieważone)<ENU>none (cases unweighted)"));
  // A portable file is text: neither compressed nor in any byte order.
  if (d.Portable) {
    // Compression and byte order are left out for a portable file.
    facts.emplace_back(QText("<PLK>Rodzaj pliku<ENU>Kind of file"),
                       QText("<PLK>plik przenośny SPSS (.por, tekst)<ENU>SPSS portable file (.por, text)"));
  } else {
    facts.emplace_back(QText("<PLK>Kompresja<ENU>Compression"), CompressionText(d.Compression));
    facts.emplace_back(QText("<PLK>Kolejność bajtów<ENU>Byte order"),
                       d.BigEndian ? QText("<PLK>big-endian (najstarszy bajt pierwszy)<ENU>big-endian")
                                   : QText("<PLK>little-endian (najmłodszy bajt pierwszy)<ENU>little-endian"));
  }
  facts.emplace_back(QText("<PLK>Kodowanie zadeklarowane<ENU>Declared encoding"), DeclaredEncodingText(d));
  // The encoding actually used for the texts, which may differ from the declared one.
  facts.emplace_back(QText("<PLK>Teksty czytane jako<ENU>Texts read as"), QString::fromStdString(enc));
  facts.emplace_back(QText("<PLK>Dokumenty<ENU>Documents"),
                     d.Documents.empty() ? QText("<PLK>brak<ENU>none")
                                         : QString::fromStdString(Translate("<PLK>wierszy: %s (poniżej)<ENU>%s lines (below)",
                                                                            {std::to_string(d.Documents.size())})));
  FactGrid->setRowCount(static_cast<int>(facts.size()));
  for (int row = 0; row < static_cast<int>(facts.size()); ++row) {
    const auto& [name, value] = facts[static_cast<std::size_t>(row)];
    FactGrid->setItem(row, 0, new QTableWidgetItem(name));
    auto* item = new QTableWidgetItem(value);
    item->setToolTip(value);
    FactGrid->setItem(row, 1, item);
  }
  // Only the property column fits its texts; the value column stretches.
  FactGrid->resizeColumnToContents(0);
  FillAttributes(d);
  QStringList lines;
  // Each line is padded to 80 columns in the file.
  for (const std::string& line : d.Documents) {
    // Trailing blanks are dropped before decoding, so the padding never reaches the shown text.
    std::string_view text = line;
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    lines << DisplayText(text, enc);
  }
  // One document line per text line; no documents leave the placeholder showing.
  DocumentsText->setPlainText(lines.join('\n'));
}
