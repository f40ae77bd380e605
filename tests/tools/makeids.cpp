// makeids COUNT: prints COUNT new ids, one a line, as fast as it can, for the
// check that programs making ids at the same time never make the same one.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/Ids.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: makeids COUNT\n");
    return 2;
  }
  const long count = std::strtol(argv[1], nullptr, 10);
  // Made first and printed after, so that printing does not slow the making.
  std::vector<std::string> ids;
  ids.reserve(static_cast<std::size_t>(count));
  for (long i = 0; i < count; ++i) ids.push_back(core::GenerateId());
  for (const std::string& id : ids) std::printf("%s\n", id.c_str());
  return 0;
}
