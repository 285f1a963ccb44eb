#pragma once
// A small CSV reader for reference files (quotes, doubled quotes, newlines in quotes).

#include <string>
#include <vector>

std::vector<std::vector<std::string>> ParseCsv(const std::string& text, char sep = ',');
std::string ReadTextFile(const std::string& path);
