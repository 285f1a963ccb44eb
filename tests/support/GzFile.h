#pragma once
// Reference files kept gzipped in the tree.

#include <string>

// The whole inflated content of a gzip file; empty when it cannot be read.
std::string ReadGzFile(const std::string& path);
