#pragma once
// SPSS portable files (.por), the text form SPSS and PSPP write for moving
// data between machines: the dictionary into the same model as a system
// file's, and the cases into the same case lines, so that the grid, the
// exports and the command line treat both kinds alike.
//
// The whole file is text in lines of 80 characters (with CR LF, LF or no line
// ends, the last line possibly short), in the character set of the machine
// that wrote it: a 256-character table near its start tells which byte stands
// for which character of the portable set. Numbers are base 30, each ended by
// '/'; strings are a length and that many characters.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "spss/KUVByteSource.h"
#include "spss/QOVSPSS.h"

class TKUVReaderSPSS;

// True when the bytes carry the portable file's signature ("SPSSPORT" after
// the splash strings and the character table, in the file's own characters).
bool IsPortableFile(const TKUVByteSource& source);
bool IsPortableFile(const std::string& fileName);

// Fills the dictionary from a portable file: variables, formats, missing
// values, labels, documents, and where the data begins. A fault before the
// first variable raises ESPSSFileError naming the line and column; one
// after it keeps what was read, with a warning, and leaves no data.
void LoadPortableDictionary(TQOVSPSSVarList& dictionary, const TKUVByteSource& source);

// The cases of a portable file for a TKUVReaderSPSS, which hands its reads
// over to this when its bytes are a portable file. Indexing keeps the place
// of every CheckpointEvery-th case (byte offset, line and column), as for
// compressed system files; a random read decodes forward from there.
class TKUVPortableCases {
public:
  explicit TKUVPortableCases(TKUVReaderSPSS& reader);
  ~TKUVPortableCases();
  TKUVPortableCases(const TKUVPortableCases&) = delete;
  TKUVPortableCases& operator=(const TKUVPortableCases&) = delete;

  void ReadAll();
  void ReadRange(std::int64_t first, std::int64_t last);

  class TText;  // the characters of the file, line ends taken out

private:
  void Open();
  void Close();
  // Reads one case; false at the end of the data. Renders it into Line_
  // unless `render` is off (indexing, or decoding forward to a case).
  bool ReadCase(bool render);

  TKUVReaderSPSS& R_;
  std::unique_ptr<TText> Text_;
  std::vector<char> Line_;
  std::string Scratch_;
  // Per variable, what reading a case needs of it: its field in the case
  // line (Position from 0) and, for the delimited exports, where its texts
  // of the whole numbers 0 to 255 begin in Ready_ (-1 none).
  struct TField {
    const TQOVSPSSVar* Var;
    std::uint32_t Width;
    int Position;
    std::int32_t ReadyAt;
    bool IsString;
  };
  std::vector<TField> Fields_;
  // The last byte of each text is its length (0 where the writer must make it).
  static constexpr std::size_t kMostReadyTables = 2048;
  std::vector<std::array<char, 16>> Ready_;
};
