#include "disk_facts.hpp"

#include <algorithm>
#include <cstring>

#include "text/utf8.hpp"

namespace halvix::sysinfo::windows {

std::vector<unsigned> physical_drives(std::u16string_view names) {
  constexpr std::u16string_view kPrefix = u"PhysicalDrive";
  std::vector<unsigned> drives;
  while (!names.empty()) {
    const std::size_t end = std::min(names.find(u'\0'), names.size());
    std::u16string_view name = names.substr(0, end);
    names.remove_prefix(std::min(end + 1, names.size()));
    if (name.empty()) break;
    if (!name.starts_with(kPrefix)) continue;
    name.remove_prefix(kPrefix.size());
    // Digits only, as the system writes them: no sign, no leading zero, no more than fit.
    if (name.empty() || name.size() > 6 || (name.size() > 1 && name.front() == u'0')) continue;
    unsigned number = 0;
    bool digits = true;
    for (char16_t c : name) {
      if (c < u'0' || c > u'9') {
        digits = false;
        break;
      }
      number = number * 10 + static_cast<unsigned>(c - u'0');
    }
    if (digits) drives.push_back(number);
  }
  std::sort(drives.begin(), drives.end());
  drives.erase(std::unique(drives.begin(), drives.end()), drives.end());
  return drives;
}

std::string storage_model(std::span<const unsigned char> descriptor) {
  // STORAGE_DEVICE_DESCRIPTOR: Version and Size (4 bytes each), four one-byte fields, then the
  // offsets of the vendor, the product, its revision and the serial number (4 bytes each), each
  // of a NUL-terminated text in the descriptor, 0 where there is none.
  constexpr std::size_t kVendorAt = 12, kProductAt = 16;
  const auto text_at = [&](std::size_t field) -> std::string_view {
    if (descriptor.size() < field + 4) return {};
    std::uint32_t offset = 0;
    std::memcpy(&offset, descriptor.data() + field, 4);
    if (offset == 0 || offset >= descriptor.size()) return {};
    const auto* start = reinterpret_cast<const char*>(descriptor.data() + offset);
    const std::size_t room = descriptor.size() - offset;
    std::string_view text(start, ::strnlen(start, room));
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
  };
  const std::string_view vendor = text_at(kVendorAt);
  const std::string_view product = text_at(kProductAt);
  std::string model(vendor);
  if (!model.empty() && !product.empty()) model += ' ';
  model += product;
  return text::repair_utf8(model);
}

}  // namespace halvix::sysinfo::windows
