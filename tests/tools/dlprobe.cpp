// dlprobe LIBRARY FUNCTION: loads LIBRARY and prints what its
// `const char* FUNCTION()` answers. It links nothing of the suite, so a copy
// of it anywhere stands for a foreign program that loads a suite library.
#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "Usage: dlprobe LIBRARY FUNCTION\n");
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  using Function = const char* (*)();
  const auto function = reinterpret_cast<Function>(dlsym(library, argv[2]));
  if (!function) {
    std::fprintf(stderr, "%s has no %s\n", argv[1], argv[2]);
    return 1;
  }
  std::printf("%s\n", function());
  return 0;
}
