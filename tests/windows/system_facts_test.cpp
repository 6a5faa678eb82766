/*
 * Feeds hand-built buffers and small tables of cases to the functions that turn Windows' raw
 * answers into facts, so the expected values do not depend on the machine. Records and descriptor
 * lay out bytes as the system would, and some tests then shorten or alter those bytes to check
 * where the reading stops. The table tests loop over a local array and stream the row's text or
 * numbers into the failure message, so that a failing row can be told apart. The tests share no
 * state and can run in any order.
 */
#include "system_facts.hpp"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace halvix::sysinfo::windows {
namespace {

// Records laid out as GetLogicalProcessorInformationEx writes them on x64.
class Records {
 public:
  // A processor relation (0 core, 3 package) with one group mask per entry of `masks`.
  Records& processor(std::uint32_t relationship, std::vector<std::uint64_t> masks) {
    // 32 fixed bytes, then 16 for each group mask: one mask makes a record of 48 bytes, two make
    // 64.
    const std::uint32_t size = 32 + 16 * static_cast<std::uint32_t>(masks.size());
    const std::size_t at = bytes_.size();
    // The new bytes are zero, so the fields not written below read as zero. Growing may move the
    // storage, which is why put takes an offset and not a pointer.
    bytes_.resize(at + size);
    put(at, relationship);
    put(at + 4, size);
    // The group count is a 16-bit field that ends where the masks begin, at 32; a wider write
    // would spill into the first mask.
    put(at + 30, static_cast<std::uint16_t>(masks.size()));
    for (std::size_t g = 0; g < masks.size(); ++g) {
      put(at + 32 + g * 16, masks[g]);
      // Each entry is a 64-bit mask, a 16-bit group number and six bytes left zero.
      put(at + 32 + g * 16 + 8, static_cast<std::uint16_t>(g));
    }
    return *this;
  }
  // Another relation (cache, NUMA node, group) of `size` bytes, which the count passes over.
  Records& other(std::uint32_t relationship, std::uint32_t size) {
    // The size must be at least 8, or the two header fields would be written past the end of the
    // buffer.
    const std::size_t at = bytes_.size();
    bytes_.resize(at + size);
    put(at, relationship);
    put(at + 4, size);
    return *this;
  }
  std::vector<unsigned char> bytes() const { return bytes_; }

 private:
  template <class T>
  void put(std::size_t at, T value) {
    // Writes as many bytes as T has, so callers cast a value to the exact width of its field
    // first.
    std::memcpy(bytes_.data() + at, &value, sizeof value);
  }
  std::vector<unsigned char> bytes_;
};

TEST(Topology, PackagesCoresAndTheirLogicalProcessors) {
  // Two packages of two cores with two threads each, plus caches and a NUMA node between.
  const auto two_sockets = Records()
                               .processor(3, {0x0F})
                               .processor(0, {0x03})
                               .other(2, 48)
                               .processor(0, {0x0C})
                               .processor(3, {0xF0})
                               .processor(0, {0x30})
                               .processor(0, {0xC0})
                               .other(1, 80)
                               .bytes();
  const auto topology = count_topology(two_sockets);
  ASSERT_TRUE(topology);
  // Each core mask has two bits, so four cores give 8 logical processors. The package masks 0x0F
  // and 0xF0 cover the same processors again; adding them too would give 16.
  EXPECT_EQ(topology->sockets, 2u);
  EXPECT_EQ(topology->cores, 4u);
  EXPECT_EQ(topology->logical, 8u);

  // A core spread over two processor groups (more than 64 logical processors) counts both masks.
  const auto groups =
      count_topology(Records().processor(3, {~0ull, 0x1}).processor(0, {~0ull, 0x1}).bytes());
  ASSERT_TRUE(groups);
  // 64 bits in the first mask and one in the second.
  EXPECT_EQ(groups->logical, 65u);
}

TEST(Topology, NothingToCountOrATornBufferGivesWhatItHolds) {
  EXPECT_EQ(count_topology({}), std::nullopt);
  EXPECT_EQ(count_topology(Records().other(2, 48).bytes()), std::nullopt);
  EXPECT_EQ(count_topology(Records().processor(0, {1}).bytes()), std::nullopt);  // no package

  // A record that claims more than the buffer holds ends the reading: the ones before count.
  auto torn = Records().processor(3, {0x3}).processor(0, {0x3}).processor(0, {0xC}).bytes();
  // Three records of 48 bytes make 144, and the cut leaves 134. The last one starts at 96 and
  // claims 48 where 38 remain, so its core is dropped and the 0x3 core alone gives the two logical
  // processors.
  torn.resize(torn.size() - 10);
  const auto topology = count_topology(torn);
  ASSERT_TRUE(topology);
  EXPECT_EQ(topology->cores, 1u);
  EXPECT_EQ(topology->logical, 2u);
}

TEST(PageFiles, SizesAndUseInBytes) {
  std::vector<unsigned char> files(64 + 40);
  const auto put = [&files](std::size_t at, std::uint32_t v) { std::memcpy(&files[at], &v, 4); };
  put(0, 64);  // the next record, past a name kept in the buffer
  put(4, 1000);
  put(8, 250);
  // A next offset of zero marks the last record; the first one's 64 is counted from its own start.
  put(64 + 0, 0);
  put(64 + 4, 24);
  put(64 + 8, 24);
  const PageFiles sum = sum_page_files(files, 4096);
  // Sizes are in pages and add up over the records: 1000 + 24 = 1024 in total and 250 + 24 = 274
  // in use, each times the page size of 4096.
  EXPECT_EQ(sum.total, 1024u * 4096);
  EXPECT_EQ(sum.used, 274u * 4096);
  EXPECT_EQ(sum_page_files({}, 4096).total, 0u);
}

TEST(ProcessStates, FromTheThreadsOfAListing) {
  // Differs from the next one in the wait reason alone, so the thread state by itself cannot tell
  // a stopped process from one that merely waits.
  const ThreadStatus suspended{kThreadWaiting, kWaitSuspended};
  const ThreadStatus waiting{kThreadWaiting, 6};
  const ThreadStatus running{2, 0};
  const struct {
    const char* what;
    std::vector<ThreadStatus> threads;
    ProcessState state;
  } cases[] = {
      {"no thread left: ended, handles still open", {}, ProcessState::zombie},
      {"every thread suspended", {suspended, suspended}, ProcessState::stopped},
      {"one thread not suspended", {suspended, waiting}, ProcessState::running},
      {"running", {running}, ProcessState::running},
  };
  for (const auto& c : cases) EXPECT_EQ(state_from_threads(c.threads), c.state) << c.what;
}

TEST(Frequencies, MeanInHzOfTheProcessorsThatReportOne) {
  EXPECT_EQ(mean_frequency(std::vector<std::uint32_t>{2000, 3000}), 2500000000u);
  // A zero means no report and stays out of the divisor too: the mean is 2596 MHz, not 1298.
  EXPECT_EQ(mean_frequency(std::vector<std::uint32_t>{2596, 0}), 2596000000u);
  EXPECT_EQ(mean_frequency(std::vector<std::uint32_t>{}), std::nullopt);
  // With no processor reporting, the answer is empty rather than a frequency of 0.
  EXPECT_EQ(mean_frequency(std::vector<std::uint32_t>{0}), std::nullopt);
}

// Each byte once, where it meets a device: interfaces as GetIfTable2 lists them on machines with
// virtual switches, VPNs and tunnels beside their adapters.
TEST(NetworkTotals, OnlyTheInterfacesThatCarryTheirOwnTraffic) {
  // The kinds are given as type, tunnel type, hardware, filter. Being hardware is needed but not
  // enough: the filter driver, PPPoE and tunnel rows set that flag and are still left out, because
  // their bytes also pass through the adapter beneath them.
  const struct {
    const char* what;
    InterfaceKind kind;
    bool counted;
  } cases[] = {
      {"Ethernet adapter", {6, 0, true, false}, true},
      {"Wi-Fi adapter", {71, 0, true, false}, true},
      {"mobile broadband", {243, 0, true, false}, true},
      {"USB tethering", {6, 0, true, false}, true},
      {"Hyper-V or WSL virtual switch (vEthernet)", {6, 0, false, false}, false},
      {"the adapter's filter driver", {6, 0, true, true}, false},
      {"a virtual adapter's filter driver", {71, 0, false, true}, false},
      {"VPN adapter (TAP)", {6, 0, false, false}, false},
      {"VPN adapter (Wintun)", {53, 0, false, false}, false},
      {"VPN over PPP", {kInterfacePpp, 0, false, false}, false},
      {"PPPoE over the Ethernet adapter", {kInterfacePpp, 0, true, false}, false},
      {"Teredo", {kInterfaceTunnel, 14, false, false}, false},
      {"ISATAP", {kInterfaceTunnel, 13, false, false}, false},
      {"a tunnel that says it is hardware", {6, 2, true, false}, false},
      {"loopback", {kInterfaceLoopback, 0, false, false}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(counts_traffic(c.kind), c.counted) << c.what;
}

TEST(Drives, EveryPhysicalDriveTheSystemLists) {
  using namespace std::string_view_literals;
  // Each name ends in a null and one more null ends the list. The sv suffix keeps those embedded
  // nulls; a view made from a plain pointer would stop at the first.
  const struct {
    const char* what;
    std::u16string_view names;
    std::vector<unsigned> drives;
  } cases[] = {
      {"gaps of any length",
       u"C:\0PhysicalDrive0\0COM1\0PhysicalDrive12\0PhysicalDrive5\0\0"sv,
       {0, 5, 12}},
      {"no drive", u"C:\0NUL\0\0"sv, {}},
      {"nothing listed", u""sv, {}},
      {"names that only look like one",
       u"PhysicalDrive\0PhysicalDriveX\0PhysicalDrive1a\0PhysicalDrive01\0physicaldrive2\0"
       u"PhysicalDrive99999999\0PhysicalDrive3\0\0"sv,
       {3}},
      {"a list cut short, with no end", u"PhysicalDrive7\0PhysicalDrive8"sv, {7, 8}},
  };
  // Drives come back in numeric order, so 0, 12, 5 is expected as 0, 5, 12. A name counts only
  // with the exact prefix and a plain decimal number after it: no digits, trailing letters, a
  // leading zero, lower case or an oversized number rule it out, and the scan goes on to
  // PhysicalDrive3.
  for (const auto& c : cases) EXPECT_EQ(physical_drives(c.names), c.drives) << c.what;
}

TEST(Interfaces, KindFromTheTypeTheTunnelAndTheHardware) {
  const struct {
    std::uint32_t type, tunnel_type;
    bool hardware;
    NetworkKind kind;
  } cases[] = {
      {6, 0, true, NetworkKind::wired},       // Ethernet card
      {71, 0, true, NetworkKind::wireless},   // 802.11 card
      {6, 0, false, NetworkKind::virtual_},   // Hyper-V switch, VPN tap
      {71, 0, false, NetworkKind::virtual_},  // Wi-Fi Direct virtual adapter
      {131, 14, false, NetworkKind::tunnel},  // Teredo
      {23, 0, false, NetworkKind::tunnel},    // PPP link
      {6, 3, false, NetworkKind::tunnel},     // a tunnel with an Ethernet face
  };
  // A tunnel type other than zero wins over the interface type, as in the row 6, 3. Without
  // hardware, types 6 and 71 are virtual instead of wired or wireless.
  for (const auto& c : cases)
    EXPECT_EQ(network_kind({.type = c.type,
                            .tunnel_type = c.tunnel_type,
                            .hardware = c.hardware,
                            .filter = false}),
              c.kind)
        << c.type << " " << c.tunnel_type;
}

// A STORAGE_DEVICE_DESCRIPTOR: its header, then the texts at the offsets it names.
std::vector<unsigned char> descriptor(const char* vendor, const char* product) {
  // The header is all zero at first, so a text passed as null leaves its offset at 0, which stands
  // for no text.
  std::vector<unsigned char> bytes(40, 0);
  const auto text = [&](std::size_t field, const char* value) {
    if (value == nullptr) return;
    // Taken before the text is appended, so it is where the text will start: 40 for the first one.
    const auto at = static_cast<std::uint32_t>(bytes.size());
    std::memcpy(bytes.data() + field, &at, 4);
    bytes.insert(bytes.end(), value, value + std::strlen(value) + 1);
  };
  text(12, vendor);
  text(16, product);
  return bytes;
}

TEST(Drives, ModelFromTheStorageDescriptor) {
  EXPECT_EQ(storage_model(descriptor(nullptr, "Samsung SSD 980 PRO 1TB")),
            "Samsung SSD 980 PRO 1TB");
  // Padding is trimmed at both ends of each text and one space joins them; spaces inside the
  // product stay.
  EXPECT_EQ(storage_model(descriptor("ATA     ", "  WDC WD40EFRX-68N  ")), "ATA WDC WD40EFRX-68N");
  EXPECT_EQ(storage_model(descriptor(nullptr, nullptr)), "");
  // An offset past the end, or a text that runs off it, reads no further than the descriptor.
  auto torn = descriptor(nullptr, "ABC");
  // Removes the terminating null, so the text has to end with the buffer.
  torn.pop_back();
  EXPECT_EQ(storage_model(torn), "ABC");
  const std::uint32_t past = 4096;
  std::memcpy(torn.data() + 16, &past, 4);
  EXPECT_EQ(storage_model(torn), "");
  EXPECT_EQ(storage_model({}), "");
}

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
  // The software flag decides alone; without it, vendor and device must both match the basic
  // render driver.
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
  // The two hexadecimal parts form one 64-bit value, high part first: 0x00000001 and 0x0000c3b5
  // give 0x1'0000'C3B5. Either letter case is accepted, and a missing engine type gives an empty
  // text, not a failure.
  for (const Case& c : cases) {
    const auto instance = parse_gpu_instance(c.name);
    const std::string name(c.name.begin(), c.name.end());
    // Must be an ASSERT: if one side were empty and the other not, the lines below could read an
    // empty optional.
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
  // Uses are summed per engine type within one adapter and the largest sum wins: 3D at 20 + 25 =
  // 45 beats Copy at 30. The cap applies to the sum, 80 + 50 giving 100, while a negative reading
  // is dropped before adding, so -5 and 15 give 15 and not 10.
  for (const Case& c : cases) EXPECT_FLOAT_EQ(adapter_load(c.engines, c.luid), c.load) << c.what;
}

}  // namespace
}  // namespace halvix::sysinfo::windows
