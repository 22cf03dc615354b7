#pragma once
// KEYBLEND_ADDRESS_SANITIZER is defined where the build runs under AddressSanitizer (GCC says so with
// __SANITIZE_ADDRESS__, clang through __has_feature), for the code that hands it memory of its own.

#if defined(__SANITIZE_ADDRESS__)
#define KEYBLEND_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KEYBLEND_ADDRESS_SANITIZER 1
#endif
#endif
