# What the Windows core needs beside the system: nlohmann/json (header-only, the build machine's
# own headers, staged alone so that no other Linux header is on the path) and the Brotli
# decoder, compiled from its source. scripts/windows.sh stages both.
add_library(halvix_json INTERFACE)
target_include_directories(halvix_json SYSTEM INTERFACE ${HALVIX_JSON_INCLUDE})

enable_language(C)
file(GLOB brotli_sources ${HALVIX_BROTLI_SOURCE}/c/common/*.c ${HALVIX_BROTLI_SOURCE}/c/dec/*.c)
if(NOT brotli_sources)
  message(FATAL_ERROR "No Brotli decoder source under ${HALVIX_BROTLI_SOURCE}")
endif()
add_library(halvix_brotlidec STATIC ${brotli_sources})
target_include_directories(halvix_brotlidec SYSTEM PUBLIC ${HALVIX_BROTLI_SOURCE}/c/include)
