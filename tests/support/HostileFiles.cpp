#include "support/HostileFiles.h"

#include <cstring>
#include <random>

#include "support/SavBuilder.h"

namespace {

SavBuilder Numbers(int count, int width = 8, int decimals = 0) {
  SavBuilder b;
  b.vars.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) b.vars.emplace_back("V" + std::to_string(i + 1), 0, decimals, width);
  return b;
}

void AddCases(SavBuilder& b, int count) {
  for (int c = 0; c < count; ++c) {
    SavCase row;
    for (std::size_t i = 0; i < b.vars.size(); ++i) row.push_back(Num(static_cast<double>((c + i) % 5 + 1)));
    b.cases.push_back(std::move(row));
  }
}

SavBuilder::Labels LabelSet(int count, std::vector<int> indexes) {
  SavBuilder::Labels l;
  for (int k = 0; k < count; ++k) l.values.push_back({k + 1, "L" + std::to_string(k + 1)});
  l.recordIndexes = std::move(indexes);
  return l;
}

std::vector<int> Range(int first, int last) {
  std::vector<int> r;
  for (int i = first; i <= last; ++i) r.push_back(i);
  return r;
}

void Int32(std::string& s, std::int32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); }

// 24 KB: one set of 500 labels listed thirty times for each of 100 variables.
std::vector<std::uint8_t> LabelsListedOverAndOver() {
  SavBuilder b = Numbers(100);
  std::vector<int> indexes;
  for (int round = 0; round < 30; ++round)
    for (int i = 1; i <= 100; ++i) indexes.push_back(i);
  b.labels.push_back(LabelSet(500, indexes));
  AddCases(b, 3);
  return b.Build();
}

// 3.5 MB: one set of 100,000 labels shared by 40,000 variables.
std::vector<std::uint8_t> LabelsSharedByManyVariables() {
  SavBuilder b = Numbers(40000);
  b.labels.push_back(LabelSet(100000, Range(1, 40000)));
  AddCases(b, 3);
  return b.Build();
}

// 3 MB: one set of 100,000 labels shared by 20,000 variables, then a label
// of its own for each variable, so that every variable's set differs.
std::vector<std::uint8_t> LabelsSplitPerVariable() {
  SavBuilder b = Numbers(20000);
  b.displayParams = false;
  b.labels.push_back(LabelSet(100000, Range(1, 20000)));
  for (int i = 1; i <= 20000; ++i) b.labels.push_back({{{-static_cast<double>(i), "own"}}, {i}});
  AddCases(b, 3);
  return b.Build();
}

// 3.6 MB: 20,000 variables and 7/13, 7/14, 7/21, 7/22 records naming
// variables that do not exist, 265,000 times in all.
std::vector<std::uint8_t> NamesNoneMatches() {
  SavBuilder b = Numbers(20000);
  b.displayParams = false;
  for (int i = 0; i < 200000; ++i) b.longNames.push_back({"X" + std::to_string(i), "Y"});
  std::string vls, labels, missing;
  for (int i = 0; i < 25000; ++i) {
    const std::string name = "Z" + std::to_string(i);
    vls += name + "=00300";
    vls.push_back('\0');
    vls.push_back('\t');
    if (i >= 20000) continue;
    Int32(labels, static_cast<std::int32_t>(name.size()));
    labels += name;
    Int32(labels, 300);
    Int32(labels, 0);
    Int32(missing, static_cast<std::int32_t>(name.size()));
    missing += name;
    missing.push_back('\0');
    Int32(missing, 8);
  }
  b.extensions = {{14, vls}, {21, labels}, {22, missing}};
  AddCases(b, 3);
  return b.Build();
}

// 1.8 MB: four zlib blocks of 512 KB, each after the first said by the
// trailer to inflate to 400 MB; a reader that believed it inflated such
// blocks ahead, several at once.
std::vector<std::uint8_t> ZlibBlocksClaimTooMuch() {
  SavBuilder b = Numbers(1);
  b.compression = 2;
  b.zlibBlockSize = 512 << 10;
  b.zlibClaimedSize = 400 << 20;
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> value(0, 1);
  for (int c = 0; c < 233000; ++c) b.cases.push_back({Num(value(random))});
  return b.Build();
}

// 3.9 MB: 50,000 variables F255.2 and 35 cases; a case line is 12.75 MB.
std::vector<std::uint8_t> WideNumbers() {
  SavBuilder b = Numbers(50000, 255, 2);
  AddCases(b, 35);
  return b.Build();
}

}  // namespace

const std::vector<THostileFile>& HostileFiles() {
  static const std::vector<THostileFile> files = {
      {"labels-listed-over-and-over", LabelsListedOverAndOver, nullptr},
      {"labels-shared-by-many-variables", LabelsSharedByManyVariables, nullptr},
      {"labels-split-per-variable", LabelsSplitPerVariable, "more value labels than can sensibly be kept"},
      {"names-none-matches", NamesNoneMatches, nullptr},
      {"zlib-blocks-claim-too-much", ZlibBlocksClaimTooMuch, "does not read blocks over 16 MB"},
      {"wide-numbers", WideNumbers, nullptr},
  };
  return files;
}
