/*
 * The export dialog: it builds its widgets in code, shows a TPLIXExportSettings, keeps the Accept
 * action and the dependent options enabled to suit the choices, and writes the choices back on
 * accept. LoadSettings must come first: it stores the Settings pointer, and the name proposals and
 * AcceptActionExecute do nothing while that pointer is null. Two flags, DataNameEdited and
 * VarsNameEdited, record whether a name was typed by the user; until then a format change proposes
 * a data name with the format's extension, and the variables name follows the data name. The free
 * helpers build the file dialogs' filters and swap file extensions.
 */
#include "export/PLIXExportDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "foundation/QOVDialogs.h"
#include "foundation/QOVFiles.h"

namespace {

// Each description is resolved into the current language and each extension into a mask; the
// callers give one description per extension, in the same order.
std::string Filter(const std::vector<std::string>& descriptions, const std::vector<std::string>& exts) {
  std::vector<std::string> resolved, masks;
  for (const std::string& d : descriptions) resolved.push_back(ResolveText(d));
  for (const std::string& e : exts) masks.push_back(ExtToMask(e));
  std::string filter;
  BuildFilter(resolved, masks, filter, true);
  return filter;
}

// Bytes at or below space are dropped from both ends, e.g. "  a.tab\t" gives "a.tab" and an
// all-blank text gives an empty string; the cast keeps bytes above 127 from reading as negative
// and so as blanks.
std::string Trimmed(const QString& text) {
  const std::string s = FromQString(text);
  std::size_t first = 0, last = s.size();
  while (first < last && static_cast<unsigned char>(s[first]) <= ' ') ++first;
  while (last > first && static_cast<unsigned char>(s[last - 1]) <= ' ') --last;
  return s.substr(first, last - first);
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Built once, on the first call; the reference stays valid for the rest of the program.
const std::vector<std::string>& DataFileExtensions() {
  static const std::vector<std::string> extensions = {".sav", ".zsav", ".por"};
  return extensions;
}

std::string DataFilesFilter() {
  // Every format the program reads under one entry: the user need not know
  // which kind of file is which before choosing it.
  std::string masks;
  // The separator goes only between masks, so the three extensions give one entry with three masks
  // and no trailing ';'.
  for (const std::string& ext : DataFileExtensions()) masks += (masks.empty() ? "" : ";") + ExtToMask(ext);
  std::string filter;
  BuildFilter({ResolveText("<PLK>Pliki danych SPSS<ENU>SPSS data files")}, {masks}, filter, true);
  return filter;
}

// The order here is the numbering DataNameButtonClick uses from 1: tab 1, comma 2, fixed ASCII 3,
// workbook 4; reordering one means reordering the other.
std::string ExportDataFilter() {
  return Filter({"<PLK>Rozdzielany tabulatorami<ENU>Tab delimited", "<PLK>Rozdzielany przecinkami<ENU>Comma separated",
                 "<PLK>O stałych szerokościach (Fixed ASCII)<ENU>Fixed ASCII",
                 "<PLK>Skoroszyt Excela<ENU>Excel workbook"},
                {".tab", ".csv", ".asc", ".xlsx"});
}

// Same pairing as above: simple descriptions are 1 and syntax is 2 in VarsNameButtonClick.
std::string ExportVarsFilter() {
  return Filter({"<PLK>Prosty<ENU>Simple", "<PLK>Składnia SPSS<ENU>SPSS Syntax"}, {".var", ".sps"});
}

// Only the last dot after the last '/' counts as an extension; e.g. "/d/data.sav" with ".tab"
// gives "/d/data.tab", "/d/.cfg" gives "/d/.cfg.tab", and "dir.v2/file" gives "dir.v2/file.tab".
// ext must include its dot.
std::string ChangeFileExt(std::string_view fileName, std::string_view ext) {
  const std::size_t slash = fileName.find_last_of('/');
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  const std::size_t dot = fileName.find_last_of('.');
  // A leading dot names a hidden file; it is not an extension.
  const bool hasExt = dot != std::string_view::npos && dot > nameStart;
  std::string result(hasExt ? fileName.substr(0, dot) : fileName);
  result += ext;
  return result;
}

// Widgets are created here without texts (SetTexts gives them), and the signal connections come
// last, once every widget they touch exists.
TPLIXExportDialog::TPLIXExportDialog(QWidget* owner) : TQOVDialogForm(owner) {
  setObjectName("PLIXExportDialog");
  resize(472, 370);
  HelpKeyword = "Export";

  auto* layout = static_cast<QVBoxLayout*>(MainPanel->layout());
  layout->setContentsMargins(8, 8, 8, 4);
  layout->setSpacing(4);
  QFont bold = font();
  bold.setBold(true);

  // One part: the check box, the file name with its browse button, the formats.
  auto namePart = [this, layout](QLabel*& label, QLineEdit*& edit, QPushButton*& button, const char* prefix) {
    label = new QLabel(MainPanel);
    label->setObjectName(QString(prefix) + "NameLabel");
    layout->addWidget(label);
    auto* row = new QHBoxLayout;
    row->setSpacing(2);
    edit = new QLineEdit(MainPanel);
    edit->setObjectName(QString(prefix) + "NameEdit");
    button = new QPushButton(MainPanel);
    button->setObjectName(QString(prefix) + "NameButton");
    button->setFixedSize(25, 25);
    // A focused push button in a dialog could otherwise become the default button, and Enter would
    // open the browse dialog instead of accepting.
    button->setAutoDefault(false);
    row->addWidget(edit, 1);
    row->addWidget(button);
    layout->addLayout(row);
    // The label's mnemonic then moves focus to the name edit.
    label->setBuddy(edit);
  };

  DataCheckBox = new QCheckBox(MainPanel);
  DataCheckBox->setObjectName("DataCheckBox");
  DataCheckBox->setFont(bold);
  layout->addWidget(DataCheckBox);
  namePart(DataNameLabel, DataNameEdit, DataNameButton, "Data");

  DataFormatPanel = new QWidget(MainPanel);
  DataFormatPanel->setObjectName("DataFormatPanel");
  auto* dataFormats = new QGridLayout(DataFormatPanel);
  dataFormats->setContentsMargins(0, 2, 0, 2);
  dataFormats->setVerticalSpacing(3);
  // Column 0 only indents: options placed in column 1 sit under the format buttons, which span
  // both columns.
  dataFormats->setColumnMinimumWidth(0, 12);
  DataFormatTabRadioButton = new QRadioButton(DataFormatPanel);
  DataFormatTabRadioButton->setObjectName("DataFormatTabRadioButton");
  DataFormatCSVRadioButton = new QRadioButton(DataFormatPanel);
  DataFormatCSVRadioButton->setObjectName("DataFormatCSVRadioButton");
  DataHeaderRowCheckBox = new QCheckBox(DataFormatPanel);
  DataHeaderRowCheckBox->setObjectName("DataHeaderRowCheckBox");
  DataFormatASCIIRadioButton = new QRadioButton(DataFormatPanel);
  DataFormatASCIIRadioButton->setObjectName("DataFormatASCIIRadioButton");
  dataFormats->addWidget(DataFormatTabRadioButton, 0, 0, 1, 2);
  dataFormats->addWidget(DataFormatCSVRadioButton, 1, 0, 1, 2);
  DataDatesAsTextCheckBox = new QCheckBox(DataFormatPanel);
  DataDatesAsTextCheckBox->setObjectName("DataDatesAsTextCheckBox");
  DataTextAsUtf8CheckBox = new QCheckBox(DataFormatPanel);
  DataTextAsUtf8CheckBox->setObjectName("DataTextAsUtf8CheckBox");
  dataFormats->addWidget(DataHeaderRowCheckBox, 2, 1);
  dataFormats->addWidget(DataDatesAsTextCheckBox, 3, 1);
  dataFormats->addWidget(DataTextAsUtf8CheckBox, 4, 1);
  DataValuesAsShownCheckBox = new QCheckBox(DataFormatPanel);
  DataValuesAsShownCheckBox->setObjectName("DataValuesAsShownCheckBox");
  DataNumbersInFullCheckBox = new QCheckBox(DataFormatPanel);
  DataNumbersInFullCheckBox->setObjectName("DataNumbersInFullCheckBox");
  dataFormats->addWidget(DataValuesAsShownCheckBox, 5, 1);
  dataFormats->addWidget(DataNumbersInFullCheckBox, 6, 1);
  // Two ways of writing numbers: one at a time.
  connect(DataValuesAsShownCheckBox, &QCheckBox::toggled, this, [this](bool on) {
    // Unchecking the other box fires its toggled(false), which these handlers ignore, so the two
    // never loop.
    if (on) DataNumbersInFullCheckBox->setChecked(false);
  });
  connect(DataNumbersInFullCheckBox, &QCheckBox::toggled, this, [this](bool on) {
    if (on) DataValuesAsShownCheckBox->setChecked(false);
  });
  dataFormats->addWidget(DataFormatASCIIRadioButton, 7, 0, 1, 2);
  DataFormatXlsxRadioButton = new QRadioButton(DataFormatPanel);
  DataFormatXlsxRadioButton->setObjectName("DataFormatXlsxRadioButton");
  DataLabelsRowCheckBox = new QCheckBox(DataFormatPanel);
  DataLabelsRowCheckBox->setObjectName("DataLabelsRowCheckBox");
  DataValueLabelsCheckBox = new QCheckBox(DataFormatPanel);
  DataValueLabelsCheckBox->setObjectName("DataValueLabelsCheckBox");
  dataFormats->addWidget(DataFormatXlsxRadioButton, 8, 0, 1, 2);
  dataFormats->addWidget(DataLabelsRowCheckBox, 9, 1);
  dataFormats->addWidget(DataValueLabelsCheckBox, 10, 1);
  layout->addWidget(DataFormatPanel);
  PartPanel = new TPLIXExportPartPanel(MainPanel);
  // An invalid part disables Accept, so every change to the panel re-evaluates it.
  PartPanel->OnChange = [this] { AcceptActionUpdate(); };
  layout->addWidget(PartPanel);

  DataVarsSepPanel = new QFrame(MainPanel);
  DataVarsSepPanel->setObjectName("DataVarsSepPanel");
  DataVarsSepPanel->setFrameShape(QFrame::HLine);
  DataVarsSepPanel->setFrameShadow(QFrame::Sunken);
  layout->addWidget(DataVarsSepPanel);

  VarsCheckBox = new QCheckBox(MainPanel);
  VarsCheckBox->setObjectName("VarsCheckBox");
  VarsCheckBox->setFont(bold);
  layout->addWidget(VarsCheckBox);
  namePart(VarsNameLabel, VarsNameEdit, VarsNameButton, "Vars");

  VarsFormatPanel = new QWidget(MainPanel);
  VarsFormatPanel->setObjectName("VarsFormatPanel");
  auto* varsFormats = new QVBoxLayout(VarsFormatPanel);
  varsFormats->setContentsMargins(0, 2, 0, 2);
  varsFormats->setSpacing(3);
  VarsFormatSimpleRadioButton = new QRadioButton(VarsFormatPanel);
  VarsFormatSimpleRadioButton->setObjectName("VarsFormatSimpleRadioButton");
  VarsFormatSyntaxRadioButton = new QRadioButton(VarsFormatPanel);
  VarsFormatSyntaxRadioButton->setObjectName("VarsFormatSyntaxRadioButton");
  varsFormats->addWidget(VarsFormatSimpleRadioButton);
  varsFormats->addWidget(VarsFormatSyntaxRadioButton);
  layout->addWidget(VarsFormatPanel);
  layout->addStretch(1);

  // toggled and textChanged fire for the program's changes too; the name
  // proposals rely on that.
  for (QRadioButton* b :
       {DataFormatTabRadioButton, DataFormatCSVRadioButton, DataFormatASCIIRadioButton, DataFormatXlsxRadioButton})
    connect(b, &QRadioButton::toggled, this, [this](bool on) {
      // Checking one button also unchecks another, which fires toggled(false); only the newly
      // checked one proposes a name, but both update enablement.
      if (on) DataFormatRadioButtonClick();
      AcceptActionUpdate();
    });
  for (QRadioButton* b : {VarsFormatSimpleRadioButton, VarsFormatSyntaxRadioButton})
    connect(b, &QRadioButton::toggled, this, [this](bool on) {
      if (on) VarsFormatRadioButtonClick();
      AcceptActionUpdate();
    });
  // textChanged also fires for the dialog's own setText calls, which is why each proposal resets
  // the edited flag right after setting a name.
  connect(DataNameEdit, &QLineEdit::textChanged, this, [this] {
    DataNameEditChange();
    AcceptActionUpdate();
  });
  connect(VarsNameEdit, &QLineEdit::textChanged, this, [this] {
    VarsNameEditChange();
    AcceptActionUpdate();
  });
  connect(DataNameButton, &QPushButton::clicked, this, [this] { DataNameButtonClick(); });
  connect(VarsNameButton, &QPushButton::clicked, this, [this] { VarsNameButtonClick(); });
  for (QCheckBox* b : {DataCheckBox, VarsCheckBox})
    connect(b, &QCheckBox::toggled, this, [this] { AcceptActionUpdate(); });
}

// Each text carries both languages; the '&' marks the mnemonic letter, so each language has its
// own letters.
void TPLIXExportDialog::SetTexts() {
  TQOVDialogForm::SetTexts();
  setWindowTitle(QText("<PLK>Eksportuj plik<ENU>Export file"));
  DataCheckBox->setText(QText("<PLK>Eksport &danych<ENU>Export &data"));
  DataNameLabel->setText(QText("<PLK>&Plik:<ENU>&File:"));
  DataNameButton->setText("...");
  DataFormatTabRadioButton->setText(QText("<PLK>Rozdzielany &tabulatorami<ENU>&Tab delimited"));
  DataFormatCSVRadioButton->setText(QText("<PLK>Rozdzielany przecinkami (CS&V)<ENU>&Comma separated (CSV)"));
  DataHeaderRowCheckBox->setText(QText("<PLK>Wiersz &nagłówkowy<ENU>Header &row"));
  DataDatesAsTextCheckBox->setText(QText("<PLK>Daty jako te&kst<ENU>Dates as t&ext"));
  DataDatesAsTextCheckBox->setToolTip(QText("<PLK>Daty i czasy w ich formatach zamiast liczby sekund<ENU>Dates and "
                                            "times in their formats instead of a number of seconds"));
  DataTextAsUtf8CheckBox->setText(QText("<PLK>Tekst w &UTF-8<ENU>Text as &UTF-8"));
  DataTextAsUtf8CheckBox->setToolTip(QText("<PLK>Teksty, nazwy i etykiety w UTF-8 zamiast kodowania pliku<ENU>Strings, "
                                           "names and labels in UTF-8 instead of the file's encoding"));
  DataValuesAsShownCheckBox->setText(QText("<PLK>&Wartości jak na ekranie<ENU>Values as s&hown"));
  DataValuesAsShownCheckBox->setToolTip(QText("<PLK>Każda wartość dokładnie tak, jak pokazuje ją siatka bez etykiet: "
                                              "w formacie wydruku ($57,000, 12.5%), daty jako tekst<ENU>Every value "
                                              "exactly as the grid shows it with labels off: in its print format "
                                              "($57,000, 12.5%), dates as text"));
  DataNumbersInFullCheckBox->setText(QText("<PLK>Liczby w &pełni<ENU>Numbers in &full"));
  DataNumbersInFullCheckBox->setToolTip(QText("<PLK>Najkrótszy tekst liczby, który daje z powrotem dokładnie tę samą "
                                              "liczbę<ENU>The shortest text of a number that reads back to exactly "
                                              "the same number"));
  DataFormatASCIIRadioButton->setText(QText("<PLK>O st&ałych szerokościach (Fixed ASCII)<ENU>Fixed &ASCII"));
  DataFormatXlsxRadioButton->setText(QText("<PLK>Sk&oroszyt Excela (.xlsx)<ENU>Excel &workbook (.xlsx)"));
  DataLabelsRowCheckBox->setText(QText("<PLK>Wiersz &etykiet<ENU>La&bels row"));
  DataLabelsRowCheckBox->setToolTip(QText("<PLK>Drugi wiersz z etykietami zmiennych pod nazwami<ENU>A second row "
                                          "with the variables' labels under their names"));
  DataValueLabelsCheckBox->setText(QText("<PLK>Etykiety za&miast kodów<ENU>Labels instead of c&odes"));
  DataValueLabelsCheckBox->setToolTip(QText("<PLK>Etykieta wartości tam, gdzie wartość ją ma, inaczej kod<ENU>A "
                                            "value's label where it has one, the code otherwise"));
  VarsCheckBox->setText(QText("<PLK>Eksport &zmiennych / kolumn<ENU>Export &variables / columns"));
  VarsNameLabel->setText(QText("<PLK>P&lik:<ENU>Fi&le:"));
  VarsNameButton->setText("...");
  VarsFormatSimpleRadioButton->setText(QText("<PLK>Pro&ste opisy<ENU>&Simple descriptions"));
  VarsFormatSyntaxRadioButton->setText(QText("<PLK>Składn&ia SPSS<ENU>SPSS Synta&x"));
  PartPanel->SetTexts();
}

void TPLIXExportDialog::FormCreate() {
  TQOVDialogForm::FormCreate();
  // Enablement is evaluated once here, before any settings are loaded.
  AcceptActionUpdate();
}

// Settings is kept and written through by AcceptActionExecute, so the object must outlive the
// dialog's accept. Each setText or setChecked below fires the handlers: with Settings already set,
// checking a format button whose state changes can replace the name set just before, e.g.
// "survey.sav" with format 0 becomes "survey.tab".
void TPLIXExportDialog::LoadSettings(TPLIXExportSettings& settings, bool namesChosen) {
  Settings = &settings;
  DataCheckBox->setChecked(settings.ExportData);
  DataNameEdit->setText(Q(settings.DataFileName));
  // The setText above marked the data name as edited; it was set by the program, so the flag goes
  // back.
  DataNameEdited = false;
  if (settings.DataFormat == 0) DataFormatTabRadioButton->setChecked(true);
  if (settings.DataFormat == 1) DataFormatCSVRadioButton->setChecked(true);
  if (settings.DataFormat == 2) DataFormatASCIIRadioButton->setChecked(true);
  if (settings.DataFormat == 3) DataFormatXlsxRadioButton->setChecked(true);
  DataLabelsRowCheckBox->setChecked(settings.LabelsRow);
  DataValueLabelsCheckBox->setChecked(settings.ValueLabels);
  DataHeaderRowCheckBox->setChecked(settings.DataHeaderRow);
  DataDatesAsTextCheckBox->setChecked(settings.DatesAsText);
  DataTextAsUtf8CheckBox->setChecked(settings.TextAsUtf8);
  DataValuesAsShownCheckBox->setChecked(settings.ValuesAsShown);
  // Values as shown wins: checking both in turn would let the toggled handler uncheck the first
  // box again.
  DataNumbersInFullCheckBox->setChecked(settings.NumbersInFull && !settings.ValuesAsShown);
  VarsCheckBox->setChecked(settings.ExportVars);
  VarsNameEdit->setText(Q(settings.VarsFileName));
  VarsNameEdited = false;
  if (settings.VarsFormat == 0) VarsFormatSimpleRadioButton->setChecked(true);
  if (settings.VarsFormat == 1) VarsFormatSyntaxRadioButton->setChecked(true);
  PartPanel->LoadPart(settings.Part);
  // The formats proposed names beside the file given; names chosen in an
  // earlier export are shown as they were typed.
  if (namesChosen) {
    // Proposals fired while loading may have replaced the stored names; these restore them as the
    // user typed them.
    DataNameEdit->setText(Q(settings.DataFileName));
    VarsNameEdit->setText(Q(settings.VarsFileName));
  }
  // The setText calls above fired DataNameEditChange, so the flag is cleared again and a later
  // format change still proposes a name.
  DataNameEdited = false;
  // A variables file named after the data file goes on following it.
  VarsNameEdited = Trimmed(VarsNameEdit->text()) != FollowingVarsName();
  AcceptActionUpdate();
}

// The base is the current data name, or the stored variables name when the data edit is blank,
// with ".sps" or ".var" by the variables format; e.g. "/a/b.csv" with syntax checked gives
// "/a/b.sps".
std::string TPLIXExportDialog::FollowingVarsName() const {
  std::string base = Trimmed(DataNameEdit->text());
  if (base.empty() && Settings) base = Settings->VarsFileName;
  return ChangeFileExt(base, VarsFormatSyntaxRadioButton->isChecked() ? ".sps" : ".var");
}

// Every change counts as typed here; callers that set the text themselves reset the flag
// afterwards.
void TPLIXExportDialog::DataNameEditChange() {
  DataNameEdited = true;
  if (VarsNameEdited || !Settings) return;
  VarsNameEdit->setText(Q(FollowingVarsName()));
  // The setText above fired VarsNameEditChange, so the proposal is marked as the program's again.
  VarsNameEdited = false;
}

void TPLIXExportDialog::VarsNameEditChange() { VarsNameEdited = true; }

// Only while the user has not typed a data name. The proposal starts from the stored DataFileName,
// not from the edit, e.g. "survey.sav" with CSV checked gives "survey.csv".
void TPLIXExportDialog::DataFormatRadioButtonClick() {
  if (DataNameEdited || !Settings) return;
  const char* ext = ".tab";
  if (DataFormatCSVRadioButton->isChecked()) ext = ".csv";
  if (DataFormatASCIIRadioButton->isChecked()) {
    ext = ".asc";
    // Fixed-width text is read back through the syntax that describes its columns.
    VarsCheckBox->setChecked(true);
  }
  if (DataFormatXlsxRadioButton->isChecked()) ext = ".xlsx";
  DataNameEdit->setText(Q(ChangeFileExt(Settings->DataFileName, ext)));
  // The setText above marked the name as edited and may have moved the variables name along with
  // it.
  DataNameEdited = false;
}

void TPLIXExportDialog::VarsFormatRadioButtonClick() {
  if (VarsNameEdited || !Settings) return;
  VarsNameEdit->setText(Q(FollowingVarsName()));
  VarsNameEdited = false;
}

void TPLIXExportDialog::DataNameButtonClick() {
  // The index preselects the checked format's filter; 5 matches none of the four, and
  // SaveFileDialog hands back the index of the filter chosen.
  int index = 5;
  if (DataFormatTabRadioButton->isChecked()) index = 1;
  else if (DataFormatCSVRadioButton->isChecked()) index = 2;
  else if (DataFormatASCIIRadioButton->isChecked()) index = 3;
  else if (DataFormatXlsxRadioButton->isChecked()) index = 4;
  std::string name;
  if (!SaveFileDialog(ResolveText("<PLK>Eksportuj dane<ENU>Export data"), ExportDataFilter(), "",
                      FromQString(DataNameEdit->text()), &name, &index, 0, ofOverwritePrompt | ofCreatePrompt))
    return;
  // The name is set before the format button, so the name counts as typed and the format's toggled
  // handler leaves it unchanged.
  DataNameEdit->setText(Q(name));
  if (index == 1) DataFormatTabRadioButton->setChecked(true);
  if (index == 2) DataFormatCSVRadioButton->setChecked(true);
  if (index == 3) DataFormatASCIIRadioButton->setChecked(true);
  if (index == 4) DataFormatXlsxRadioButton->setChecked(true);
}

void TPLIXExportDialog::VarsNameButtonClick() {
  // 3 matches neither of the two filters of ExportVarsFilter.
  int index = 3;
  if (VarsFormatSimpleRadioButton->isChecked()) index = 1;
  else if (VarsFormatSyntaxRadioButton->isChecked()) index = 2;
  std::string name;
  if (!SaveFileDialog(ResolveText("<PLK>Eksportuj zmienne / kolumny<ENU>Export variables / columns"),
                      ExportVarsFilter(), "", FromQString(VarsNameEdit->text()), &name, &index, 0,
                      ofOverwritePrompt | ofCreatePrompt))
    return;
  VarsNameEdit->setText(Q(name));
  if (index == 1) VarsFormatSimpleRadioButton->setChecked(true);
  if (index == 2) VarsFormatSyntaxRadioButton->setChecked(true);
}

void TPLIXExportDialog::AcceptActionUpdate() {
  const bool data = DataCheckBox->isChecked();
  const bool vars = VarsCheckBox->isChecked();
  // Accept needs at least one checked export with a non-blank name, plus a valid part (a missing
  // panel counts as valid); e.g. data checked with a name of only spaces and variables unchecked
  // leaves it disabled.
  AcceptAction->setEnabled(((data && !Trimmed(DataNameEdit->text()).empty()) ||
                            (vars && !Trimmed(VarsNameEdit->text()).empty())) &&
                           (!PartPanel || PartPanel->Valid()));
  for (QWidget* w : std::initializer_list<QWidget*>{DataNameLabel, DataNameEdit, DataNameButton,
                                                    DataFormatTabRadioButton, DataFormatCSVRadioButton,
                                                    DataFormatASCIIRadioButton, DataFormatXlsxRadioButton})
    w->setEnabled(data);
  // The delimited options apply only to tab and comma-separated text, and only while data export
  // is on.
  const bool delimited = data && (DataFormatTabRadioButton->isChecked() || DataFormatCSVRadioButton->isChecked());
  // Fixed ASCII keeps the case line: its columns are counted in the file's bytes.
  for (QCheckBox* box : {DataHeaderRowCheckBox, DataDatesAsTextCheckBox, DataTextAsUtf8CheckBox,
                         DataValuesAsShownCheckBox, DataNumbersInFullCheckBox})
    box->setEnabled(delimited);
  // A workbook has its names row, dates as dates, numbers in full and UTF-8
  // always; its own choices are the labels.
  const bool xlsx = data && DataFormatXlsxRadioButton->isChecked();
  for (QCheckBox* box : {DataLabelsRowCheckBox, DataValueLabelsCheckBox}) box->setEnabled(xlsx);
  for (QWidget* w : std::initializer_list<QWidget*>{VarsNameLabel, VarsNameEdit, VarsNameButton,
                                                    VarsFormatSimpleRadioButton, VarsFormatSyntaxRadioButton})
    w->setEnabled(vars);
  // Syntax describes text data; SPSS reads a workbook by its own rules.
  if (xlsx && VarsFormatSyntaxRadioButton->isChecked()) VarsFormatSimpleRadioButton->setChecked(true);
  VarsFormatSyntaxRadioButton->setEnabled(vars && !xlsx);
}

void TPLIXExportDialog::AcceptActionExecute() {
  // The button follows the action's state; a shortcut or a script may not.
  AcceptActionUpdate();
  // Settings is null until LoadSettings, and then nothing can be written.
  if (!AcceptAction->isEnabled() || !Settings) return;
  const std::string dataName = Trimmed(DataNameEdit->text());
  const std::string varsName = Trimmed(VarsNameEdit->text());
  // One file for both would keep only one of them; judged by the files
  // themselves, not by how their names are spelled.
  if (DataCheckBox->isChecked() && VarsCheckBox->isChecked() && SameFile(dataName, varsName)) {
    // The name goes in as an argument for %s.
    ErrorBox("<PLK>Dane i opis zmiennych nie mogą trafić do tego samego pliku %s.<ENU>The data and the variables "
             "cannot both be written to %s.",
             {varsName});
    return;
  }
  // Each existing file is added on its own line in quotes; the count picks the singular or plural
  // question.
  std::string list;
  int listed = 0;
  for (const auto& [checked, name] : {std::pair{DataCheckBox->isChecked(), dataName},
                                      std::pair{VarsCheckBox->isChecked(), varsName}})
    if (checked && !name.empty() && FileExists(name)) {
      list += "\n\"" + name + "\"";
      ++listed;
    }
  // The names go in as arguments, never resolved as texts of their own.
  if (listed > 0 &&
      ConfirmYesNo(listed == 1 ? "<PLK>Plik już istnieje:%s.\\n\\nNadpisać?<ENU>File already exists:%s.\\n\\nOverwrite?"
                               : "<PLK>Pliki już istnieją:%s.\\n\\nNadpisać?<ENU>Files already exist:%s.\\n\\nOverwrite?",
                   {list}) != QMessageBox::Yes)
    return;
  // The settings change only from here on; every earlier return leaves them as they were. When no
  // format button is checked, DataFormat and VarsFormat keep their old values.
  TPLIXExportSettings& s = *Settings;
  s.ExportData = DataCheckBox->isChecked();
  s.DataFileName = dataName;
  if (DataFormatTabRadioButton->isChecked()) s.DataFormat = 0;
  else if (DataFormatCSVRadioButton->isChecked()) s.DataFormat = 1;
  else if (DataFormatASCIIRadioButton->isChecked()) s.DataFormat = 2;
  else if (DataFormatXlsxRadioButton->isChecked()) s.DataFormat = 3;
  s.LabelsRow = DataLabelsRowCheckBox->isChecked();
  s.ValueLabels = DataValueLabelsCheckBox->isChecked();
  s.DataHeaderRow = DataHeaderRowCheckBox->isChecked();
  s.DatesAsText = DataDatesAsTextCheckBox->isChecked();
  s.TextAsUtf8 = DataTextAsUtf8CheckBox->isChecked();
  s.ValuesAsShown = DataValuesAsShownCheckBox->isChecked();
  s.NumbersInFull = DataNumbersInFullCheckBox->isChecked();
  s.ExportVars = VarsCheckBox->isChecked();
  s.VarsFileName = varsName;
  if (VarsFormatSimpleRadioButton->isChecked()) s.VarsFormat = 0;
  else if (VarsFormatSyntaxRadioButton->isChecked()) s.VarsFormat = 1;
  s.Part = PartPanel->Part();
  // The base class's accept runs only after the settings are complete.
  TQOVDialogForm::AcceptActionExecute();
}
