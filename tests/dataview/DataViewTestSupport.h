#pragma once
// Shared pieces of the data view tests: fixture files and data windows.

#include <QTest>

#include <memory>
#include <string>

#include "dataview/PLIXChildData.h"
#include "foundation/FoundationTestSupport.h"
#include "shell/PLIXMain.h"
#include "support/SavBuilder.h"

// A document indexed whole, for the parts of a window tested without one.
struct TScannedDoc {
  explicit TScannedDoc(const std::string& path) : Doc(path) { Doc.Scan(nullptr); }
  TPLIXData Doc;
};

// NUM F8.0, NAME A10, CODE F4.2 and the given number of cases.
inline SavBuilder Fixture(int cases) {
  SavBuilder b;
  b.vars = {{"NUM", 0, 0, 8, "A number"}, {"NAME", 10, 0, 8, "Who"}, {"CODE", 0, 2, 4}};
  for (int i = 0; i < cases; ++i) b.cases.push_back({Num(i + 1), Str("n" + std::to_string(i)), Num(0.5)});
  return b;
}

inline std::string Write(const TTempDir& dir, const std::string& name, const SavBuilder& b) {
  const std::string path = dir / name;
  WriteFileBytes(path, b.Build());
  return path;
}

// SEX with value labels, AGE with 99 user-missing, WHEN as ADATE10, NAME a string.
inline SavBuilder SurveyFixture() {
  SavBuilder b;
  b.vars = {{"SEX", 0, 0, 8, "Sex of respondent"}, {"AGE", 0, 0, 8, "Age", {99}}, {"WHEN", 0, 0, 10},
            {"NAME", 12, 0, 8}};
  b.vars[2].formatType = 23;  // ADATE
  b.labels.push_back({{{1, "Male"}, {2, "Female"}}, {1}});
  // 14 Oct 2012, in seconds since 14 Oct 1582.
  b.cases.push_back({Num(1), Num(30), Num(13569552000.0), Str("ann")});
  b.cases.push_back({Num(2), Num(99), Sys(), Str("bob")});
  b.cases.push_back({Num(3), Sys(), Num(13569552000.0 + 86400), Str("cy")});
  return b;
}

// A column in each numeric print format (W written as F8.2, printed as
// F10.3), with values that round, overflow their field or are missing.
inline SavBuilder FormatsFixture() {
  SavBuilder b;
  b.vars = {{"W", 0, 2, 8},  {"SAL", 0, 0, 8}, {"C", 0, 2, 9},   {"D", 0, 2, 9},  {"P", 0, 1, 6}, {"E1", 0, 4, 12},
            {"N", 0, 0, 6},  {"Z", 0, 0, 4},   {"CC", 0, 2, 8},  {"ID", 0, 0, 4}, {"WHEN", 0, 0, 10}};
  b.vars[0].printType = 5, b.vars[0].printWidth = 10, b.vars[0].printDecimals = 3;
  const int types[] = {5, 4, 3, 32, 31, 17, 16, 15, 33, 5, 23};  // F DOLLAR COMMA DOT PCT E N Z CCA F ADATE
  for (std::size_t i = 0; i < b.vars.size(); ++i) b.vars[i].formatType = types[i];
  b.cases.push_back({Num(0.854), Num(57000), Num(1234.5), Num(1234.5), Num(12.25), Num(1e-11), Num(42), Num(-42),
                     Num(12345), Num(10001), Num(13569552000.0)});
  b.cases.push_back({Num(-0.015), Num(-5), Num(0.015), Num(-0.015), Num(100), Num(-2.5e300), Sys(), Num(10001),
                     Num(-1e300), Num(-100), Sys()});
  b.cases.push_back({Num(1e-300), Num(1e12), Num(-1234567.891), Num(0), Num(-0.04), Num(0), Num(1234567), Num(0),
                     Num(0.005), Num(3674034567.0), Num(13569552000.0 + 86400)});
  return b;
}

// Grids of more than 500 cases windowed, 200 rows at a time, while it lives.
struct TSmallGridWindow {
  TSmallGridWindow() {
    TPLIXDataModel::GridCasesLimit = 500;
    TPLIXDataModel::WindowRows = 200;
  }
  ~TSmallGridWindow() {
    TPLIXDataModel::GridCasesLimit = Limit;
    TPLIXDataModel::WindowRows = Rows;
  }
  TSmallGridWindow(const TSmallGridWindow&) = delete;
  TSmallGridWindow& operator=(const TSmallGridWindow&) = delete;
  const std::int64_t Limit = TPLIXDataModel::GridCasesLimit;
  const int Rows = TPLIXDataModel::WindowRows;
};

struct TFreeForm {
  void operator()(TQOVFormForm* form) const { FreeForm(form); }
};
using TDataWindow = std::unique_ptr<TPLIXChildDataForm, TFreeForm>;

// A data window given the file; it reads it at the first idle moment.
inline TDataWindow OpenDataWindow(const std::string& path) {
  TDataWindow form(CreateForm<TPLIXChildDataForm>());
  form->OpenFile(path);
  return form;
}

// The file opened in the main window as the user opens it, once loaded; null
// when no window came.
inline TPLIXChildDataForm* OpenIn(TPLIXMainForm& main, const std::string& path) {
  bool stop = false;
  main.RequestOpenDocument(path, stop);
  auto* form = dynamic_cast<TPLIXChildDataForm*>(main.FindChildByFileName(path));
  [[maybe_unused]] const bool loaded = QTest::qWaitFor([&] { return form && form->Loaded(); });
  return form;
}
