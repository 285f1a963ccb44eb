/*
 * Provides the default random generator: a 32-bit engine whose last output is kept in State_ and
 * is scaled into integer ranges and [0, 1) doubles. The static gUnit publishes it in
 * DefaultRandGen from static initialisation until static destruction.
 */
#include "foundation/QOVRand.h"

#include <chrono>
#include <memory>

#include "foundation/QOVClasses.h"

TQOVRandGen* DefaultRandGen = nullptr;

// After any draw this is the last output, not the seed first given.
int TQOVRandGenDefault::GetSeed() const { return static_cast<int>(State_); }

void TQOVRandGenDefault::SetSeed(int seed) {
  State_ = static_cast<std::uint32_t>(seed);
  Engine_.seed(State_);
}

std::uint32_t TQOVRandGenDefault::Next() {
  // The engine gives its new state as its output.
  State_ = static_cast<std::uint32_t>(Engine_());
  return State_;
}

int TQOVRandGenDefault::RandomInt(int range) {
  if (range <= 0) return 0;
  // Multiply-shift maps the 32-bit output into [0, range): an output of 2^31 with a range of 10
  // gives 5.
  return static_cast<int>((static_cast<std::uint64_t>(Next()) * static_cast<std::uint64_t>(range)) >> 32);
}

double TQOVRandGenDefault::RandomFloat() { return static_cast<double>(Next()) / 4294967296.0; }

void TQOVRandGenDefault::Randomize() {
  const auto ticks = std::chrono::system_clock::now().time_since_epoch().count();
  SetSeed(static_cast<int>(static_cast<std::uint32_t>(ticks ^ (ticks >> 32))));
}

namespace {

// Made when the program starts, freed when it ends.
class TQOVRandUnit {
public:
  TQOVRandUnit() : Gen_(std::make_unique<TQOVRandGenDefault>()) { DefaultRandGen = Gen_.get(); }
  ~TQOVRandUnit() {
    DebugTrace("QOVRand.finalization...", 0);
    DefaultRandGen = nullptr;
  }

private:
  std::unique_ptr<TQOVRandGenDefault> Gen_;
} gUnit;

}  // namespace
