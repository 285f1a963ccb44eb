#pragma once
// Kernel helpers and the framework's exception.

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

// Trace hook; does nothing.
void DebugTrace(std::string_view text, int level);

// The framework exception: a multi-language message resolved when raised, with
// "%s" markers filled from Args (the last marker gets the last argument).
class EQOVException : public std::runtime_error {
public:
  explicit EQOVException(std::string_view text);
  EQOVException(std::string_view text, TDynStringArr args);

  const std::string& RawMessage() const { return RawMessage_; }
  const TDynStringArr& Args() const { return Args_; }
  const std::string& Message() const { return Message_; }
  const char* what() const noexcept override { return Message_.c_str(); }

  // Run by the constructors; a class derived from this one that changes the
  // message building must set its own message, as C++ calls this class's version there.
  virtual std::string BuildMessage() const;

private:
  std::string RawMessage_;
  TDynStringArr Args_;
  std::string Message_;
};
