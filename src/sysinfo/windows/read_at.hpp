// A field of a system record read by its offset, whatever the record's alignment in its buffer.
#pragma once

#include <cstddef>
#include <cstring>
#include <span>

namespace halvix::sysinfo::windows {

template <class T>
T read_at(std::span<const unsigned char> bytes, std::size_t offset) {
  T value{};
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

}  // namespace halvix::sysinfo::windows
