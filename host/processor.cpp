#include "host/processor.h"

// The C library's record of the processor, made before the program starts: the
// compiler's own check would ask the processor again at every start, which in a
// virtual machine is slow. Under clang (the fuzzers' build), whose C++ cannot read
// that header (it is written in C, with _Bool), the compiler's check.
#if defined(__x86_64__) && defined(__GLIBC__) && !defined(__clang__)
#include <sys/platform/x86.h>
#define ASK_THE_C_LIBRARY 1
#endif

namespace host {

#if defined(ASK_THE_C_LIBRARY)
bool processor_has_ssse3() { return CPU_FEATURE_ACTIVE(SSSE3); }
bool processor_has_avx2() { return CPU_FEATURE_ACTIVE(AVX2); }
#elif (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
bool processor_has_ssse3() { return __builtin_cpu_supports("ssse3"); }
bool processor_has_avx2() { return __builtin_cpu_supports("avx2"); }
#else
bool processor_has_ssse3() { return false; }
bool processor_has_avx2() { return false; }
#endif

}  // namespace host
