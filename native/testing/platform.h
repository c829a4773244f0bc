// The platform a native library's test program is built for, for the cases
// whose expected result differs between Linux and Windows.
#pragma once

namespace brenk::testing {

#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

}  // namespace brenk::testing
