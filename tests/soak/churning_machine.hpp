// A fixture machine that changes under the sampler from one cycle to the next, as a host does in a
// long run: processes with hostile names start and end (now and then with a name or a command line
// longer than anything a record may carry), pids are recycled, network interfaces
// and disks appear, vanish and come back, new interface names keep appearing, counters drop
// (device reset), processors go offline and back, memory figures are odd. It writes its state as
// /proc and /sys files in a fixture tree and knows what a correct record of each state holds.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../sysinfo/fixture_tree.hpp"
#include "sysinfo/counter_totals.hpp"
#include "sysinfo/system.hpp"
#include "text/utf8.hpp"

namespace halvix::soak {

class ChurningMachine {
 public:
  struct Expected {
    std::map<std::uint32_t, std::string> names;  // pid -> the name the record must show
    std::set<std::uint32_t> new_pids;            // first seen this cycle: share 0
    std::size_t processors = 0;
    // Bytes that the byte totals must at least and may at most have grown by this cycle:
    // received, sent, read, written.
    std::array<std::uint64_t, 4> least{}, most{};
  };

  explicit ChurningMachine(std::uint32_t seed) : random_(seed) {
    for (int i = 0; i < 40; ++i) start_process();
    for (const char* name : {"eth0", "wlan0", "wg0", "usb0"}) interfaces_[name] = Device{};
    for (const char* name : {"sda", "nvme0n1", "vdb"}) disks_[name] = Device{};
    write_sys();
    write(true);
  }

  std::string proc() const { return tree_.proc(); }
  std::string sys() const { return tree_.sys(); }
  const Expected& expected() const { return expected_; }

  // One pause's worth of change, then the files of the new state.
  void step() {
    ++cycle_;
    expected_.new_pids.clear();
    // Processes: some end, some start (often on a pid that just ended), some exec another
    // program, every one uses some processor time.
    std::vector<std::uint32_t> ending;
    for (const auto& entry : processes_)
      if (chance(0.06)) ending.push_back(entry.first);
    for (std::uint32_t pid : ending) end_process(pid);
    const int starting =
        static_cast<int>(ending.size()) + (chance(0.5) ? 1 : 0) - (processes_.size() > 60 ? 2 : 0);
    for (int i = 0; i < starting; ++i) start_process();
    for (auto& [pid, p] : processes_) {
      p.ticks += pick(0, 2 * processors_ * kTicksPerCycle / 40);
      if (chance(0.01)) exec_other(pid, p);
    }
    // Processors: one goes offline now and then, and comes back.
    processors_ = chance(0.03) ? 3 : 4;
    // Devices: a new interface name every cycle (containers come and go), the usual ones away
    // now and then.
    const std::string fresh = "veth" + std::to_string(cycle_);
    interfaces_[fresh] = Device{};
    containers_.push_back(fresh);
    if (containers_.size() > 8) {
      interfaces_.erase(containers_.front());
      containers_.pop_front();
    }
    for (auto* table : {&interfaces_, &disks_}) {
      for (auto& [name, d] : *table) {
        if (name.rfind("veth", 0) == 0) {
          d.listed = true;
        } else if (d.listed ? chance(0.05) : chance(0.3)) {
          d.listed = !d.listed;
        }
        if (chance(0.02)) {
          d.a = pick(0, 1000);  // reset
          d.b = pick(0, 1000);
        } else {
          d.a += pick(0, 5'000'000);
          d.b += pick(0, 500'000);
        }
      }
    }
    write(false);
  }

 private:
  static constexpr std::uint64_t kTicksPerCycle = 200;  // 2 s at 100 ticks per second
  // At most one interface vanishes for good per cycle, so 64 others cannot have vanished after a
  // device that has been away for fewer cycles than this.
  static constexpr std::uint64_t kSurelyRemembered = 60;
  struct Proc {
    std::string comm;   // what the kernel keeps of the program's name: 15 bytes
    std::string shown;  // the name the record must show, but for a blank one
    std::uint64_t start = 0;
    std::uint64_t ticks = 0;
    std::uint64_t code_start = 0;  // where its program's text lies
  };
  struct Device {
    std::uint64_t a = 0, b = 0;  // received and sent bytes, or sectors read and written
    bool listed = true;
    bool ever_listed = false;
    std::uint64_t last_listed = 0;         // the cycle of the last listing that held it
    std::uint64_t last_a = 0, last_b = 0;  // at that listing
  };

  bool chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
  std::uint64_t pick(std::uint64_t low, std::uint64_t high) {
    return std::uniform_int_distribution<std::uint64_t>(low, high)(random_);
  }

  // Names a process may give itself: quotes, backslashes, parentheses, control characters,
  // bytes that are not UTF-8, Cyrillic and emoji, nothing, and names longer than the kernel keeps.
  std::string hostile_name() {
    static const std::vector<std::string> parts = {"bash",        "a) b (c",   "\"q\"",
                                                   "back\\slash", "tab\there", "line\nbreak",
                                                   "\x1b[31m",    "\xff\xfe",  "\xed\xa0\x80",
                                                   "Привет",      "😀",         "",
                                                   "   ",         ")",         "(",
                                                   "%s%n",        "\x01",      "a"};
    std::string name;
    const int count = static_cast<int>(pick(0, 3));
    for (int i = 0; i < count; ++i) name += parts[pick(0, parts.size() - 1)];
    if (chance(0.3)) name += "-a-program-with-a-long-name";
    // Far longer than a record shows, in characters of one, two or four bytes, so that the cut
    // falls anywhere in one; as long as the kernel lets an argument be.
    if (chance(0.05)) {
      static const std::string units[] = {"x", "\xC3\xA9", "\xF0\x9F\x98\x80"};
      const std::string& unit = units[pick(0, 2)];
      const std::uint64_t length = pick(sysinfo::kNameBytes, 131000);
      while (name.size() < length) name += unit;
    }
    return name;
  }

  // Names the process and writes its command line, which does not change until it execs: now
  // and then megabytes long, as a process may make it.
  void name_process(std::uint32_t pid, Proc& p) {
    const std::string full = hostile_name();
    p.comm = comm_of(full);
    // The full name is found only for a name the kernel cut short.
    p.shown = text::utf8_prefix(
        text::repair_utf8(p.comm.size() >= 15 && full.size() > 15 ? full : p.comm),
        sysinfo::kNameBytes);
    static const std::string long_arguments = [] {
      std::string text;
      for (int i = 0; i < 15; ++i) text += std::string(100'000, 'y') + '\0';
      return text;
    }();
    tree_.write(
        "proc/" + std::to_string(pid) + "/cmdline",
        "/opt/bin/" + full + '\0' + (chance(0.05) ? long_arguments : std::string("--flag\0", 7)));
  }

  void start_process() {
    // A small pid space, so that pids come back for other processes.
    std::uint32_t pid = 0;
    do {
      pid = static_cast<std::uint32_t>(pick(100, 220));
    } while (processes_.count(pid) != 0);
    Proc& p = processes_[pid];
    p = Proc{{}, {}, ++clock_ticks_ * 7, 0, next_code_start()};
    name_process(pid, p);
    expected_.new_pids.insert(pid);
  }

  void end_process(std::uint32_t pid) {
    processes_.erase(pid);
    tree_.end_process(pid);
  }

  // An exec: the same pid and start, another program (its name may share the 15 bytes that
  // the kernel keeps with the one before), mapped somewhere else.
  void exec_other(std::uint32_t pid, Proc& p) {
    name_process(pid, p);
    p.code_start = next_code_start();
  }

  std::uint64_t next_code_start() { return 0x400000 + 0x1000 * ++programs_; }

  // What the kernel keeps of a name: 15 bytes.
  static std::string comm_of(const std::string& full) { return full.substr(0, 15); }

  static std::string expected_name(std::uint32_t pid, const Proc& p) {
    return p.shown.empty() ? "<no name> Process " + std::to_string(pid) : p.shown;
  }

  void write_sys() const {
    for (const char* name : {"eth0", "wlan0", "wg0", "usb0"})
      tree_.write(std::string("sys/class/net/") + name + "/type", "1\n");
    tree_.write("sys/class/net/lo/type", "772\n");
    for (const char* name : {"sda", "nvme0n1", "vdb"}) {
      tree_.write(std::string("sys/devices/pci0000:00/block/") + name + "/size", "1");
      tree_.link(std::string("sys/block/") + name,
                 std::string("../devices/pci0000:00/block/") + name);
    }
    tree_.write("sys/devices/virtual/block/loop0/size", "1");
    tree_.link("sys/block/loop0", "../devices/virtual/block/loop0");
  }

  void write(bool first) {
    // Processors.
    std::string stat = "cpu  " + std::to_string(cycle_ * kTicksPerCycle * 4) + " 0 0 " +
                       std::to_string(cycle_ * kTicksPerCycle * 4) + " 0 0 0 0 0 0\n";
    for (std::uint64_t i = 0; i < processors_; ++i)
      stat += "cpu" + std::to_string(i) + " " + std::to_string(cycle_ * kTicksPerCycle) + " 0 0 " +
              std::to_string(cycle_ * kTicksPerCycle) + " 0 0 0 0 0 0\n";
    tree_.write("proc/stat", stat + "intr 1\nctxt 2\n");
    expected_.processors = processors_;
    // Memory: now and then more available than installed, which the record must not wrap.
    tree_.write("proc/meminfo", chance(0.05) ? "MemTotal: 1000 kB\nMemAvailable: 2000 kB\n"
                                             : "MemTotal: 16384000 kB\nMemFree: 1000 kB\n"
                                               "MemAvailable: 8192000 kB\n");
    // Processes.
    expected_.names.clear();
    for (const auto& [pid, p] : processes_) {
      const std::string dir = "proc/" + std::to_string(pid);
      tree_.write(dir + "/stat",
                  std::to_string(pid) + " (" + p.comm + ") S 1 1 1 0 -1 4194560 10 0 0 0 " +
                      std::to_string(p.ticks) + " 0 0 0 20 0 1 0 " + std::to_string(p.start) +
                      " 1234567 25 18446744073709551615 " + std::to_string(p.code_start) + " " +
                      std::to_string(p.code_start + 0x1000) + " 0 0 0 0 0 0 0 0 0 0 17 3\n");
      expected_.names[pid] = expected_name(pid, p);
    }
    // Devices, with the bounds of what the totals may have counted for them.
    expected_.least = {};
    expected_.most = {};
    std::string net = "Inter-| Receive | Transmit\n face |bytes packets|bytes packets\n";
    net += "    lo: " + std::to_string(cycle_ * 999) + " 1 0 0 0 0 0 0 " +
           std::to_string(cycle_ * 999) + " 1 0 0 0 0 0 0\n";
    for (auto& [name, d] : interfaces_) {
      if (!d.listed) continue;
      net += name + ": " + std::to_string(d.a) + " 1 0 0 0 0 0 0 " + std::to_string(d.b) +
             " 1 0 0 0 0 0 0\n";
      bound(d, first, 1, 0);
    }
    tree_.write("proc/net/dev", net);
    std::string diskstats = "   7 0 loop0 1 0 " + std::to_string(cycle_ * 77) + " 0 1 0 " +
                            std::to_string(cycle_ * 77) + " 0 0 0 0\n";
    for (auto& [name, d] : disks_) {
      if (!d.listed) continue;
      diskstats += " 259 0 " + name + " 1 0 " + std::to_string(d.a) + " 0 1 0 " +
                   std::to_string(d.b) + " 0 0 0 0\n";
      diskstats += " 259 1 " + name + "p1 1 0 " + std::to_string(d.a) + " 0 1 0 " +
                   std::to_string(d.b) + " 0 0 0 0\n";  // a partition: never counted
      bound(d, first, 512, 2);
    }
    tree_.write("proc/diskstats", diskstats);
  }

  // A device listed now must count its growth since its last listing when it was listed in the
  // previous one too, or was away only briefly: fewer listings than it takes 64 other devices to
  // vanish after it, the memory of vanished devices. It may count up to all of its counter when it
  // appears, or comes back after a longer absence.
  void bound(Device& d, bool first, std::uint64_t scale, std::size_t at) {
    if (!first) {
      const std::uint64_t step_a = sysinfo::counter_step(d.last_a, d.a) * scale;
      const std::uint64_t step_b = sysinfo::counter_step(d.last_b, d.b) * scale;
      const bool remembered = d.ever_listed && cycle_ - d.last_listed <= kSurelyRemembered;
      expected_.least[at] += remembered ? step_a : 0;
      expected_.least[at + 1] += remembered ? step_b : 0;
      expected_.most[at] += remembered ? step_a : std::max(step_a, d.a * scale);
      expected_.most[at + 1] += remembered ? step_b : std::max(step_b, d.b * scale);
    }
    d.ever_listed = true;
    d.last_listed = cycle_;
    d.last_a = d.a;
    d.last_b = d.b;
  }

  testing::FixtureTree tree_;
  std::mt19937 random_;
  std::map<std::uint32_t, Proc> processes_;
  std::map<std::string, Device> interfaces_;
  std::map<std::string, Device> disks_;
  std::deque<std::string> containers_;  // the interfaces named veth<cycle>, oldest first
  std::uint64_t processors_ = 4;
  std::uint64_t cycle_ = 0;
  std::uint64_t clock_ticks_ = 0;
  std::uint64_t programs_ = 0;
  Expected expected_;
};

}  // namespace halvix::soak
