/*
 * Builds the text of a case filter from rows of variable, operator and value, and runs the dialog
 * that edits it. Each row's boxes feed Rows(), FilterConditionText joins the rows into one
 * condition, and WriteCondition puts that text into ConditionEdit whenever a row or the join
 * changes, replacing anything typed there. Filling_ holds WriteCondition back while boxes are set
 * from code, so several box changes end in a single rewrite. Load must come first, since rows need
 * the dictionary; on accept, CheckCondition parses the text and keeps the dialog open with the
 * error shown.
 */
#include "dataview/PLIXFilterDialog.h"

#include <QHBoxLayout>

#include <algorithm>
#include <charconv>

#include "foundation/QOVCodePage.h"
#include "foundation/QOVLang.h"
#include "shell/QOVForm.h"
#include "spss/PLIXCondition.h"

namespace {

// Callers check `index` against the dictionary first; there is no range check here.
std::string VarName(const TQOVSPSSVarList& dictionary, int index) {
  return ToUtf8(dictionary[static_cast<std::size_t>(index)]->Name, dictionary.Encoding);
}

// A number that reads back as itself.
std::string NumberText(double x) {
  // std::to_chars without a format writes the shortest text that parses back to the same double,
  // such as "0.1" for 0.1 and "1e+21" for 1e21; 32 characters hold any such text.
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, x).ptr;
  return std::string(text, end);
}

// Each quote inside the text is doubled: He said "hi" becomes "He said ""hi""".
std::string Quoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

}  // namespace

// Rows whose variable index falls outside the dictionary are skipped, as are numeric rows with a
// blank value; a string row is kept even with an empty value, giving name = "". For example AGE >=
// "60 " and SEX = "2" with `any` false give AGE >= 60 and SEX = 2. A numeric value is not checked
// here; CheckCondition catches text that does not parse.
std::string FilterConditionText(const TQOVSPSSVarList& dictionary, const std::vector<TPLIXFilterRow>& rows, bool any) {
  // Indexed by TPLIXFilterOp, so the order must match the enum from Eq to Contains; Missing and
  // NotMissing are handled before and never index it.
  static const char* const kOps[] = {"=", "<>", "<", "<=", ">", ">=", "contains"};
  std::vector<std::string> parts;
  for (const TPLIXFilterRow& r : rows) {
    if (r.Variable < 0 || static_cast<std::size_t>(r.Variable) >= dictionary.Count()) continue;
    const std::string name = VarName(dictionary, r.Variable);
    if (r.Op == TPLIXFilterOp::Missing) {
      parts.push_back("missing(" + name + ")");
      continue;
    }
    if (r.Op == TPLIXFilterOp::NotMissing) {
      parts.push_back("not missing(" + name + ")");
      continue;
    }
    const bool isString = dictionary[static_cast<std::size_t>(r.Variable)]->IsString;
    std::string value = r.Value;
    if (!isString) {
      // A number typed with blanks around it.
      const auto first = value.find_first_not_of(' ');
      // Only spaces are trimmed; a value made of nothing but spaces drops the row.
      if (first == std::string::npos) continue;
      value = value.substr(first, value.find_last_not_of(' ') - first + 1);
    }
    // Numbers go in as typed, strings in quotes with their own quotes doubled.
    parts.push_back(name + ' ' + kOps[static_cast<int>(r.Op)] + ' ' + (isString ? Quoted(value) : value));
  }
  std::string text;
  for (const std::string& p : parts) {
    // The separator goes before every part but the first.
    if (!text.empty()) text += any ? " or " : " and ";
    // "not" binds tighter than and/or; a row stands whole either way.
    text += p;
  }
  return text;
}

TPLIXFilterDialog::TPLIXFilterDialog(QWidget* owner) : TQOVDialogForm(owner) {
  setObjectName("PLIXFilterDialog");
  resize(640, 360);
  auto* layout = static_cast<QVBoxLayout*>(MainPanel->layout());
  layout->setContentsMargins(8, 8, 8, 4);
  auto* join = new QHBoxLayout;
  JoinLabel = new QLabel(MainPanel);
  JoinComboBox = new QComboBox(MainPanel);
  JoinComboBox->setObjectName("JoinComboBox");
  // Two items whose texts SetTexts fills in; WriteCondition reads index 1 as "or" and any other
  // index as "and".
  JoinComboBox->addItems({QString(), QString()});
  JoinLabel->setBuddy(JoinComboBox);
  join->addWidget(JoinLabel);
  join->addWidget(JoinComboBox);
  join->addStretch(1);
  layout->addLayout(join);
  RowsLayout_ = new QVBoxLayout;
  layout->addLayout(RowsLayout_);
  AddRowButton = new QPushButton(MainPanel);
  AddRowButton->setObjectName("AddRowButton");
  AddRowButton->setAutoDefault(false);
  auto* add = new QHBoxLayout;
  add->addWidget(AddRowButton);
  add->addStretch(1);
  layout->addLayout(add);
  ConditionLabel = new QLabel(MainPanel);
  ConditionEdit = new QLineEdit(MainPanel);
  ConditionEdit->setObjectName("ConditionEdit");
  ConditionLabel->setBuddy(ConditionEdit);
  layout->addWidget(ConditionLabel);
  layout->addWidget(ConditionEdit);
  ErrorLabel = new QLabel(MainPanel);
  ErrorLabel->setObjectName("ErrorLabel");
  ErrorLabel->setWordWrap(true);
  ErrorLabel->setStyleSheet("QLabel { color: #a00000; }");
  layout->addWidget(ErrorLabel);
  HelpLabel = new QLabel(MainPanel);
  HelpLabel->setWordWrap(true);
  HelpLabel->setStyleSheet("QLabel { color: gray; }");
  layout->addWidget(HelpLabel);
  layout->addStretch(1);
  // Adding a row rewrites the condition at once; before Load, AddRow does nothing.
  connect(AddRowButton, &QPushButton::clicked, this, [this] {
    AddRow();
    WriteCondition();
  });
  // activated fires only on the user's choice, not when code sets the index.
  connect(JoinComboBox, &QComboBox::activated, this, [this] { WriteCondition(); });
  // textEdited comes from typing only, not from setText, so an old error goes as soon as the text
  // is changed by hand.
  connect(ConditionEdit, &QLineEdit::textEdited, this, [this] { ErrorLabel->clear(); });
}

void TPLIXFilterDialog::SetTexts() {
  TQOVDialogForm::SetTexts();
  setWindowTitle(QText("<PLK>Filtr przypadków<ENU>Filter cases"));
  JoinLabel->setText(QText("<PLK>Pokaż przypadki spełniające &warunki:<ENU>Show the cases that meet:"));
  JoinComboBox->setItemText(0, QText("<PLK>wszystkie (i)<ENU>all of (and)"));
  JoinComboBox->setItemText(1, QText("<PLK>dowolny z nich (lub)<ENU>any of (or)"));
  AddRowButton->setText(QText("<PLK>&Dodaj warunek<ENU>&Add a condition"));
  ConditionLabel->setText(QText("<PLK>Wa&runek (można go też wpisać):<ENU>&Condition (it can also be typed):"));
  HelpLabel->setText(QText("<PLK>Np. AGE >= 60 and (SEX = 2 or missing(INCOME)); teksty w cudzysłowie; pusty warunek "
                           "pokazuje wszystkie przypadki.<ENU>E.g. AGE >= 60 and (SEX = 2 or missing(INCOME)); strings "
                           "in quotes; an empty condition shows every case."));
  // Each row's operator list is rebuilt in the new language with its chosen index kept; a row just
  // added by AddRow has an empty list and index -1, which max turns into 0, "=". The nine items
  // follow TPLIXFilterOp's order, so a list index is the enum's value. Rebuilding causes no
  // rewrite, as rows listen only to the operator box's activated signal.
  for (TRowBoxes& boxes : Rows_) {
    const int op = boxes.Op->currentIndex();
    boxes.Op->clear();
    boxes.Op->addItems({"=", "≠", "<", "≤", ">", "≥", QText("<PLK>zawiera<ENU>contains"),
                        QText("<PLK>brak danych<ENU>is missing"), QText("<PLK>nie brak danych<ENU>is not missing")});
    boxes.Op->setCurrentIndex(std::max(op, 0));
    boxes.Remove->setText(QText("<PLK>Usuń<ENU>Remove"));
  }
}

// The dictionary is borrowed and must outlive the dialog's use of it. Each call adds one row for
// the first variable; `where` only fills the condition box and is not read back into rows.
void TPLIXFilterDialog::Load(const TQOVSPSSVarList& dictionary, const std::string& where) {
  Dictionary_ = &dictionary;
  Filling_ = true;
  AddRow();
  ConditionEdit->setText(QString::fromStdString(where));
  Filling_ = false;
}

// Leading and trailing white space is dropped, so blanks alone count as empty, that is every case.
std::string TPLIXFilterDialog::Condition() const { return ConditionEdit->text().trimmed().toStdString(); }

void TPLIXFilterDialog::AddRow() {
  // Without a dictionary there are no variables to list, so no row is made.
  if (!Dictionary_) return;
  TRowBoxes boxes;
  boxes.Row = new QWidget(MainPanel);
  auto* line = new QHBoxLayout(boxes.Row);
  line->setContentsMargins(0, 0, 0, 0);
  boxes.Variable = new QComboBox(boxes.Row);
  boxes.Variable->setObjectName("VariableComboBox");
  // Names are added in dictionary order, so the box's index is the dictionary index that
  // FilterConditionText expects.
  for (std::size_t i = 0; i < Dictionary_->Count(); ++i)
    boxes.Variable->addItem(QString::fromStdString(VarName(*Dictionary_, static_cast<int>(i))));
  boxes.Op = new QComboBox(boxes.Row);
  boxes.Op->setObjectName("OpComboBox");
  boxes.Value = new QComboBox(boxes.Row);
  boxes.Value->setObjectName("ValueComboBox");
  boxes.Value->setEditable(true);
  // Typed text stays in the edit line and is never added to the list of labels.
  boxes.Value->setInsertPolicy(QComboBox::NoInsert);
  boxes.Value->setMinimumContentsLength(16);
  boxes.Remove = new QPushButton(boxes.Row);
  boxes.Remove->setAutoDefault(false);
  line->addWidget(boxes.Variable, 2);
  line->addWidget(boxes.Op, 1);
  line->addWidget(boxes.Value, 3);
  line->addWidget(boxes.Remove);
  RowsLayout_->addWidget(boxes.Row);
  Rows_.push_back(boxes);
  // SetTexts names the new row's operators and Remove button and sets its operator to "=".
  SetTexts();
  QWidget* row = boxes.Row;
  // Rows_ is a vector whose elements move when rows are added or erased, so each handler looks its
  // row up by the row widget instead of holding a reference to it.
  auto find = [this, row]() -> TRowBoxes& {
    for (TRowBoxes& b : Rows_)
      if (b.Row == row) return b;
    return Rows_.front();
  };
  // currentIndexChanged fires also when code sets the variable, as SetRow does; a new variable
  // refills the value list.
  connect(boxes.Variable, &QComboBox::currentIndexChanged, this, [this, find] {
    FillValues(find());
    WriteCondition();
  });
  connect(boxes.Op, &QComboBox::activated, this, [this, find] {
    OpChanged(find());
    WriteCondition();
  });
  connect(boxes.Value, &QComboBox::currentTextChanged, this, [this] { WriteCondition(); });
  // The row's index is found anew at the click, since earlier rows may have been removed.
  connect(boxes.Remove, &QPushButton::clicked, this, [this, row] {
    for (std::size_t i = 0; i < Rows_.size(); ++i)
      if (Rows_[i].Row == row) {
        RemoveRow(static_cast<int>(i));
        break;
      }
    WriteCondition();
  });
  // The first name added selected itself before the handlers were connected, so the value list is
  // filled here by hand.
  FillValues(Rows_.back());
}

void TPLIXFilterDialog::RemoveRow(int row) {
  if (row < 0 || row >= RowCount()) return;
  // deleteLater, because the row's own Remove button may be the sender of the click in progress;
  // hide takes it off the screen at once. Erasing shifts the later rows' indices down by one.
  Rows_[static_cast<std::size_t>(row)].Row->deleteLater();
  Rows_[static_cast<std::size_t>(row)].Row->hide();
  Rows_.erase(Rows_.begin() + row);
}

void TPLIXFilterDialog::FillValues(TRowBoxes& boxes) {
  // The old Filling_ is restored at the end, so inside SetRow or Load it stays set; while it is
  // set, the value box's text changes below do not rewrite the condition.
  const bool filling = Filling_;
  Filling_ = true;
  boxes.Value->clear();
  const int index = boxes.Variable->currentIndex();
  // An index of -1 (an empty variable box) or one beyond the dictionary leaves the list empty.
  if (Dictionary_ && index >= 0 && static_cast<std::size_t>(index) < Dictionary_->Count()) {
    // The value labels to pick from: "value = label", the value going into the condition.
    const TQOVSPSSVar& var = *(*Dictionary_)[static_cast<std::size_t>(index)];
    if (var.ValueLabels)
      for (std::size_t i = 0; i < var.ValueLabels->Count(); ++i) {
        const TQOVSPSSVal& val = *var.ValueLabels->Items(i);
        // For example a numeric value 1 labelled Male shows "1 = Male" and carries "1" as its item
        // data.
        const std::string value = var.IsString ? ToUtf8(val.StringValue, Dictionary_->Encoding) : NumberText(val.AsDouble());
        boxes.Value->addItem(QString::fromStdString(value + " = " + ToUtf8(val.Label, Dictionary_->Encoding)),
                             QString::fromStdString(value));
      }
  }
  // addItem selects the first label; these two lines leave the value empty, so a row has no value
  // until one is picked or typed.
  boxes.Value->setCurrentIndex(-1);
  boxes.Value->setEditText(QString());
  Filling_ = filling;
}

void TPLIXFilterDialog::OpChanged(TRowBoxes& boxes) {
  const int op = boxes.Op->currentIndex();
  // The value box is disabled for "is missing" and "is not missing", which take no value; its text
  // is kept.
  boxes.Value->setEnabled(op != static_cast<int>(TPLIXFilterOp::Missing) && op != static_cast<int>(TPLIXFilterOp::NotMissing));
}

std::vector<TPLIXFilterRow> TPLIXFilterDialog::Rows() const {
  std::vector<TPLIXFilterRow> rows;
  for (const TRowBoxes& b : Rows_) {
    TPLIXFilterRow r;
    r.Variable = b.Variable->currentIndex();
    // An operator box with no selection (-1) counts as "=".
    r.Op = static_cast<TPLIXFilterOp>(std::max(b.Op->currentIndex(), 0));
    // A label picked from the list stands for its value.
    const int picked = b.Value->findText(b.Value->currentText());
    r.Value = (picked >= 0 ? b.Value->itemData(picked).toString() : b.Value->currentText()).toStdString();
    rows.push_back(std::move(r));
  }
  return rows;
}

void TPLIXFilterDialog::SetRow(int row, const TPLIXFilterRow& value) {
  if (row < 0 || row >= RowCount()) return;
  TRowBoxes& b = Rows_[static_cast<std::size_t>(row)];
  // The variable is set first because its change refills and empties the value box; a value set
  // before it would be lost. Filling_ holds back the rewrites these changes cause, leaving a
  // single one at the end.
  Filling_ = true;
  b.Variable->setCurrentIndex(value.Variable);
  // setCurrentIndex does not fire activated, so OpChanged is called by hand to enable or disable
  // the value box.
  b.Op->setCurrentIndex(static_cast<int>(value.Op));
  OpChanged(b);
  b.Value->setEditText(QString::fromStdString(value.Value));
  Filling_ = false;
  WriteCondition();
}

void TPLIXFilterDialog::WriteCondition() {
  // The whole condition box is rewritten from the rows, so a typed condition is lost once any row
  // changes.
  if (Filling_ || !Dictionary_) return;
  ConditionEdit->setText(QString::fromStdString(FilterConditionText(*Dictionary_, Rows(), JoinComboBox->currentIndex() == 1)));
  ErrorLabel->clear();
}

bool TPLIXFilterDialog::CheckCondition() {
  ErrorLabel->clear();
  const std::string text = Condition();
  // An empty condition is always accepted.
  if (text.empty() || !Dictionary_) return true;
  try {
    // Building the condition parses it against the dictionary; a failure throws, and the object
    // itself is not kept.
    TPLIXCondition condition(text, *Dictionary_);
    return true;
  } catch (const EPLIXConditionError& e) {
    ErrorLabel->setText(QString::fromStdString(
        Translate("<PLK>Znak %s: %s<ENU>At character %s: %s", {std::to_string(e.Position()), e.Reason()})));
    ConditionEdit->setFocus();
    // The error's position counts from 1 and the cursor from 0, so a position of 5 puts the cursor
    // before the fifth place.
    ConditionEdit->setCursorPosition(static_cast<int>(e.Position()) - 1);
  } catch (const std::exception& e) {
    // Other errors carry no position, so only their message is shown.
    ErrorLabel->setText(QString::fromStdString(e.what()));
    ConditionEdit->setFocus();
  }
  return false;
}

void TPLIXFilterDialog::AcceptActionExecute() {
  // A condition that does not parse keeps the dialog open.
  if (CheckCondition()) TQOVDialogForm::AcceptActionExecute();
}
