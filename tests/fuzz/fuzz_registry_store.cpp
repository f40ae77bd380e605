// The registry store file may be edited by hand; whatever it holds, reading
// it must not crash, and writing back what was read must be stable: a second
// read and write gives the same text, so nothing drifts with every save.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/RegistryStore.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string once = platform::RegistryStore::Parse(text).Serialize();
  const std::string twice = platform::RegistryStore::Parse(once).Serialize();
  if (once != twice) std::abort();
  return 0;
}
