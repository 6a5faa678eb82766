/*
 * Pins the exact text of the monitor's JSON writers, then reads that text back with nlohmann::json
 * to show that it carries the same values. Floats and strings are checked alone first, through
 * helpers that start from an empty buffer. Whole records then go through to_json, mostly compared
 * character by character, so key order, number layout and null for an unknown figure are all
 * fixed. Many cases fill only some members, so the expected text also fixes the defaults of
 * SystemMetrics and its entry types. The tests share no state and can run in any order.
 */
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <regex>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "monitor/metrics.hpp"
#include "record_keys.hpp"

namespace halvix::monitor {
namespace {

std::string float_text(float v) {
  std::string out;
  append_json_float(out, v);
  return out;
}

std::string string_text(std::string_view s) {
  std::string out;
  append_json_string(out, s);
  return out;
}

// Parsing the text back must give the very same 32-bit value, sign of zero included.
void expect_round_trip(float value, const std::string& text) {
  // The text is read as an array's element, the place a float has in cpu_usages. Malformed text
  // makes parse throw, which fails the test.
  const auto parsed = nlohmann::json::parse("[" + text + "]").at(0);
  // JSON has no form for NaN or an infinity, so null is all that can come back and there are no
  // bits to compare.
  if (!std::isfinite(value)) {
    EXPECT_TRUE(parsed.is_null()) << text;
    return;
  }
  // ASSERT leaves this helper only, so the caller's loop goes on to its next value.
  ASSERT_TRUE(parsed.is_number()) << text;
  // The library holds a fraction as a double: 0.1 comes back as the double nearest to it, and only
  // the narrowing gives the float that was written.
  const float back = static_cast<float>(parsed.get<double>());
  // As floats 0.0f == -0.0f holds, so a lost sign would pass; as bits they are 0x00000000 and
  // 0x80000000.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(value))
      << text << " read back as " << back;
}

// The rows sit on both sides of each change of layout. Decimal exponents -6 to 12 are plain and a
// whole number still gets ".0"; beyond them comes the exponent form, with its sign written even
// when positive. The digits are the fewest that name the 32-bit value: the smallest denormal is
// about 1.4e-45, yet "1e-45" is enough, since no other float is nearer to it.
TEST(JsonFloat, LayoutTable) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {100.0f, "100.0"},
      {200.0f, "200.0"},
      {12.5f, "12.5"},
      {33.333332f, "33.333332"},  // the 32-bit digits, not those of the 64-bit widening
      {0.05f, "0.05"},
      {0.1f, "0.1"},
      {-1.5f, "-1.5"},
      {16777216.0f, "16777216.0"},
      {0.000001f, "0.000001"},  // decimal exponent -6: still plain
      {1e-7f, "1e-7"},
      {1.5e-7f, "1.5e-7"},
      {1e12f, "1000000000000.0"},  // exponent 12: plain
      {1e13f, "1e+13"},
      {2.5e13f, "2.5e+13"},
      {-2.5e13f, "-2.5e+13"},
      {std::numeric_limits<float>::max(), "3.4028235e+38"},
      {std::numeric_limits<float>::min(), "1.1754944e-38"},
      {std::numeric_limits<float>::denorm_min(), "1e-45"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {inf, "null"},
      {-inf, "null"},
  };
  for (const auto& c : cases) {
    const std::string text = float_text(c.value);
    EXPECT_EQ(text, c.text) << "value " << c.value;
    // The table alone would accept a wrong digit that was also in the expected text; reading it
    // back ties the text to the value.
    expect_round_trip(c.value, text);
  }
}

TEST(JsonFloat, EveryKindOfValueRoundTripsInTheFixedGrammar) {
  // Plain: digits, a point, digits. Exponent: one digit, optional fraction, signed exponent
  // without leading zeros. Neither has a leading zero before other digits.
  const std::regex grammar(R"(-?(0|[1-9][0-9]*)\.[0-9]+|-?[1-9](\.[0-9]*[1-9])?e[+-][1-9][0-9]*)");
  // The seed is fixed and the standard defines this engine's sequence, so a failing value comes up
  // again on the next run.
  std::mt19937 random(12345);
  for (int i = 0; i < 50000; ++i) {
    // The engine's result type may be wider than 32 bits and bit_cast needs equal sizes. Its
    // values stay below 2^32, so the cast loses nothing. Drawing bit patterns rather than numbers
    // spreads the values over all exponents, with denormals, NaNs and both signs among them.
    const float value = std::bit_cast<float>(static_cast<std::uint32_t>(random()));
    const std::string text = float_text(value);
    if (!std::isfinite(value)) {
      EXPECT_EQ(text, "null");
      continue;
    }
    // regex_match has to cover the whole text, so "1e-07", "1.50e-7" and "1e7" all fail, as would
    // anything left over after the number.
    ASSERT_TRUE(std::regex_match(text, grammar)) << text;
    // Shortest: one digit fewer would not be enough, so strtof of the text is the value.
    const float back = std::strtof(text.c_str(), nullptr);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(value)) << text;
    const bool plain = text.find('e') == std::string::npos;
    const float magnitude = std::fabs(value);
    // The two bands leave narrow gaps, from 9.9e-7 to 1e-6 and from 9.99e12 to 1e13, where the
    // layout is not checked here; the table above holds the limits themselves. So 5e12 must be
    // plain and 2.5e13 must not.
    if (magnitude >= 1e-6f && magnitude < 9.99e12f) {
      EXPECT_TRUE(plain) << text;
    }
    // Zero lies below the lower limit but is written plain, as "0.0", so it is left out.
    if (magnitude != 0.0f && (magnitude < 9.9e-7f || magnitude >= 1e13f)) {
      EXPECT_FALSE(plain) << text;
    }
  }
}

TEST(JsonString, EscapeTable) {
  const struct {
    // A view, since a raw text may hold a zero byte: the row with \x00 gives its length of 3,
    // where a plain literal would end after \x01.
    std::string_view raw;
    const char* text;
    // Differs from raw in the malformed rows only: a lone 0xff becomes one U+FFFD, and the cut-off
    // sequence e2 82 becomes one as well, not one for each byte.
    std::string_view decoded;  // what a JSON reader must get back
  } cases[] = {
      {"", R"("")", ""},
      {"plain name", R"("plain name")", "plain name"},
      {"say \"hi\"", R"("say \"hi\"")", "say \"hi\""},
      {"C:\\tools\\x.exe", R"("C:\\tools\\x.exe")", "C:\\tools\\x.exe"},
      {"a\tb\nc\rd\be\ff", R"("a\tb\nc\rd\be\ff")", "a\tb\nc\rd\be\ff"},
      {std::string_view("\x01\x00\x1f", 3), R"("\u0001\u0000\u001f")",
       std::string_view("\x01\x00\x1f", 3)},
      {"\x1b[0m", R"("\u001b[0m")", "\x1b[0m"},
      {"del\x7f", "\"del\x7f\"", "del\x7f"},
      {"a/b", R"("a/b")", "a/b"},
      {"Привет", "\"Привет\"", "Привет"},
      {"rocket 🚀", "\"rocket 🚀\"", "rocket 🚀"},
      // The record must stay UTF-8 even if a name slipped through unrepaired.
      {"bad\xff"
       "end",
       "\"bad\xEF\xBF\xBD"
       "end\"",
       "bad\xEF\xBF\xBD"
       "end"},
      {"\xe2\x82", "\"\xEF\xBF\xBD\"", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    const std::string text = string_text(c.raw);
    EXPECT_EQ(text, c.text);
    // The parser rejects invalid UTF-8, so this also shows that the malformed rows came out
    // repaired.
    EXPECT_EQ(nlohmann::json::parse(text).get<std::string>(), c.decoded) << text;
  }
}

TEST(JsonRecord, ExactTextKeyOrderAndExtremes) {
  SystemMetrics m;
  m.cpu_usage = 33.333332f;
  // 16 GiB in total and 4 GiB available, which leaves 12884901888 used; ram_available is written
  // under the key ram_free.
  m.ram_total = 17179869184;
  m.ram_available = 4294967296;
  m.ram_used = m.ram_total - m.ram_available;
  m.disk_read_speed = 1;
  m.disk_write_speed = 0;
  m.net_rx_speed = 511487;
  // 2^64 - 1 fits neither a signed 64-bit integer nor a double exactly, so a writer that passed
  // through either would change the digits.
  m.net_tx_speed = std::numeric_limits<std::uint64_t>::max();
  m.all_processes.resize(2);
  m.all_processes[0] = {.pid = 4294967295u,
                        .name = "tab\there",
                        .cpu = 200.0f,
                        .memory = std::numeric_limits<std::uint64_t>::max(),
                        .start_time = 9007199254740991u,
                        .state = "zombie",
                        .threads = 4294967295u,
                        .disk_speed = std::numeric_limits<std::uint64_t>::max(),
                        .ppid = 4294967295u,
                        .user = "o\"neil"};
  // Only pid and cpu are set, so the rest of this entry shows the defaults: state "running",
  // zeros, empty texts and a null disk_speed.
  m.all_processes[1].pid = 1;
  m.all_processes[1].cpu = std::numeric_limits<float>::quiet_NaN();
  // An infinity becomes null in its place, so the later processors would keep their positions in
  // the list.
  m.cpu_usages = {100.0f, 0.05f, std::numeric_limits<float>::infinity()};
  m.cpu_speed = 2596120000;
  m.thread_count = 486;
  m.process_count = 2;
  m.sampled_at = 1797811200123;
  // A known zero is written as 0. ram_cached, cpu_sockets and cpu_base_speed are never set here
  // and come out as null.
  m.uptime = 0;
  m.ram_committed = 1888047104;
  m.swap_total = 0;
  m.swap_used = 0;
  m.cpu_model = "AMD \"EPYC\"";
  m.cpu_logical = 15;
  m.cpu_cores = 15;
  const std::string text = to_json(m);
  EXPECT_EQ(text,
            R"({"cpu_usage":33.333332,"ram_total":17179869184,"ram_used":12884901888,)"
            R"("ram_free":4294967296,"disk_read_speed":1,"disk_write_speed":0,)"
            R"("net_rx_speed":511487,"net_tx_speed":18446744073709551615,"all_processes":[)"
            R"({"pid":4294967295,"name":"tab\there","cpu":200.0,"memory":18446744073709551615,)"
            R"("start_time":9007199254740991,"state":"zombie","threads":4294967295,)"
            R"("disk_speed":18446744073709551615,"ppid":4294967295,"user":"o\"neil"},)"
            R"({"pid":1,"name":"","cpu":null,"memory":0,"start_time":0,"state":"running",)"
            R"("threads":0,"disk_speed":null,"ppid":0,"user":""}],"cpu_usages":[100.0,0.05,null],)"
            R"("cpu_speed":2596120000,"thread_count":486,"uptime":0,"ram_committed":1888047104,)"
            R"("ram_cached":null,"swap_total":0,"swap_used":0,"cpu_model":"AMD \"EPYC\"",)"
            R"("cpu_logical":15,"cpu_sockets":null,"cpu_cores":15,"cpu_base_speed":null,)"
            R"("process_count":2,"sampled_at":1797811200123,"disks":[],"interfaces":[],"gpus":[],)"
            R"("sensors":[],"batteries":[],"mains_power":null,"filesystems":[]})");

  // ordered_json keeps the keys as they stand in the text; plain json would sort them by name and
  // hide a change of order.
  const auto parsed = nlohmann::ordered_json::parse(text);
  std::vector<std::string> keys;
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  // The nine keys that readers of the first record form rely on come first, unchanged; the
  // later figures follow them.
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "cpu_usage",       "ram_total",        "ram_used",      "ram_free",
                      "disk_read_speed", "disk_write_speed", "net_rx_speed",  "net_tx_speed",
                      "all_processes",   "cpu_usages",       "cpu_speed",     "thread_count",
                      "uptime",          "ram_committed",    "ram_cached",    "swap_total",
                      "swap_used",       "cpu_model",        "cpu_logical",   "cpu_sockets",
                      "cpu_cores",       "cpu_base_speed",   "process_count", "sampled_at",
                      "disks",           "interfaces",       "gpus",          "sensors",
                      "batteries",       "mains_power",      "filesystems"}));
  std::vector<std::string> process_keys;
  for (const auto& [key, value] : parsed["all_processes"][0].items()) process_keys.push_back(key);
  EXPECT_EQ(process_keys,
            (std::vector<std::string>{"pid", "name", "cpu", "memory", "start_time", "state",
                                      "threads", "disk_speed", "ppid", "user"}));
  // Read as an unsigned integer, so the comparison is exact even at the top of the range.
  EXPECT_EQ(parsed["net_tx_speed"].get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(parsed["all_processes"][0]["pid"].get<std::uint64_t>(), 4294967295u);
}

// A default record separates two kinds of member: plain figures such as ram_total and cpu_logical
// start at 0, while optional ones such as uptime and swap_total start as null. No key is left out
// in either case.
TEST(JsonRecord, EmptyRecordHasEveryKeyAndAnEmptyList) {
  const std::string text = to_json(SystemMetrics{});
  EXPECT_EQ(
      text,
      R"({"cpu_usage":0.0,"ram_total":0,"ram_used":0,"ram_free":0,"disk_read_speed":0,)"
      R"("disk_write_speed":0,"net_rx_speed":0,"net_tx_speed":0,"all_processes":[],)"
      R"("cpu_usages":[],"cpu_speed":null,"thread_count":null,"uptime":null,)"
      R"("ram_committed":null,"ram_cached":null,"swap_total":null,"swap_used":null,)"
      R"("cpu_model":"","cpu_logical":0,"cpu_sockets":null,"cpu_cores":null,)"
      R"("cpu_base_speed":null,"process_count":null,"sampled_at":0,"disks":[],)"
      R"("interfaces":[],"gpus":[],"sensors":[],"batteries":[],"mains_power":null,"filesystems":[]})");
  EXPECT_TRUE(nlohmann::json::parse(text)["all_processes"].empty());
}

// Each device kind's entry, with the figures a system may not tell written as null, and text
// escaped as the process names are.
TEST(JsonRecord, DeviceEntriesAfterEveryEarlierKey) {
  SystemMetrics m;
  m.disks = {{.name = "nvme0n1",
              .model = "Samsung \"980\"",
              .read_speed = 1048576,
              .write_speed = std::numeric_limits<std::uint64_t>::max(),
              .busy = 12.5f,
              .capacity = 1000204886016},
             DiskInfo{}};
  // Only the name is set: the speeds and busy come out as zeros, but the capacity is null.
  m.disks[1].name = "vg-root";
  m.interfaces = {{.name = "wlan0",
                   .kind = "wireless",
                   .rx_speed = 300,
                   .tx_speed = 30,
                   .ipv4 = "192.168.1.20",
                   .ipv6 = "fe80::1",
                   .link_speed = 866700000},
                  InterfaceInfo{}};
  m.interfaces[1].name = "tun0";
  m.interfaces[1].kind = "tunnel";
  m.gpus = {{.name = "Radeon", .load = 42.0f, .memory_used = 1, .memory_total = 2}, GpuInfo{}};
  // Unlike a disk's busy share, a graphics processor's load has no zero default; unset, it is
  // null.
  m.gpus[1].name = "i915";
  const std::string text = to_json(m);
  // The comma and both quotes keep the search from stopping at disk_read_speed. If the key were
  // missing, find would give npos and substr would throw, failing the test.
  const std::string tail = text.substr(text.find(",\"disks\""));
  EXPECT_EQ(
      tail,
      R"(,"disks":[{"name":"nvme0n1","model":"Samsung \"980\"","read_speed":1048576,)"
      R"("write_speed":18446744073709551615,"busy":12.5,"capacity":1000204886016},)"
      R"({"name":"vg-root","model":"","read_speed":0,"write_speed":0,"busy":0.0,)"
      R"("capacity":null}],"interfaces":[{"name":"wlan0","kind":"wireless","rx_speed":300,)"
      R"("tx_speed":30,"ipv4":"192.168.1.20","ipv6":"fe80::1","link_speed":866700000},)"
      R"({"name":"tun0","kind":"tunnel","rx_speed":0,"tx_speed":0,"ipv4":"","ipv6":"",)"
      R"("link_speed":null}],"gpus":[{"name":"Radeon","load":42.0,"memory_used":1,)"
      R"("memory_total":2},{"name":"i915","load":null,"memory_used":null,)"
      R"("memory_total":null}],"sensors":[],"batteries":[],"mains_power":null,"filesystems":[]})");
  const auto parsed = nlohmann::ordered_json::parse(text);
  // Passes as long as these keys appear in this order; others may stand between them.
  EXPECT_TRUE(halvix::testing::holds_keys_in_order(parsed, halvix::testing::kRecordKeys));
  EXPECT_TRUE(halvix::testing::holds_keys_in_order(parsed, halvix::testing::kDeviceKeys));
}

// Sensors and batteries after the devices, a reading the system does not give as null, and the
// mains flag last.
TEST(JsonRecord, SensorAndBatteryEntriesAfterTheDevices) {
  SystemMetrics m;
  // The second sensor leaves out kind, which defaults to temperature, and its readings, which
  // become null.
  m.sensors = {{.chip = "nvme",
                .device = "nvme0",
                .label = "Composite",
                .kind = "temperature",
                .value = 38.85f,
                .high = 81.85f,
                .critical = 84.85f},
               {.chip = "iwlwifi_1", .label = "temp1"},
               {.chip = "thinkpad", .label = "fan1", .kind = "fan", .value = 2900.0f}};
  // time_to_full is not given for BAT0, so it is null beside a known time_to_empty; BAT1 shows a
  // battery with nothing but a name, whose state reads "unknown".
  m.batteries = {{.name = "BAT0",
                  .charge = 76.0f,
                  .state = "discharging",
                  .power = 9.5f,
                  .time_to_empty = 14400,
                  .health = 87.5f,
                  .cycle_count = 112},
                 {.name = "BAT1"}};
  // The flag has three states: false here, true below, and null when it is never set, as in the
  // device test.
  m.mains_power = false;
  const std::string text = to_json(m);
  EXPECT_EQ(
      text.substr(text.find(",\"sensors\"")),
      R"(,"sensors":[{"chip":"nvme","device":"nvme0","label":"Composite",)"
      R"("kind":"temperature","value":38.85,"high":81.85,"critical":84.85},)"
      R"({"chip":"iwlwifi_1","device":"","label":"temp1","kind":"temperature",)"
      R"("value":null,"high":null,"critical":null},{"chip":"thinkpad","device":"",)"
      R"("label":"fan1","kind":"fan","value":2900.0,"high":null,"critical":null}],)"
      R"("batteries":[{"name":"BAT0","charge":76.0,"state":"discharging","power":9.5,)"
      R"("time_to_empty":14400,"time_to_full":null,"health":87.5,"cycle_count":112},)"
      R"({"name":"BAT1","charge":null,"state":"unknown","power":null,"time_to_empty":null,)"
      R"("time_to_full":null,"health":null,"cycle_count":null}],"mains_power":false,"filesystems":[]})");
  m.mains_power = true;
  EXPECT_TRUE(to_json(m).ends_with(R"("mains_power":true,"filesystems":[]})"));
}

// The filesystems last: sizes in bytes, a figure the system does not give as null.
TEST(JsonRecord, FilesystemEntriesAfterTheMainsFlag) {
  SystemMetrics m;
  // The first entry leaves out read_only and gets false; the second leaves out its sizes and gets
  // null. Used and available add up to less than size, and each is written as given.
  m.filesystems = {
      {.device = "/dev/nvme0n1p2",
       .mount_point = "/mnt/my \"disk\"",
       .type = "ext4",
       .size = 1000204886016,
       .used = 400000000000,
       .available = 549000000000},
      {.device = "/dev/sdb1", .mount_point = "/media/stick", .type = "vfat", .read_only = true}};
  const std::string text = to_json(m);
  EXPECT_EQ(text.substr(text.find(",\"mains_power\"")),
            R"(,"mains_power":null,"filesystems":[{"device":"/dev/nvme0n1p2",)"
            R"("mount_point":"/mnt/my \"disk\"","type":"ext4","size":1000204886016,)"
            R"("used":400000000000,"available":549000000000,"read_only":false},)"
            R"({"device":"/dev/sdb1","mount_point":"/media/stick","type":"vfat","size":null,)"
            R"("used":null,"available":null,"read_only":true}]})");
}

// A record that sends no list writes null in its place, whatever the vector holds, and stays
// valid JSON with every key where it was.
TEST(JsonRecord, UnlistedProcessesAreNull) {
  SystemMetrics m;
  // The vector is filled on purpose: the null has to come from processes_listed, not from an empty
  // list.
  m.all_processes.resize(2);
  m.processes_listed = false;
  m.process_count = 2;
  const auto parsed = nlohmann::ordered_json::parse(to_json(m));
  EXPECT_TRUE(parsed["all_processes"].is_null());
  // The count is a figure of its own and is still sent when the list is not.
  EXPECT_EQ(parsed["process_count"], 2);
  EXPECT_TRUE(halvix::testing::holds_keys_in_order(parsed, halvix::testing::kRecordKeys));
}

// A caller that keeps its buffer gets the record after what the buffer holds, the same text as
// to_json's, and a second record after the first.
TEST(JsonRecord, AppendsAfterWhatTheBufferHolds) {
  SystemMetrics m;
  m.cpu_usage = 12.5f;
  m.all_processes.resize(1);
  // A quote to escape and a disk entry make the record more than plain defaults, so both appended
  // copies pass through those paths too.
  m.all_processes[0].name = "a\"b";
  m.disks.resize(1);
  const std::string alone = to_json(m);
  std::string out = "[";
  append_json(out, m);
  // The separator is the caller's to add. A writer that cleared the buffer would lose the bracket
  // and the first record.
  out += ',';
  append_json(out, m);
  out += ']';
  EXPECT_EQ(out, "[" + alone + "," + alone + "]");
}

// The states are short plain words, copied with their quotes; a longer text in their place
// still comes out whole and escaped.
TEST(JsonRecord, StateWordsOfEveryLength) {
  // With their two quotes the words of 22 and 23 characters take 24 and 25 bytes. The empty word
  // and the 32-character text with inner quotes are the extremes.
  for (const std::string_view state :
       {"", "disk_wait", "a_word_of_exactly_22ch", "a_word_of_exactly_23chr",
        "a \"quoted\" word longer than them"}) {
    SystemMetrics m;
    m.all_processes.resize(1);
    m.all_processes[0].state = state;
    const auto parsed = nlohmann::json::parse(to_json(m));
    // Compared after parsing, so the escapes are undone and a cut-off or unescaped state would
    // show.
    EXPECT_EQ(parsed["all_processes"][0]["state"].get<std::string>(), state);
  }
}

}  // namespace
}  // namespace halvix::monitor
