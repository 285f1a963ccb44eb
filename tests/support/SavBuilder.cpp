/*
 * Serialises a SavBuilder into a system file's bytes: the header, one variable record per 8-byte
 * segment, value labels, type 7 records, and then, when terminating, the 999 record and case data.
 * Out appends every number in the chosen byte order, so one flag switches the whole file. Cases
 * are encoded both as raw units and as a bytecode stream. The compression picks which one is
 * written, raw, as bytecode, or as the bytecode deflated into zlib blocks between a header and a
 * trailer. The temp-file helpers share one directory made on first use.
 */
#include "support/SavBuilder.h"

#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

SavCell Num(double x) { return SavCell{false, x, {}}; }
// Any NaN marks system-missing; Build writes it as kSysmis when uncompressed and as code 255 when
// compressed.
SavCell Sys() { return SavCell{false, std::nan(""), {}}; }
SavCell Str(std::string s) { return SavCell{true, 0, std::move(s)}; }

namespace {

constexpr std::uint64_t kSysmis = 0xFFEFFFFFFFFFFFFFull;

// Byte sink for the file; when be is set, each integer or double is byte-swapped, which gives
// big-endian on a little-endian host.
struct Out {
  std::vector<std::uint8_t> b;
  bool be = false;
  void raw(const void* p, std::size_t n) {
    auto* c = static_cast<const std::uint8_t*>(p);
    b.insert(b.end(), c, c + n);
  }
  void i32(std::int32_t v) {
    std::uint32_t u = static_cast<std::uint32_t>(v);
    if (be) u = __builtin_bswap32(u);
    raw(&u, 4);
  }
  void i64(std::int64_t v) {
    std::uint64_t u = static_cast<std::uint64_t>(v);
    if (be) u = __builtin_bswap64(u);
    raw(&u, 8);
  }
  void f64(double d) {
    std::uint64_t u = std::bit_cast<std::uint64_t>(d);
    if (be) u = __builtin_bswap64(u);
    raw(&u, 8);
  }
  // Writes exactly n bytes, s cut or padded with pad; ("ab", 4) gives "ab  ".
  void text(const std::string& s, std::size_t n, char pad = ' ') {
    for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(i < s.size() ? s[i] : pad));
  }
};

// Characters of a string of that width carried by each of its segments.
std::vector<int> SegmentChars(int width) {
  // For width 300: 31 units of 8 and one of 7 carry the first 255 chars in 32 units, then the 45
  // left take 6 units (five of 8, one of 5), 38 in all, as Segments says.
  std::vector<int> chars;
  int units = SavBuilder::Segments(width);
  int left = width;
  for (int u = 0; u < units; ++u) {
    int c = std::min(left, 8);
    if (width > 255 && left > 7 && (width - left) % 255 >= 248) c = 7;
    chars.push_back(c);
    left -= c;
  }
  return chars;
}

}  // namespace

// Numbers take one unit and short strings one per 8 bytes (20 gives 3); very long strings take 32
// units per full 252 chars plus the remainder's units, so 300 gives 32 + 6 = 38.
int SavBuilder::Segments(int width) {
  if (width == 0) return 1;
  if (width < 256) return (width + 7) / 8;
  return (width % 252 + 7) / 8 + (width / 252) * 32;
}

std::vector<std::uint8_t> SavBuilder::Build() const {
  Out o;
  o.be = bigEndian;
  int segments = 0;
  for (const SavVar& v : vars) segments += Segments(v.width);
  // $FL3 marks zlib compression and $FL2 the other modes; the magic and product text fill 64
  // bytes.
  o.text(compression == 2 ? "$FL3@(#) Tabulix test fixture" : "$FL2@(#) Tabulix test fixture", 64);
  o.i32(2);
  o.i32(segments);
  o.i32(compression);
  o.i32(weightIndex);
  // -2 writes the real number of cases; any other value is written as given.
  o.i32(headerCaseCount == -2 ? static_cast<int>(cases.size()) : headerCaseCount);
  // A bias of 100, matching the bytecodes x + 100 used for small integers below.
  o.f64(100.0);
  o.text("01 Jan 26", 9);
  o.text("10:00:00", 8);
  o.text("Fixture", 64);
  o.text("", 3, '\0');

  // Variable records; a very long string is written as 255-wide segment
  // variables plus a final shorter one, each with continuation records.
  int genName = 0;
  // Names and widths of very long strings, for the 7/14 record.
  std::vector<std::pair<std::string, int>> vlsWidths;
  auto varRecord = [&](const std::string& name, int typeCode, int fmtType, int fmtWidth, int dec,
                       const std::string& label, const SavVar* missingOf, std::int32_t print = 0) {
    o.i32(2);
    o.i32(typeCode);
    o.i32(label.empty() ? 0 : 1);
    int mcode = 0;
    if (missingOf && !missingOf->missing.empty())
      mcode = missingOf->missingRange ? -static_cast<int>(missingOf->missing.size()) : static_cast<int>(missingOf->missing.size());
    o.i32(mcode);
    // Type, width and decimals in bytes 2, 1 and 0; F8.2 packs as 0x050802.
    std::int32_t fmt = (fmtType << 16) | (fmtWidth << 8) | dec;
    o.i32(print != 0 ? print : fmt);
    o.i32(fmt);
    o.text(name, 8);
    if (!label.empty()) {
      o.i32(static_cast<int>(label.size()));
      // The label's length, then the text padded to a multiple of 4.
      o.text(label, (label.size() + 3) / 4 * 4);
    }
    if (mcode != 0)
      for (double m : missingOf->missing) o.f64(m);
  };
  for (const SavVar& v : vars) {
    if (v.width == 0) {
      varRecord(v.name, 0, v.formatType, v.fmtWidth, v.decimals, v.label, &v,
                v.printType != 0 ? (v.printType << 16) | (v.printWidth << 8) | v.printDecimals : 0);
      continue;
    }
    if (v.width < 256) {
      varRecord(v.name, v.width, 1, v.width, 0, v.label, nullptr);
      // One continuation record of type -1 per further 8-byte unit; width 20 adds two.
      for (int k = 1; k < Segments(v.width); ++k) varRecord("", -1, 0, 0, 0, "", nullptr);
      continue;
    }
    vlsWidths.push_back({v.name, v.width});
    // One segment per 252 chars, each 255 wide except the last; 300 gives 255 and 300 - 252 = 48.
    int nseg = (v.width + 251) / 252;
    for (int s = 0; s < nseg; ++s) {
      int w = s < nseg - 1 ? 255 : v.width - 252 * (nseg - 1);
      // Later segments get names SEG1, SEG2 and so on, counted across the whole file.
      std::string n = s == 0 ? v.name : "SEG" + std::to_string(++genName);
      varRecord(n, w, 1, w, 0, s == 0 ? v.label : "", nullptr);
      for (int k = 1; k < (w + 7) / 8; ++k) varRecord("", -1, 0, 0, 0, "", nullptr);
    }
  }
  // Each set is a type 3 record of value and label pairs, followed by a type 4 record listing the
  // variable record indexes it applies to.
  for (const Labels& l : labels) {
    o.i32(3);
    o.i32(static_cast<int>(l.values.size()));
    for (auto& [val, text] : l.values) {
      o.f64(val);
      o.b.push_back(static_cast<std::uint8_t>(text.size()));
      // A length byte plus text padded so that each label takes a multiple of 8 bytes; "L1" takes
      // 1 + 7 = 8.
      o.text(text, (text.size() + 1 + 7) / 8 * 8 - 1);
    }
    o.i32(4);
    o.i32(static_cast<int>(l.recordIndexes.size()));
    for (int i : l.recordIndexes) o.i32(i);
  }
  // Machine integer info, with the character code.
  o.i32(7); o.i32(3); o.i32(4); o.i32(8);
  o.i32(1); o.i32(0); o.i32(0); o.i32(-1); o.i32(1); o.i32(1); o.i32(bigEndian ? 1 : 2);
  // An explicit characterCode wins; otherwise 65001 for UTF-8 and 1252 for anything else.
  o.i32(characterCode >= 0 ? characterCode : encoding == "UTF-8" ? 65001 : 1252);
  if (displayParams) {
    int nvars = 0;
    // One entry per variable, plus one per further 252-char segment of a very long string, three
    // ints each.
    for (const SavVar& v : vars) nvars += v.width >= 256 ? (v.width + 251) / 252 : 1;
    o.i32(7); o.i32(11); o.i32(4); o.i32(3 * nvars);
    for (const SavVar& v : vars) {
      int n = v.width >= 256 ? (v.width + 251) / 252 : 1;
      for (int k = 0; k < n; ++k) {
        // Strings write 1, min(width, 40), 0; numbers write 3, 8, 1.
        o.i32(v.width ? 1 : 3);
        o.i32(v.width ? std::min(v.width, 40) : 8);
        o.i32(v.width ? 0 : 1);
      }
    }
  }
  if (!longNames.empty()) {
    std::string t;
    for (auto& [s, l] : longNames) t += (t.empty() ? "" : "\t") + s + "=" + l;
    o.i32(7); o.i32(13); o.i32(1); o.i32(static_cast<int>(t.size()));
    o.text(t, t.size());
  }
  if (!vlsWidths.empty()) {
    std::string t;
    for (auto& [n, w] : vlsWidths) {
      char num[8];
      std::snprintf(num, sizeof num, "%05d", w);
      t += n + "=" + num;
      t.push_back('\0');
      t.push_back('\t');
    }
    o.i32(7); o.i32(14); o.i32(1); o.i32(static_cast<int>(t.size()));
    o.text(t, t.size());
  }
  if (!encoding.empty()) {
    o.i32(7); o.i32(20); o.i32(1); o.i32(static_cast<int>(encoding.size()));
    o.text(encoding, encoding.size());
  }
  for (const auto& [subtype, data] : extensions) {
    o.i32(7); o.i32(subtype); o.i32(1); o.i32(static_cast<int>(data.size()));
    o.text(data, data.size());
  }
  // Without terminate, the file ends after the dictionary, with no 999 record and no data.
  if (!terminate) return o.b;
  o.i32(999);
  o.i32(0);
  // rawData is written unchanged after the 999 record, whatever the compression.
  if (useRawData) {
    o.raw(rawData.data(), rawData.size());
    return o.b;
  }

  // Case data as 8-byte units per segment.
  std::vector<std::vector<std::uint8_t>> units;  // per case, concatenated
  std::vector<std::vector<int>> kinds;           // per unit: 0 number, 1 string, 2 sysmis
  Out data;
  data.be = bigEndian;
  std::vector<std::uint8_t> body;
  std::vector<std::uint8_t> controls;
  std::vector<std::uint8_t> stream;  // bytecode stream
  std::vector<std::uint8_t> pendingData;
  std::uint8_t block[8];
  int nb = 0;
  // Writes the block of codes, zero-padded to 8, then the 8-byte units those codes carry.
  auto flush = [&]() {
    if (nb == 0) return;
    for (int k = nb; k < 8; ++k) block[k] = 0;
    stream.insert(stream.end(), block, block + 8);
    stream.insert(stream.end(), pendingData.begin(), pendingData.end());
    pendingData.clear();
    nb = 0;
  };
  // Queues one code and, when given, its literal unit; every eighth code flushes a block.
  auto code = [&](std::uint8_t c, const std::uint8_t* unit) {
    block[nb++] = c;
    if (unit) pendingData.insert(pendingData.end(), unit, unit + 8);
    if (nb == 8) flush();
  };
  Out raw;
  raw.be = bigEndian;
  for (const SavCase& c : cases) {
    for (std::size_t i = 0; i < vars.size(); ++i) {
      const SavVar& v = vars[i];
      const SavCell& cell = c.at(i);
      if (v.width == 0) {
        double x = cell.number;
        Out u;
        u.be = bigEndian;
        if (std::isnan(x)) u.f64(std::bit_cast<double>(kSysmis));
        else u.f64(x);
        raw.raw(u.b.data(), 8);
        // 255 is system-missing, 1..251 are integers -99..151 stored as x + 100, and 253 is a
        // literal unit; -1 becomes 99, while 2.5 and 1e10 are literal.
        if (std::isnan(x)) code(255, nullptr);
        else if (x == std::floor(x) && x >= -99 && x <= 151) code(static_cast<std::uint8_t>(x + 100), nullptr);
        else code(253, u.b.data());
        continue;
      }
      std::vector<int> chars = SegmentChars(v.width);
      std::size_t at = 0;
      for (int n : chars) {
        std::uint8_t unit[8];
        std::memset(unit, ' ', 8);
        // Copies up to n chars into a space-filled unit; text past the width is dropped.
        for (int k = 0; k < n && at + static_cast<std::size_t>(k) < cell.text.size(); ++k) unit[k] = static_cast<std::uint8_t>(cell.text[at + static_cast<std::size_t>(k)]);
        at += static_cast<std::size_t>(n);
        raw.raw(unit, 8);
        bool blank = std::all_of(unit, unit + 8, [](std::uint8_t b) { return b == ' '; });
        // An all-space unit is code 254 with no data.
        code(blank ? 254 : 253, blank ? nullptr : unit);
      }
    }
  }
  if (compression == 0) {
    o.raw(raw.b.data(), raw.b.size());
    return o.b;
  }
  // 252 marks the end of the data, then the last partial block is flushed.
  code(252, nullptr);
  flush();
  if (compression == 1) {
    o.raw(stream.data(), stream.size());
    return o.b;
  }
  // zlib: header, deflated blocks, trailer.
  const std::int64_t zheader = static_cast<std::int64_t>(o.b.size());
  std::vector<std::vector<std::uint8_t>> packed;
  std::vector<std::int64_t> usizes;
  // The bytecode stream is cut into zlibBlockSize pieces, each deflated at level 6.
  for (std::size_t off = 0; off < stream.size(); off += static_cast<std::size_t>(zlibBlockSize)) {
    std::size_t n = std::min(stream.size() - off, static_cast<std::size_t>(zlibBlockSize));
    uLongf cap = compressBound(static_cast<uLong>(n));
    std::vector<std::uint8_t> z(cap);
    compress2(z.data(), &cap, stream.data() + off, static_cast<uLong>(n), 6);
    z.resize(cap);
    packed.push_back(std::move(z));
    usizes.push_back(static_cast<std::int64_t>(n));
  }
  // Trailer offset: the 24-byte header plus every compressed block.
  std::int64_t pos = zheader + 24;
  for (auto& z : packed) pos += static_cast<std::int64_t>(z.size());
  o.i64(zheader);
  o.i64(pos);
  // Trailer length: 24 bytes, plus 24 per block.
  o.i64(24 + 24 * static_cast<std::int64_t>(packed.size()));
  std::int64_t cofs = zheader + 24, uofs = zheader;
  for (auto& z : packed) o.raw(z.data(), z.size());
  o.i64(-100);
  o.i64(0);
  o.i32(zlibBlockSize);
  o.i32(static_cast<int>(packed.size()));
  for (std::size_t k = 0; k < packed.size(); ++k) {
    // After the first block, the claimed size replaces each block's inflated size, so later
    // inflated offsets move with the claims.
    if (zlibClaimedSize > 0 && k > 0) usizes[k] = zlibClaimedSize;
    o.i64(uofs);
    o.i64(cofs);
    o.i32(static_cast<int>(usizes[k]));
    o.i32(static_cast<int>(packed[k].size()));
    uofs += usizes[k];
    cofs += static_cast<std::int64_t>(packed[k].size());
  }
  return o.b;
}

std::string TempDir() {
  // Made once per process by mkdtemp and reused by every later call.
  static std::string dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tabulix-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    return tmpl;
  }();
  return dir;
}

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  // Replaces any existing file; write errors are not reported.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  // A file that cannot be opened reads as empty.
  std::ifstream f(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string SavBuilder::WriteTemp(const std::string& stem) const {
  // The same stem reuses, and so overwrites, the same path.
  std::string path = TempDir() + "/" + stem + ".sav";
  WriteFileBytes(path, Build());
  return path;
}
