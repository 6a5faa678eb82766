// Memory on Windows: the physical memory from GlobalMemoryStatusEx, the commit charge and the
// system cache from the performance information, the page files from the native query.
#pragma once

#include <cstdint>
#include <vector>

#include "nt_api.hpp"
#include "sysinfo/system.hpp"

namespace halvix::sysinfo::windows {

class Memory {
 public:
  explicit Memory(const nt::EntryPoints& entries) : entries_(entries) {}

  void read(Readings& readings);

 private:
  void read_detail(MemoryDetail& memory);

  nt::EntryPoints entries_;
  std::vector<std::uint64_t> page_file_buffer_;
  bool failed_ = false;
};

}  // namespace halvix::sysinfo::windows
