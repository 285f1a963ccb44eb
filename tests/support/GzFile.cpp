/*
 * Inflates a gzip file through zlib's gzread in 64 KB chunks until it returns zero or an error.
 */
#include "support/GzFile.h"

#include <zlib.h>

std::string ReadGzFile(const std::string& path) {
  gzFile f = gzopen(path.c_str(), "rb");
  if (!f) return {};
  std::string out;
  char buf[65536];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  gzclose(f);
  return out;
}
