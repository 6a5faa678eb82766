/*
 * Turns raw system records and names into plain figures without calling the system. The buffer
 * readers step from record to record by sizes or offsets found in the data, check the bounds
 * before reading, and stop with what they have when a record does not fit. No state is shared, so
 * the functions can be called in any order. The GPU part forms a chain: parse_gpu_instance()
 * yields the adapter identifier and engine type by which adapter_load() groups its sums.
 */
#include "system_facts.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "text/utf8.hpp"

namespace halvix::sysinfo::windows {
namespace {

// Copies the value out, so the offset need not be aligned for T. Nothing is checked here: the
// caller must make sure that offset + sizeof(T) lies within bytes.
template <class T>
T read_at(std::span<const unsigned char> bytes, std::size_t offset) {
  T value{};
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

using namespace layout;

}  // namespace

std::optional<Topology> count_topology(std::span<const unsigned char> records) {
  Topology t;
  for (std::size_t at = 0; at + 8 <= records.size();) {
    const auto relationship = read_at<std::uint32_t>(records, at);
    const auto size = read_at<std::uint32_t>(records, at + 4);
    // A size below 8 could not cover the record's own header, and 0 would keep the loop in place
    // forever. The subtraction cannot wrap, as the loop condition holds `at` below the buffer's
    // size.
    if (size < 8 || size > records.size() - at) break;  // a torn record ends the reading
    const auto record = records.subspan(at, size);
    if (relationship == kRelationProcessorPackage) ++t.sockets;
    if (relationship == kRelationProcessorCore && size >= kGroupMasksAt) {
      ++t.cores;
      const auto groups = read_at<std::uint16_t>(record, kGroupCountAt);
      for (std::size_t g = 0; g < groups; ++g) {
        const std::size_t mask_at = kGroupMasksAt + g * kGroupAffinitySize;
        // The group count comes from the record itself, so each mask is checked against the
        // record's size: with 48 bytes the mask at 32 fits and one at 48 does not.
        if (mask_at + 8 > size) break;
        // Each set bit is one logical processor, so a core with mask 0b11 adds two.
        t.logical +=
            static_cast<std::uint32_t>(std::popcount(read_at<std::uint64_t>(record, mask_at)));
      }
    }
    at += size;
  }
  if (t.sockets == 0 || t.cores == 0) return std::nullopt;
  return t;
}

PageFiles sum_page_files(std::span<const unsigned char> records, std::uint64_t page_size) {
  PageFiles sum;
  for (std::size_t at = 0; at + kPageFileRecord <= records.size();) {
    // Widened before multiplying: 1048576 pages of 4096 bytes are 4 GiB, which no longer fits 32
    // bits.
    sum.total += std::uint64_t{read_at<std::uint32_t>(records, at + 4)} * page_size;
    sum.used += std::uint64_t{read_at<std::uint32_t>(records, at + 8)} * page_size;
    const auto next = read_at<std::uint32_t>(records, at);
    if (next == 0) break;
    at += next;
  }
  return sum;
}

ProcessState state_from_threads(std::span<const ThreadStatus> threads) {
  if (threads.empty()) return ProcessState::zombie;
  // One thread that is not suspended settles it; the order of the threads does not matter.
  for (const ThreadStatus& t : threads)
    if (t.state != kThreadWaiting || t.wait_reason != kWaitSuspended) return ProcessState::running;
  return ProcessState::stopped;
}

std::optional<std::uint64_t> mean_frequency(std::span<const std::uint32_t> mhz) {
  std::uint64_t sum = 0;
  std::uint64_t count = 0;
  for (std::uint32_t m : mhz) {
    // A zero means no figure, and counting it would pull the mean down.
    if (m == 0) continue;
    sum += m;
    ++count;
  }
  if (count == 0) return std::nullopt;
  // Scaled to Hz before dividing to keep the fraction: 3000 and 3001 MHz give 3000500000 Hz, not
  // 3000000000.
  return sum * 1000000 / count;
}

bool counts_traffic(const InterfaceKind& kind) {
  if (!kind.hardware || kind.filter || kind.tunnel_type != 0) return false;
  return kind.type != kInterfaceLoopback && kind.type != kInterfaceTunnel &&
         kind.type != kInterfacePpp;
}

std::vector<unsigned> physical_drives(std::u16string_view names) {
  constexpr std::u16string_view kPrefix = u"PhysicalDrive";
  std::vector<unsigned> drives;
  while (!names.empty()) {
    // Without a closing NUL, find() gives npos; the clamp here and in remove_prefix() below then
    // takes the rest as the last name and leaves the list empty.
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
  // Sorted as numbers, so drive 2 comes before drive 10; unique() also needs equal numbers side by
  // side.
  std::sort(drives.begin(), drives.end());
  drives.erase(std::unique(drives.begin(), drives.end()), drives.end());
  return drives;
}

NetworkKind network_kind(const InterfaceKind& kind) {
  constexpr std::uint32_t kWireless = 71;  // IF_TYPE_IEEE80211
  // Tested before the hardware flag, so a tunnel without hardware is reported as a tunnel rather
  // than as virtual.
  if (kind.type == kInterfaceTunnel || kind.type == kInterfacePpp || kind.tunnel_type != 0)
    return NetworkKind::tunnel;
  if (!kind.hardware) return NetworkKind::virtual_;
  return kind.type == kWireless ? NetworkKind::wireless : NetworkKind::wired;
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
    // The search for the NUL is bounded by the descriptor's end, so an unterminated text stops
    // there.
    std::string_view text(start, ::strnlen(start, room));
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
  };
  const std::string_view vendor = text_at(kVendorAt);
  const std::string_view product = text_at(kProductAt);
  std::string model(vendor);
  // The space goes only between two texts, so a product without a vendor gets no leading blank.
  if (!model.empty() && !product.empty()) model += ' ';
  model += product;
  return text::repair_utf8(model);
}

bool is_software_adapter(std::uint32_t flags, std::uint32_t vendor, std::uint32_t device) {
  return (flags & kAdapterFlagSoftware) != 0 || (vendor == 0x1414 && device == 0x8c);
}

namespace {

// Reads "0x" and 1 to 8 hexadecimal digits from the front of `text`, consuming them.
std::optional<std::uint32_t> take_hex(std::u16string_view& text) {
  if (text.size() < 3 || text[0] != u'0' || (text[1] != u'x' && text[1] != u'X')) return {};
  std::size_t at = 2;
  std::uint32_t value = 0;
  // Position 10 is the "0x" prefix plus eight digits, all that 32 bits hold. A ninth digit fails
  // the check below, which accepts only '_' or the end, and on failure `text` is left unconsumed.
  for (; at < text.size() && at < 10; ++at) {
    const char16_t c = text[at];
    int digit = -1;
    if (c >= u'0' && c <= u'9') digit = c - u'0';
    if (c >= u'a' && c <= u'f') digit = c - u'a' + 10;
    if (c >= u'A' && c <= u'F') digit = c - u'A' + 10;
    if (digit < 0) break;
    value = value << 4 | static_cast<std::uint32_t>(digit);
  }
  if (at == 2 || (at < text.size() && text[at] != u'_')) return {};
  text.remove_prefix(at);
  return value;
}

}  // namespace

std::optional<GpuInstance> parse_gpu_instance(std::u16string_view name) {
  constexpr std::u16string_view kLuid = u"luid_";
  constexpr std::u16string_view kEngineType = u"_engtype_";
  const std::size_t at = name.find(kLuid);
  // Only at the start or after a field's separator: "pid_4_luid_..." or "luid_...".
  if (at == std::u16string_view::npos || (at != 0 && name[at - 1] != u'_')) return {};
  std::u16string_view rest = name.substr(at + kLuid.size());
  const auto high = take_hex(rest);
  if (!high || rest.size() < 1 || rest[0] != u'_') return {};
  rest.remove_prefix(1);
  const auto low = take_hex(rest);
  if (!low) return {};
  // High part 0x1 and low part 0x2 make 0x100000002. adapter_load() compares this value for
  // equality, so the adapter's identifier must be composed the same way.
  GpuInstance instance{.luid = std::uint64_t{*high} << 32 | *low, .engine_type = {}};
  if (const std::size_t type = rest.find(kEngineType); type != std::u16string_view::npos)
    instance.engine_type = rest.substr(type + kEngineType.size());
  return instance;
}

float adapter_load(std::span<const EngineUse> engines, std::uint64_t luid) {
  // Few engine types per adapter: a short list of sums beats a map.
  std::vector<std::pair<std::u16string_view, double>> sums;
  // For example, instances of one type at 30 and 25 percent and another type at 40 give sums of 55
  // and 40, and the load is 55.
  for (const EngineUse& engine : engines) {
    if (engine.luid != luid) continue;
    auto it = std::find_if(sums.begin(), sums.end(),
                           [&engine](const auto& sum) { return sum.first == engine.engine_type; });
    // insert() may move the list's storage, so the iterator it returns replaces the old one.
    if (it == sums.end()) it = sums.insert(sums.end(), {engine.engine_type, 0.0});
    it->second += std::max(engine.percent, 0.0);
  }
  double busiest = 0;
  for (const auto& sum : sums) busiest = std::max(busiest, sum.second);
  // Sums over many instances can pass 100, so only the final figure is capped, after the busiest
  // type is chosen.
  return static_cast<float>(std::min(busiest, 100.0));
}

}  // namespace halvix::sysinfo::windows
