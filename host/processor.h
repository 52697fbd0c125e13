// What the processor offers the vector code, asked once and the same way for all
// of it.
#pragma once

namespace host {

// Whether the processor has SSSE3, and AVX2 (both false off x86).
bool processor_has_ssse3();
bool processor_has_avx2();

}  // namespace host
