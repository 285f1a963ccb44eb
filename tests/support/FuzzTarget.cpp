#include "support/FuzzTarget.h"

#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "export/KUVWriter.h"
#include "spss/KUVReader.h"
#include "spss/PLIXData.h"

namespace {

std::string ScratchPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/tabulix-fuzz-" + std::to_string(::getpid()) + ".sav";
  }();
  return path;
}

struct Enough {};

}  // namespace

void FuzzOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = ScratchPath();
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  try {
    (void)IsSpssFile(path);
  } catch (const std::exception&) {
  }
  std::unique_ptr<TPLIXData> doc;
  try {
    doc = std::make_unique<TPLIXData>(path);
  } catch (const std::exception&) {
    return;
  }
  try {
    doc->Scan([](double f) {
      if (!(f >= 0 && f <= 1.000001)) __builtin_trap();  // progress out of range
    });
    const std::int64_t n = doc->CaseCount();
    std::size_t lineSize = static_cast<std::size_t>(doc->Dictionary().RecordWidth()) + 2;
    auto check = [&](std::string_view line) {
      if (line.size() != lineSize || line[lineSize - 2] != '\r' || line[lineSize - 1] != '\n') __builtin_trap();
    };
    if (n > 0) {
      doc->ReadCases(0, std::min<std::int64_t>(n - 1, 2), check);
      doc->ReadCases(n - 1, n - 1, check);
      doc->ReadCases(n / 2, n / 2, check);
    }
  } catch (const std::exception&) {
  }
  for (int kind = 0; kind < 3; ++kind) {
    try {
      std::unique_ptr<TKUVWriter> w;
      if (kind == 0) w = std::make_unique<TKUVWriterTabDelimited>("/dev/null", doc->Dictionary());
      else if (kind == 1) w = std::make_unique<TKUVWriterCommaSeparated>("/dev/null", doc->Dictionary());
      else w = std::make_unique<TKUVWriterASCII>("/dev/null", doc->Dictionary());
      if (auto* d = dynamic_cast<TKUVWriterDelimited*>(w.get())) d->HeaderRow = true;
      TKUVReaderSPSS reader;
      reader.SetDictionary(&doc->Dictionary());
      reader.FileName = path;
      int cases = 0;
      reader.OnCase = [&](std::string_view line) {
        w->WriteCase(line);
        if (++cases >= 20) throw Enough{};
      };
      try {
        reader.ReadAll();
      } catch (const Enough&) {
      }
      w->Close();
    } catch (const std::exception&) {
    }
  }
  try {
    doc->Dictionary().WriteSyntax("/dev/null", ".dat");
    doc->Dictionary().WriteDescriptions("/dev/null");
  } catch (const std::exception&) {
  }
}
