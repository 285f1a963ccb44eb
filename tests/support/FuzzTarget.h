#pragma once
// The whole path a user's file takes, for the fuzzer and its regression test:
// magic check, dictionary, index, random reads and export to every writer.

#include <cstddef>
#include <cstdint>

void FuzzOneInput(const std::uint8_t* data, std::size_t size);
