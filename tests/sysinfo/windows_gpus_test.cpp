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

TEST(GraphicsAdapters, InstanceNamesGiveTheAdapterAndEngineType) {
  struct Case {
    std::u16string_view name;
    std::optional<std::uint64_t> luid;
    std::u16string_view engine_type;
  } cases[] = {
      {u"pid_1234_luid_0x00000000_0x0000D1E5_phys_0_eng_0_engtype_3D", 0xD1E5, u"3D"},
      {u"pid_8_luid_0x00000001_0x0000c3b5_phys_0_eng_12_engtype_VideoDecode", 0x1'0000'C3B5,
       u"VideoDecode"},
      {u"pid_8_luid_0x00000000_0x00012ABC_phys_1_eng_3_engtype_", 0x12ABC, u""},
      {u"luid_0x00000000_0x0000D1E5_phys_0", 0xD1E5, u""},  // the memory counters' instances
      {u"_Total", std::nullopt, u""},
      {u"pid_4_luid_0x00000000", std::nullopt, u""},                    // no low part
      {u"pid_4_luid_00000000_0x0000D1E5_phys_0", std::nullopt, u""},    // no 0x
      {u"pid_4_luid_0x0000000G_0x0000D1E5_phys_0", std::nullopt, u""},  // not hexadecimal
      {u"pid_4_luid_0x000000000_0x0000D1E5", std::nullopt, u""},        // more than 32 bits
      {u"pid_4_xluid_0x00000000_0x0000D1E5", std::nullopt, u""},        // not a field of its own
  };
  for (const Case& c : cases) {
    const auto instance = parse_gpu_instance(c.name);
    const std::string name(c.name.begin(), c.name.end());
    ASSERT_EQ(instance.has_value(), c.luid.has_value()) << name;
    if (!instance) continue;
    EXPECT_EQ(instance->luid, *c.luid) << name;
    EXPECT_TRUE(instance->engine_type == c.engine_type) << name;
  }
}

TEST(GraphicsAdapters, LoadIsTheBusiestEngineTypeSummedOverItsInstances) {
  constexpr std::uint64_t a = 0xD1E5, b = 0x1'0000'0001;
  struct Case {
    const char* what;
    std::vector<EngineUse> engines;
    std::uint64_t luid;
    float load;
  } cases[] = {
      {"no engine in use", {}, a, 0.0f},
      {"two processes on the same engine type add up",
       {{a, u"3D", 20}, {a, u"3D", 25}, {a, u"Copy", 30}},
       a,
       45.0f},
      {"the busiest type, not the sum of all types",
       {{a, u"3D", 10}, {a, u"VideoDecode", 60}, {a, u"Copy", 40}},
       a,
       60.0f},
      {"another adapter's engines count for it alone",
       {{a, u"3D", 10}, {b, u"3D", 70}, {b, u"Compute", 5}},
       a,
       10.0f},
      {"capped at 100", {{b, u"3D", 80}, {b, u"3D", 50}}, b, 100.0f},
      {"a negative reading adds nothing", {{a, u"3D", -5}, {a, u"3D", 15}}, a, 15.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(adapter_load(c.engines, c.luid), c.load) << c.what;
}

}  // namespace
}  // namespace halvix::sysinfo::windows
