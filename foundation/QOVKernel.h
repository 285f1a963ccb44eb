#pragma once
// Kernel helpers and the framework's exception.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

using TDynStringArr = std::vector<std::string>;

// Releases what the pointer owns and leaves it empty.
template <class T>
void FreeMemAndNil(std::unique_ptr<T>& p) {
  p.reset();
}

// Positive when B is the newer version, negative when A is, 0 when equal.
int CompareVersions(std::string_view a, std::string_view b);

// The framework exception and the root of every error the engine raises: a
// multi-language message resolved when raised, with "%s" markers filled from
// Args by FillMarkers (the last marker gets the last argument).
class EQOVException : public std::runtime_error {
public:
  explicit EQOVException(std::string_view text);
  EQOVException(std::string_view text, TDynStringArr args);

  const std::string& RawMessage() const { return RawMessage_; }
  const TDynStringArr& Args() const { return Args_; }
  const std::string& Message() const { return Message_; }
  const char* what() const noexcept override { return Message_.c_str(); }

  // Run by the constructors; a class derived from this one that changes the
  // message building calls Rebuild in its own constructor, as C++ runs this
  // class's version in this one's.
  virtual std::string BuildMessage() const;

protected:
  void Rebuild() { Message_ = BuildMessage(); }

private:
  std::string RawMessage_;
  TDynStringArr Args_;
  std::string Message_;
};

// An error of one file: its name and, where known, the byte of the file at
// which reading went wrong. The message is the file's name, the byte, and the
// text: "data.sav, byte 1234: A value-label record is damaged." Without a name
// and a byte it is the text alone.
class EQOVFileError : public EQOVException {
public:
  EQOVFileError(std::string fileName, std::string_view text, TDynStringArr args = {}, std::int64_t offset = -1);

  const std::string& FileName() const { return FileName_; }
  // The byte of the file, -1 when the error is not tied to one.
  std::int64_t Offset() const { return Offset_; }

  std::string BuildMessage() const override;

private:
  std::string FileName_;
  std::int64_t Offset_;
};
