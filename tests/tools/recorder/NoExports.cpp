// A library that is no server: it exports none of the server functions.
extern "C" __attribute__((visibility("default"))) int HarnetNotAServer() {
  return 0;
}
