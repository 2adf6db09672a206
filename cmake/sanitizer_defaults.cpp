// Defaults for the sanitizer builds' executables. The sanitizer's tracking of dynamic TLS
// (blocks of dlopen'ed libraries such as the GL driver and LLVM, found by intercepting
// __tls_get_addr) can record a bogus block on this glibc, and the leak check at exit then
// crashes while reading it. Leaks are still found through stacks, static TLS, globals and
// the heap.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
