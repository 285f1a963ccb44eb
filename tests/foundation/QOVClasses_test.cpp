/*
 * Tests copying and removal in object lists, plus the string helpers. An owning copy builds each
 * entry again through its CreateFrom, keeps a nested list's own class through NewEmpty, and leaves
 * out entries that are not TQOVObject. A non-owning copy keeps the same pointers. TLabel counts
 * its destructions in gDestroyed, so RemoveAll can be checked to free a duplicated entry exactly
 * once.
 */
#include "foundation/QOVClasses.h"

#include <gtest/gtest.h>

#include <typeinfo>

#include "foundation/QOVStrings.h"

namespace {

// Counts TLabel destructions; a test zeroes it just before the call it measures.
int gDestroyed = 0;

struct TLabel : TQOVObject {
  explicit TLabel(std::string text) : Text(std::move(text)) {}
  ~TLabel() override { ++gDestroyed; }
  // Copies Text, so a test can tell a copy's content from its pointer.
  std::unique_ptr<TQOVObject> CreateFrom() const override { return std::make_unique<TLabel>(Text); }
  std::string Text;
};

struct TLabelList : TQOVObjectList {
  using TQOVObjectList::TQOVObjectList;

protected:
  std::unique_ptr<TQOVObjectList> NewEmpty() const override { return std::make_unique<TLabelList>(OwnsObjects); }
};

// Derives from TObject only, so an owning copy has no CreateFrom to call and drops it: three
// entries in the source give two in the copy.
struct TForeign : TObject {};

TEST(ObjectList, OwningCopyIsDeepKeepsClassesAndDropsForeignEntries) {
  TQOVObjectList source;
  auto* label = new TLabel("Yes");
  auto* nested = new TLabelList;
  nested->Add(new TLabel("No"));
  source.Add(label);
  source.Add(nested);
  source.Add(new TForeign);

  auto copy = source.CreateFrom();
  ASSERT_EQ(copy->Count(), 2u);
  auto* labelCopy = dynamic_cast<TLabel*>(copy->Get(0));
  ASSERT_NE(labelCopy, nullptr);
  EXPECT_NE(labelCopy, label);
  EXPECT_EQ(labelCopy->Text, "Yes");
  auto* nestedCopy = copy->Get(1);
  EXPECT_EQ(typeid(*nestedCopy), typeid(TLabelList));
  EXPECT_NE(nestedCopy, nested);
  // The typeid check above is what makes this static_cast to the list type correct.
  auto* innerCopy = dynamic_cast<TLabel*>(static_cast<TQOVObjectList*>(nestedCopy)->Get(0));
  ASSERT_NE(innerCopy, nullptr);
  EXPECT_EQ(innerCopy->Text, "No");
  EXPECT_TRUE(copy->OwnsObjects);
}

TEST(ObjectList, NonOwningCopySharesEveryEntry) {
  TLabel label("x");
  TForeign foreign;
  TQOVObjectList source(false);
  source.Add(&label);
  source.Add(&foreign);
  auto copy = source.CreateFrom();
  EXPECT_FALSE(copy->OwnsObjects);
  ASSERT_EQ(copy->Count(), 2u);
  EXPECT_EQ(copy->Get(0), &label);
  EXPECT_EQ(copy->Get(1), &foreign);
}

TEST(ObjectList, AppendingCopiesKeepsTheExistingEntries) {
  TLabelList target;
  target.Add(new TLabel("mine"));
  TLabelList source;
  source.Add(new TLabel("theirs"));
  target.AppendCopiesFrom(source);
  ASSERT_EQ(target.Count(), 2u);
  EXPECT_EQ(static_cast<TLabel*>(target.Get(1))->Text, "theirs");
}

TEST(ObjectList, RemoveAllFreesAHeldObjectOnce) {
  struct Case {
    bool owns;
    bool held;
    int destroyed;
  } cases[] = {{true, true, 1}, {true, false, 0}, {false, true, 0}};
  for (const Case& c : cases) {
    auto* twice = new TLabel("twice");
    TQOVObjectList list(c.owns);
    auto* other = new TLabel("other");
    list.Add(other);
    if (c.held) {
      list.Add(twice);
      list.Add(twice);
    }
    // Reset after the setup, so only RemoveAll's deletions are counted.
    gDestroyed = 0;
    list.RemoveAll(twice);
    EXPECT_EQ(gDestroyed, c.destroyed) << c.owns << c.held;
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Get(0), other);
    EXPECT_EQ(list.OwnsObjects, c.owns);
    // Frees whatever RemoveAll did not, so nothing leaks between cases.
    if (c.destroyed == 0) delete twice;
    if (!c.owns) delete other;
  }
}

TEST(StringHelpers, Table) {
  struct Case {
    std::string got, want;
  } cases[] = {
      {TrimRightChar("a  b  ", ' '), "a  b"},
      {TrimRightChar("   ", ' '), ""},
      {ReplaceChar("a.b.c", '.', '_'), "a_b_c"},
      {ReplaceText("aaaa", "aa", "b"), "bb"},  // left to right, no overlap
      {ReplaceText("x-y-", "-", ""), "xy"},
      {ReplaceText("abc", "", "z"), "abc"},
      {PadLeft("7", '0', 3), "007"},
      {PadLeft("1234", '0', 3), "1234"},
      {CommonPrefix("abcd", "abxy"), "ab"},
      {CommonPrefix("abc", "xbc"), ""},
      {RightPart("abcdef", 2), "ef"},
      {RightPart("abc", 5), "abc"},
      {CopyBeforeNthChar("a.b.c", '.', 2), "a.b"},
      {CopyBeforeNthChar("a.b", '.', 3), ""},
      {CopyBeforeNthCharFromEnd("a.b.c", '.', 1), "a.b"},
      {CopyBeforeNthCharFromEnd("a.b.c", '.', 2), "a"},
      {DoubleChar("say \"hi\"", '"'), "say \"\"hi\"\""},
      {DoubleChar("one \" quote", '"'), "one \"\" quote"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);

  // Positions are 1-based and 0 means too few matches: the slashes in "a/b/c" are at 2 and 4, and
  // there is no third.
  EXPECT_EQ(PosOfNthChar("a/b/c", '/', 2), 4);
  EXPECT_EQ(PosOfNthChar("a/b/c", '/', 3), 0);
  // Counted from the end: the 1st slash is at 4 and the 2nd at 2. A 3rd does not exist, so the
  // result is 0.
  EXPECT_EQ(PosOfNthCharFromEnd("a/b/c", '/', 1), 4);
  EXPECT_EQ(PosOfNthCharFromEnd("a/b/c", '/', 2), 2);
  EXPECT_EQ(PosOfNthCharFromEnd("a/b/c", '/', 3), 0);
  EXPECT_EQ(CountChar("a/b/c", '/'), 2);
  EXPECT_EQ(LastChar("abc"), 'c');
  EXPECT_EQ(LastChar(""), '\0');
}

}  // namespace
