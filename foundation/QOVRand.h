#pragma once
// Random numbers behind an interface, so that code which draws them can be given
// a generator of its own (a fixed sequence in a test, for one).

#include <cstdint>
#include <random>

class TQOVRandGen {
public:
  // The current seed: handed back to SetSeed it makes the generator go on from here.
  virtual int GetSeed() const = 0;
  virtual void SetSeed(int seed) = 0;
  // A whole number from 0 to range - 1; 0 when range is not positive.
  virtual int RandomInt(int range) = 0;
  // A number from 0 up to, not including, 1.
  virtual double RandomFloat() = 0;
  // Seeds from the clock.
  virtual void Randomize() = 0;

  virtual ~TQOVRandGen() = default;
};

// The standard library's linear congruential engine on a full 32-bit state
// (x * 134775813 + 1 modulo 2^32): every int is a seed and every state can be
// read back as one. Draws use the high bits, the well-mixed ones of such a generator.
class TQOVRandGenDefault : public TQOVRandGen {
public:
  using TEngine = std::linear_congruential_engine<std::uint32_t, 134775813u, 1u, 0u>;

  int GetSeed() const override;
  void SetSeed(int seed) override;
  int RandomInt(int range) override;
  double RandomFloat() override;
  void Randomize() override;

private:
  std::uint32_t Next();
  TEngine Engine_{0u};
  std::uint32_t State_ = 0;
};

// The program's generator, from the start of the program to its end; the
// unit owns it, this only points at it.
extern TQOVRandGen* DefaultRandGen;
