// The web build's C++ library has no std::bit_cast yet; the compiler's builtin is it.
#pragma once
#include <bit>

namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept {
    return __builtin_bit_cast(To, from);
}
}  // namespace std
