// What every fuzz target shares: a check that stops the run on a broken property (libFuzzer then
// saves the input), and the UTF-8 well-formedness walk.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "text/utf8.hpp"

#define FUZZ_CHECK(condition)                                                               \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (0)

namespace halvix::fuzz {

using text::well_formed_utf8;

inline std::string_view as_text(const unsigned char* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

}  // namespace halvix::fuzz
