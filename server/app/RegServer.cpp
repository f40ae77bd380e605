// RegServer [--unregister] LIBRARY...
// Registers in-process server libraries in the registry store by calling
// their DllRegisterServer (DllUnregisterServer with --unregister), as an
// installer does. Registering again is harmless.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ComCreate.h"
#include "platform/Registry.h"

namespace {

int Usage() {
  std::fprintf(stderr, "Usage: RegServer [--unregister] LIBRARY...\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool unregister = false;
  std::vector<std::string> libraries;
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "--unregister" || argument == "-u") {
      unregister = true;
    } else if (argument.starts_with("-")) {
      return Usage();
    } else {
      libraries.emplace_back(argument);
    }
  }
  if (libraries.empty()) return Usage();
  // Registering into a store that cannot be read would register nothing
  // that lasts: said once, and the file is left as it is.
  if (const auto problem = platform::UnreadableRegistryStore()) {
    std::fprintf(stderr, "%s\nNothing was %s; the file is left as it is.\n", problem->c_str(),
                 unregister ? "unregistered" : "registered");
    return 1;
  }

  int status = 0;
  for (const std::string& library : libraries) {
    try {
      if (unregister) {
        platform::UnregisterServerLibrary(library);
        std::printf("Unregistered %s\n", library.c_str());
      } else {
        platform::RegisterServerLibrary(library);
        std::printf("Registered %s\n", library.c_str());
      }
    } catch (const std::exception& error) {
      std::fprintf(stderr, "%s %s failed: %s\n(registry store: %s)\n",
                   unregister ? "Unregistering" : "Registering", library.c_str(), error.what(),
                   platform::RegistryStorePath().c_str());
      status = 1;
    }
  }
  return status;
}
