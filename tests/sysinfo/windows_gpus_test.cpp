// The Windows graphics processors' plain readings: adapters, counter instances, loads.
#include "sysinfo/windows/gpu_facts.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace halvix::sysinfo::windows {
namespace {

// Checks the three steps from Windows' adapter and counter data to a load figure. Adapters that
// are only software are told apart by flag or by vendor and device, a counter instance's name is
// parsed into adapter, physical part and engine, and the readings tagged with those three are
// reduced to one percentage per adapter. Each step is a pure function here, fed from a table.
TEST(GraphicsAdapters, SoftwareAdaptersAreLeftOut) {
  struct Case {
    std::uint32_t flags, vendor, device;
    bool software;
  } cases[] = {
      {0, 0x10de, 0x2684, false},                 // a hardware adapter
      {0, 0x1414, 0x8c, true},                    // the basic render driver
      {kAdapterFlagSoftware, 0x1234, 0x1, true},  // any adapter flagged as software
      {1, 0x8086, 0x46a6, false},                 // the remote flag alone is not software
      {0, 0x1414, 0x8d, false},                   // the same vendor's other devices are hardware
  };
  for (const Case& c : cases)
    EXPECT_EQ(is_software_adapter(c.flags, c.vendor, c.device), c.software)
        << std::hex << c.flags << " " << c.vendor << " " << c.device;
}

// The LUID joins two 32-bit hex fields, high part first: 0x00000001 and 0x0000c3b5 give
// 0x1'0000'C3B5. A name without a valid pair gives no instance at all, whereas a bad engine field,
// such as 99999999999, which doesn't fit 32 bits, only leaves the engine empty and keeps the rest.
TEST(GraphicsAdapters, InstanceNamesGiveTheAdapterItsPartAndEngine) {
  struct Case {
    std::u16string_view name;
    std::optional<std::uint64_t> luid;
    std::uint32_t physical;
    std::optional<std::uint32_t> engine;
  } cases[] = {
      {u"pid_1234_luid_0x00000000_0x0000D1E5_phys_0_eng_0_engtype_3D", 0xD1E5, 0, 0},
      {u"pid_8_luid_0x00000001_0x0000c3b5_phys_0_eng_12_engtype_VideoDecode", 0x1'0000'C3B5, 0, 12},
      {u"pid_8_luid_0x00000000_0x00012ABC_phys_1_eng_3_engtype_", 0x12ABC, 1, 3},
      {u"luid_0x00000000_0x0000D1E5_phys_1", 0xD1E5, 1, std::nullopt},  // the memory counters'
      {u"pid_8_luid_0x00000000_0x0000D1E5_phys_0_eng_x_engtype_3D", 0xD1E5, 0, std::nullopt},
      {u"pid_8_luid_0x00000000_0x0000D1E5_phys_0_eng_99999999999", 0xD1E5, 0, std::nullopt},
      {u"_Total", std::nullopt, 0, std::nullopt},
      {u"pid_4_luid_0x00000000", std::nullopt, 0, std::nullopt},                    // no low part
      {u"pid_4_luid_00000000_0x0000D1E5_phys_0", std::nullopt, 0, std::nullopt},    // no 0x
      {u"pid_4_luid_0x0000000G_0x0000D1E5_phys_0", std::nullopt, 0, std::nullopt},  // not hex
      {u"pid_4_luid_0x000000000_0x0000D1E5", std::nullopt, 0, std::nullopt},        // over 32 bits
      {u"pid_4_xluid_0x00000000_0x0000D1E5", std::nullopt, 0, std::nullopt},        // not a field
  };
  for (const Case& c : cases) {
    const auto instance = parse_gpu_instance(c.name);
    // Narrowing unit by unit is enough for the failure message because the names in the table are
    // all ASCII.
    const std::string name(c.name.begin(), c.name.end());
    // ASSERT ends the test on a mismatch, so past the next check both optionals are known to hold
    // a value and can be dereferenced.
    ASSERT_EQ(instance.has_value(), c.luid.has_value()) << name;
    if (!instance) continue;
    EXPECT_EQ(instance->luid, *c.luid) << name;
    EXPECT_EQ(instance->physical, c.physical) << name;
    EXPECT_EQ(instance->engine, c.engine) << name;
  }
}

// The engines are numbered per physical part: (luid, part, engine) names one engine.
TEST(GraphicsAdapters, LoadIsTheBusiestEngineSummedOverItsProcesses) {
  // The two LUIDs differ in their high and low parts.
  constexpr std::uint64_t a = 0xD1E5, b = 0x1'0000'0001;
  struct Case {
    const char* what;
    std::vector<EngineUse> engines;
    std::uint64_t luid;
    float load;
  } cases[] = {
      {"no engine in use", {}, a, 0.0f},
      {"two processes on the same engine add up",
       {{a, 0, 0, 20}, {a, 0, 0, 25}, {a, 0, 1, 30}},
       a,
       45.0f},
      {"the busiest engine, not the sum of all engines",
       {{a, 0, 0, 10}, {a, 0, 4, 60}, {a, 0, 2, 40}},
       a,
       60.0f},
      {"engines of one type are not added: three copy engines at 50 % are 50 %",
       {{a, 0, 5, 50}, {a, 0, 6, 50}, {a, 0, 7, 50}},
       a,
       50.0f},
      {"the same engine number on another physical part is another engine",
       {{a, 0, 0, 40}, {a, 1, 0, 45}},
       a,
       45.0f},
      {"another adapter's engines count for it alone",
       {{a, 0, 0, 10}, {b, 0, 0, 70}, {b, 0, 1, 5}},
       a,
       10.0f},
      {"capped at 100", {{b, 0, 0, 80}, {b, 0, 0, 50}}, b, 100.0f},
      {"a negative reading adds nothing", {{a, 0, 0, -5}, {a, 0, 0, 15}}, a, 15.0f},
  };
  // Readings are summed per engine first and the largest sum is taken after: 20 + 25 on engine 0
  // give 45, which beats the 30 on engine 1. The cap applies to the sum, so 80 + 50 = 130 becomes
  // 100, and -5 beside 15 leaves 15, not 10.
  for (const Case& c : cases) EXPECT_FLOAT_EQ(adapter_load(c.engines, c.luid), c.load) << c.what;
}

}  // namespace
}  // namespace halvix::sysinfo::windows
