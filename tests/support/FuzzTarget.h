#pragma once
// What the fuzzers run, shared with the regression test that replays the
// inputs they once broke the program with. Every input is read from memory.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The whole path a user's file takes: magic check, dictionary, index, random
// reads and export to every writer.
void FuzzOneInput(const std::uint8_t* data, std::size_t size);

// The dictionary reader alone: the input is a file's beginning.
void FuzzDictionaryInput(const std::uint8_t* data, std::size_t size);

// The case decoder alone under a small fixed dictionary: the first byte picks
// the compression (bits 0-1: none, bytecode, zlib) and the byte order (bit 2),
// the rest is the case data. Sequential and random reads must agree.
void FuzzCaseInput(const std::uint8_t* data, std::size_t size);

// The portable-file reader: the input is what follows a .por's signature
// (version, dates, records, data) behind a fixed ASCII header; its first byte
// picks the line ends (CR LF, LF, none). FuzzPortable.cpp.
void FuzzPortableInput(const std::uint8_t* data, std::size_t size);
// A seed for it from a portable file written on an ASCII machine (empty when
// the file has no signature).
std::vector<std::uint8_t> PortableSeed(const std::string& fileName);

// Seeds for FuzzCaseInput: a few cases in every layout it knows.
std::vector<std::vector<std::uint8_t>> CaseSeeds();
// A seed for FuzzDictionaryInput: the file cut where its case data begins
// (empty when its dictionary cannot be read).
std::vector<std::uint8_t> DictionarySeed(const std::string& fileName);
