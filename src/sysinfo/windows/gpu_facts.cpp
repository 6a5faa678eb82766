/*
 * Tells software adapters from hardware, takes apart the counters' instance names and folds engine
 * readings into one load per adapter. The parser walks a view of the name from left to right; each
 * helper shortens that view only when it succeeds, so the calls must follow the order of the
 * fields. The identifier it yields is the key by which the load calculation picks an adapter's
 * readings.
 */
#include "gpu_facts.hpp"

#include <algorithm>
#include <vector>

namespace halvix::sysinfo::windows {

bool is_software_adapter(std::uint32_t flags, std::uint32_t vendor, std::uint32_t device) {
  return (flags & kAdapterFlagSoftware) != 0 || (vendor == 0x1414 && device == 0x8c);
}

namespace {

// Reads "0x" and 1 to 8 hexadecimal digits from the front of `text`, consuming them.
std::optional<std::uint32_t> take_hex(std::u16string_view& text) {
  if (text.size() < 3 || text[0] != u'0' || (text[1] != u'x' && text[1] != u'X')) return {};
  std::size_t at = 2;
  std::uint32_t value = 0;
  // Stopping at index 10 allows eight digits, which just fill 32 bits; a ninth is left standing
  // and fails the separator check below.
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

// Reads `field` and a decimal number from the front of `text` ("_eng_12"), consuming them.
std::optional<std::uint32_t> take_field(std::u16string_view& text, std::u16string_view field) {
  if (!text.starts_with(field)) return {};
  std::size_t at = field.size();
  std::uint64_t value = 0;
  // The bound is tested before each digit, so the 64-bit value cannot wrap: 4294967296 ends the
  // loop and is refused below.
  for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9' && value <= 0xFFFFFFFF; ++at)
    value = value * 10 + static_cast<std::uint64_t>(text[at] - u'0');
  if (at == field.size() || value > 0xFFFFFFFF || (at < text.size() && text[at] != u'_')) return {};
  text.remove_prefix(at);
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<GpuInstance> parse_gpu_instance(std::u16string_view name) {
  constexpr std::u16string_view kLuid = u"luid_";
  const std::size_t at = name.find(kLuid);
  // Only at the start or after a field's separator: "pid_4_luid_..." or "luid_...".
  if (at == std::u16string_view::npos || (at != 0 && name[at - 1] != u'_')) return {};
  std::u16string_view rest = name.substr(at + kLuid.size());
  const auto high = take_hex(rest);
  if (!high || rest.size() < 1 || rest[0] != u'_') return {};
  rest.remove_prefix(1);
  const auto low = take_hex(rest);
  if (!low) return {};
  GpuInstance instance{.luid = std::uint64_t{*high} << 32 | *low, .physical = 0, .engine = {}};
  // A name without a readable part number is still accepted, with part 0 and no engine; an engine
  // is looked for only behind a part.
  if (const auto physical = take_field(rest, u"_phys_")) {
    instance.physical = *physical;
    instance.engine = take_field(rest, u"_eng_");
  }
  return instance;
}

float adapter_load(std::span<const EngineUse> engines, std::uint64_t luid) {
  // Some tens of engines per adapter at most: a short list of sums beats a map.
  struct Sum {
    std::uint32_t physical, engine;
    double percent;
  };
  std::vector<Sum> sums;
  for (const EngineUse& use : engines) {
    if (use.luid != luid) continue;
    auto it = std::find_if(sums.begin(), sums.end(), [&use](const Sum& sum) {
      return sum.physical == use.physical && sum.engine == use.engine;
    });
    if (it == sums.end()) it = sums.insert(sums.end(), {use.physical, use.engine, 0.0});
    it->percent += std::max(use.percent, 0.0);
  }
  // Readings of 30 and 25 on engine 0 and 40 on engine 1 give sums of 55 and 40, so the load is
  // 55.
  double busiest = 0;
  for (const Sum& sum : sums) busiest = std::max(busiest, sum.percent);
  return static_cast<float>(std::min(busiest, 100.0));
}

}  // namespace halvix::sysinfo::windows
