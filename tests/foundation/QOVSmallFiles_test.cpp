/*
 * Checks two file helpers against real file-system entries made in a temporary folder:
 * ReadSmallFile on regular files, links, FIFOs, devices, folders and link loops, and WriteTargetOf
 * on plain paths and chains of links. Each ReadSmallFile case builds its entry through its Make
 * function and then reads it in a child process, so a read that blocks is ended there instead of
 * hanging the suite. The child's exit code tells the parent what went wrong: 0 when both the
 * result and the content match, 1 plus the result's value when the result differs, and 10 when
 * only the content differs.
 */
#include "foundation/QOVSmallFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "foundation/FoundationTestSupport.h"

namespace {

// One row of the table: Make builds the entry at the given path (or leaves it missing), MaxSize is
// the bound passed to the read, and Content is compared only when Expected is Read.
struct TReadCase {
  const char* Name;
  std::function<void(const std::string& path)> Make;
  std::size_t MaxSize;
  TQOVSmallRead Expected;
  std::string Content;  // when read
};

// Lets googletest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const TReadCase& c, std::ostream* out) { *out << c.Name; }

class ReadSmallFileTest : public ::testing::TestWithParam<TReadCase> {};

TEST_P(ReadSmallFileTest, ReadsOnlySmallRegularFilesAndNeverWaits) {
  TTempDir dir;
  const std::string path = dir / "file";
  GetParam().Make(path);
  // Seeded with text so that a non-Read result must actively empty it; the child expects "" in
  // every case but Read.
  std::string content = "left over";
  // Reading a FIFO or a device to its end never returns: the alarm fails it.
  const int result = RunInChild(30, [&] {
    const TQOVSmallRead read = ReadSmallFile(path, GetParam().MaxSize, content);
    // The exit code carries the result that was actually returned, shifted by one so that it can
    // never be 0.
    if (read != GetParam().Expected) return 1 + static_cast<int>(read);
    // 10 lies above every code the line before can produce for a small enum, so a wrong content is
    // told apart from a wrong result.
    return content == (read == TQOVSmallRead::Read ? GetParam().Content : "") ? 0 : 10;
  });
  EXPECT_EQ(result, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ReadSmallFileTest,
    ::testing::Values(
        TReadCase{"Regular", [](const std::string& p) { WriteTextFile(p, "abc\n"); }, 4, TQOVSmallRead::Read, "abc\n"},
        TReadCase{"Empty", [](const std::string& p) { WriteTextFile(p, ""); }, 4, TQOVSmallRead::Read, ""},
        TReadCase{"OneByteOverTheBound", [](const std::string& p) { WriteTextFile(p, "abcde"); }, 4,
                  TQOVSmallRead::TooLarge, ""},
        TReadCase{"Missing", [](const std::string&) {}, 4, TQOVSmallRead::Missing, ""},
        TReadCase{"DanglingLink", [](const std::string& p) { (void)::symlink("nowhere", p.c_str()); }, 4,
                  TQOVSmallRead::Missing, ""},
        TReadCase{"LinkToARegularFile",
                  [](const std::string& p) {
                    // The link's target "file.target" is relative and resolves against the link's
                    // own folder, where this file lies.
                    WriteTextFile(p + ".target", "xy");
                    (void)::symlink("file.target", p.c_str());
                  },
                  4, TQOVSmallRead::Read, "xy"},
        TReadCase{"Fifo", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, 4, TQOVSmallRead::NotRegular, ""},
        TReadCase{"LinkToDevZero", [](const std::string& p) { (void)::symlink("/dev/zero", p.c_str()); }, 1 << 20,
                  TQOVSmallRead::NotRegular, ""},
        TReadCase{"Folder", [](const std::string& p) { std::filesystem::create_directory(p); }, 4,
                  TQOVSmallRead::NotRegular, ""},
        TReadCase{"LinkLoop", [](const std::string& p) { (void)::symlink("file", p.c_str()); }, 4,
                  TQOVSmallRead::Failed, ""}),
    [](const ::testing::TestParamInfo<TReadCase>& info) { return std::string(info.param.Name); });

// The expected values show that a relative target is joined to the link's folder without folding
// "..", that a chain of links is followed to its end, and that a loop gives "".
TEST(WriteTargetOfTest, FollowsLinksToTheFileTheyName) {
  TTempDir dir;
  std::filesystem::create_directories(dir / "real");
  std::filesystem::create_directories(dir / "links");
  WriteTextFile(dir / "plain", "x");
  // The target's folder exists but the file does not; WriteTargetOf must still return the path it
  // would write.
  ASSERT_EQ(::symlink("../real/list", (dir / "links/relative").c_str()), 0);  // need not exist yet
  ASSERT_EQ(::symlink((dir / "links/relative").c_str(), (dir / "absolute").c_str()), 0);
  ASSERT_EQ(::symlink("loop", (dir / "loop").c_str()), 0);

  EXPECT_EQ(WriteTargetOf(dir / "plain"), dir / "plain");
  EXPECT_EQ(WriteTargetOf(dir / "missing"), dir / "missing");
  EXPECT_EQ(WriteTargetOf(dir / "links/relative"), dir / "links/../real/list");
  // Two hops: an absolute link to the relative link ends at the same place as the relative link
  // itself.
  EXPECT_EQ(WriteTargetOf(dir / "absolute"), dir / "links/../real/list");
  EXPECT_EQ(WriteTargetOf(dir / "loop"), "");
}

}  // namespace
