// What a process holds, on Linux: the texts of /proc parsed as tables of lines, the readers over a
// folder laid out as a process's, then real children holding a deleted file, a pipe and sockets,
// seen through the same checks as the page's requests, also as another user and under hidepid.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "process_end/address_text.hpp"
#include "process_end/holdings.hpp"
#include "process_end/linux/holdings_reader.hpp"
#include "process_end/linux/holdings_text.hpp"
#include "process_end/process_end.hpp"
#include "sysinfo/linux/proc_text.hpp"

namespace halvix::process_end {
namespace {

namespace fs = std::filesystem;
using linux_text::classify_target;
using linux_text::parse_fdinfo;
using linux_text::parse_socket_line;

// smaps counts in kB while the parsed sums are in bytes, so the expected values are written as
// multiples of this: 332 * KiB is 339968.
constexpr std::uint64_t KiB = 1024;
// Kept apart from the 3 and 4 that children exit with on other failures, so that the parent can
// turn this one status into a skip and let the rest fail the test.
constexpr int kCannotMount = 42;  // a child's exit status: no mount namespace here

// The kernel writes each word of an address as this machine stores it: the lines below are those
// of a little-endian machine.
bool little_endian() { return std::endian::native == std::endian::little; }

TEST(AddressText, TheFormsOfTheCLibrary) {
  // The list mixes single zero words, which stay written out, runs of unequal length, two equal
  // runs in 2001:db8:0:0:1::1, and addresses that end in a dotted IPv4 part or, like ::102, only
  // look close to it.
  const std::string_view cases[] = {"0.0.0.0",
                                    "127.0.0.1",
                                    "255.255.255.255",
                                    "::",
                                    "::1",
                                    "::ffff:127.0.0.1",
                                    "::1.2.3.4",
                                    "::102",
                                    "2001:db8::1",
                                    "fe80::1:0:0:2",
                                    "1::",
                                    "1:0:1::1",
                                    "1:2:3:4:5:6:7:8",
                                    "0:1:0:1:0:1:0:1",
                                    "2001:db8:0:0:1::1",
                                    "::ffff:0:1.2.3.4"};
  for (const std::string_view text : cases) {
    // inet_pton reads up to a terminating null, which a string_view does not promise, hence the
    // copy.
    const std::string given(text);
    if (text.find(':') == std::string_view::npos) {
      std::array<std::uint8_t, 4> v4{};
      ASSERT_EQ(::inet_pton(AF_INET, given.c_str(), v4.data()), 1) << text;
      // Dotted decimal without leading zeros has a single form, so the given text is itself the
      // expected one.
      EXPECT_EQ(address_text(v4), text);
    } else {
      std::array<std::uint8_t, 16> v6{};
      ASSERT_EQ(::inet_pton(AF_INET6, given.c_str(), v6.data()), 1) << text;
      char expected[INET6_ADDRSTRLEN];
      ::inet_ntop(AF_INET6, v6.data(), expected, sizeof expected);
      EXPECT_EQ(address_text(v6), expected) << text;
    }
  }
}

TEST(AddressText, AgreesWithInetNtopOnAddressesOfFewWords) {
  // Zero runs of every length and place: what the compression decides on.
  std::mt19937 random(7);
  // The fixed seed gives the same 20000 addresses on each run, so a failure can be repeated.
  for (int i = 0; i < 20000; ++i) {
    std::array<std::uint8_t, 16> v6{};
    for (std::size_t word = 0; word < 8; ++word) {
      const unsigned pick = random() % 4;
      // About half the words become zero, which gives runs of many lengths. The quarter that are
      // ffff make the mapped form likely too: five zero words followed by ffff come up in roughly
      // one address of 128, some 150 times in the loop.
      const unsigned value = pick == 0 ? random() & 0xffff : pick == 1 ? 0xffff : 0;
      // An address is kept in network order, so the high byte of each word goes first: 0x0db8 is
      // stored as 0d, b8.
      v6[2 * word] = static_cast<std::uint8_t>(value >> 8);
      v6[2 * word + 1] = static_cast<std::uint8_t>(value);
    }
    char expected[INET6_ADDRSTRLEN];
    ::inet_ntop(AF_INET6, v6.data(), expected, sizeof expected);
    // An assertion that ends the test, so that one wrong rule gives one message and not thousands.
    ASSERT_EQ(address_text(v6), expected);
  }
}

// One line of a socket table, with the fields that do not matter here as the kernel writes them.
std::string socket_line(std::string_view local, std::string_view remote, std::string_view state,
                        std::string_view inode = "4242") {
  // Blanks part the fields, and the inode is the tenth, after slot, two addresses, state, queues,
  // timer, retransmits, user and timeout. No line end is added: callers that write a whole table
  // put it in themselves.
  return "   3: " + std::string(local) + " " + std::string(remote) + " " + std::string(state) +
         " 00000000:00000000 00:00000000 00000000  1000        0 " + std::string(inode) +
         " 1 0000000000000000 100 0 0 10 0";
}

TEST(SocketLines, AddressesPortsAndInodes) {
  if (!little_endian()) GTEST_SKIP() << "the lines are a little-endian machine's";
  const struct {
    Protocol protocol;
    std::string local, remote;
    std::string_view local_address;
    std::uint16_t local_port;
    std::string_view remote_address;
    std::uint16_t remote_port;
  } cases[] = {
      {Protocol::tcp, "0100007F:1F90", "00000000:0000", "127.0.0.1", 8080, "0.0.0.0", 0},
      {Protocol::tcp, "0A01A8C0:C738", "22D8B85D:01BB", "192.168.1.10", 51000, "93.184.216.34",
       443},
      {Protocol::tcp6, "00000000000000000000000001000000:0016",
       "00000000000000000000000000000000:0000", "::1", 22, "::", 0},
      {Protocol::tcp6, "0000000000000000FFFF00000100007F:1F90",
       "0000000000000000FFFF00000A01A8C0:FFFF", "::ffff:127.0.0.1", 8080, "::ffff:192.168.1.10",
       65535},
      {Protocol::udp6, "B80D0120000000000000000001000000:0035",
       "00000000000000000000000000000000:0000", "2001:db8::1", 53, "::", 0},
      {Protocol::udp, "3500007F:0035", "00000000:0000", "127.0.0.53", 53, "0.0.0.0", 0},
  };
  for (const auto& c : cases) {
    // State 07 is one that both TCP and UDP accept, so the same line shape serves every case of
    // the table.
    const auto parsed = parse_socket_line(socket_line(c.local, c.remote, "07"), c.protocol);
    ASSERT_TRUE(parsed) << c.local;
    EXPECT_EQ(parsed->inode, 4242u);
    EXPECT_EQ(parsed->connection.protocol, c.protocol);
    EXPECT_EQ(parsed->connection.local_address, c.local_address);
    EXPECT_EQ(parsed->connection.local_port, c.local_port);
    EXPECT_EQ(parsed->connection.remote_address, c.remote_address);
    EXPECT_EQ(parsed->connection.remote_port, c.remote_port);
    // A table line names the inode but no descriptor, so the parser leaves this empty;
    // read_connections fills it in from the links in the fd folder.
    EXPECT_FALSE(parsed->connection.fd);
  }
}

// The number of a state means something only together with its protocol: 07 is close for TCP and
// unconnected for UDP, 01 is established for the one and connected for the other.
TEST(SocketLines, EveryStateOfTcpAndUdp) {
  const std::string v4 = "0100007F:1F90", none = "00000000:0000";
  const std::pair<std::string_view, std::string_view> tcp[] = {
      {"01", "established"}, {"02", "syn_sent"},   {"03", "syn_received"},
      {"04", "fin_wait1"},   {"05", "fin_wait2"},  {"06", "time_wait"},
      {"07", "close"},       {"08", "close_wait"}, {"09", "last_ack"},
      {"0A", "listen"},      {"0B", "closing"},    {"0C", "new_syn_received"}};
  for (const auto& [number, name] : tcp) {
    const auto parsed = parse_socket_line(socket_line(v4, none, number), Protocol::tcp);
    ASSERT_TRUE(parsed) << number;
    EXPECT_EQ(state_name(parsed->connection.state), name);
  }
  const std::pair<std::string_view, std::string_view> udp[] = {{"07", "unconnected"},
                                                               {"01", "connected"}};
  for (const auto& [number, name] : udp) {
    const auto parsed = parse_socket_line(socket_line(v4, none, number), Protocol::udp);
    ASSERT_TRUE(parsed) << number;
    EXPECT_EQ(state_name(parsed->connection.state), name);
  }
  // States the protocol does not have.
  EXPECT_FALSE(parse_socket_line(socket_line(v4, none, "00"), Protocol::tcp));
  // 0C is the last TCP state in the table above, so 0D is the first number past the range, as 00
  // is the one before it.
  EXPECT_FALSE(parse_socket_line(socket_line(v4, none, "0D"), Protocol::tcp));
  // The same 0A is listen in a TCP table; UDP has no such state, so the whole line is refused and
  // not given a TCP name.
  EXPECT_FALSE(parse_socket_line(socket_line(v4, none, "0A"), Protocol::udp));
}

// Apart from the heading and the empty line, each case spoils one thing in a line that would
// otherwise parse, so a failure points at one check. The line without an inode stops after nine
// fields, and 12x shows that a number must fill its whole field, not merely begin it.
TEST(SocketLines, HeadingsAndMalformedLinesAreNoSockets) {
  const std::string v4 = "0100007F:1F90", none = "00000000:0000";
  const struct {
    const char* what;
    std::string line;
    Protocol protocol;
  } cases[] = {
      {"the heading",
       "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
       "timeout inode",
       Protocol::tcp},
      {"an IPv4 address in the IPv6 table", socket_line(v4, none, "0A"), Protocol::tcp6},
      {"an address without its port", socket_line("0100007F", none, "0A"), Protocol::tcp},
      {"a port of five digits", socket_line("0100007F:01F90", none, "0A"), Protocol::tcp},
      {"a digit that is no hex", socket_line("0100007G:1F90", none, "0A"), Protocol::tcp},
      {"no inode", "   0: " + v4 + " " + none + " 0A 00000000:00000000 00:00000000 00000000 0 0",
       Protocol::tcp},
      {"an inode that is no number", socket_line(v4, none, "0A", "12x"), Protocol::tcp},
      {"an empty line", "", Protocol::udp},
  };
  // An empty result is the only sign of a bad line, so a reader can pass the heading through the
  // same parser and drop it like any other line that is no socket.
  for (const auto& c : cases) EXPECT_FALSE(parse_socket_line(c.line, c.protocol)) << c.what;
}

// The text of the link is weighed together with the file type and link count, either of which may
// be unknown. A recognised prefix wins over the type, as anon_inode:inotify stays anon though it
// is given as a regular file; for a path the type decides, so /tmp/fifo is a pipe.
TEST(Descriptors, TheTargetTellsTheKind) {
  const struct {
    std::string_view link;
    std::optional<mode_t> type;
    std::optional<nlink_t> links;
    std::string_view kind, text;
    bool deleted;
  } cases[] = {
      {"pipe:[123]", S_IFIFO, 1, "pipe", "pipe:[123]", false},
      {"socket:[456]", S_IFSOCK, 1, "socket", "socket:[456]", false},
      {"anon_inode:[eventfd]", std::nullopt, std::nullopt, "anon", "anon_inode:[eventfd]", false},
      {"anon_inode:inotify", S_IFREG, 1, "anon", "anon_inode:inotify", false},
      {"/tmp/log", S_IFREG, 1, "file", "/tmp/log", false},
      {"/tmp/log (deleted)", S_IFREG, 0, "file", "/tmp/log", true},
      // Named so, and still there.
      {"/tmp/log (deleted)", S_IFREG, 1, "file", "/tmp/log (deleted)", false},
      {"/tmp/gone (deleted)", std::nullopt, std::nullopt, "file", "/tmp/gone", true},
      {"/home/ada", S_IFDIR, 2, "directory", "/home/ada", false},
      {"/dev/null", S_IFCHR, 1, "device", "/dev/null", false},
      {"/dev/sda", S_IFBLK, 1, "device", "/dev/sda", false},
      {"/tmp/fifo", S_IFIFO, 1, "pipe", "/tmp/fifo", false},
      {"/run/bus", S_IFSOCK, 1, "socket", "/run/bus", false},
      {"net:[4026531840]", std::nullopt, std::nullopt, "other", "net:[4026531840]", false},
      {"", std::nullopt, std::nullopt, "other", "", false},
  };
  for (const auto& c : cases) {
    // The ending " (deleted)" is believed only when the link count is zero or unknown; it is then
    // cut from the text. With a count of 1 the file still has a name, so the ending belongs to
    // that name and stays: the same link gives /tmp/log in one case and /tmp/log (deleted) in the
    // other.
    const auto target = classify_target(c.link, c.type, c.links);
    EXPECT_EQ(kind_name(target.kind), c.kind) << c.link;
    EXPECT_EQ(target.text, c.text) << c.link;
    EXPECT_EQ(target.deleted, c.deleted) << c.link;
  }
}

// The flags are octal and their two lowest bits give the access mode: 0100002 ends in 2,
// read-write, and 02000001 in 1, write. The value 3 gives no mode, nor does 0109, as 9 is no octal
// digit. Mode and position stand apart, so bad flags do not lose the position.
TEST(Descriptors, FdinfoGivesTheModeAndThePosition) {
  const struct {
    std::string_view text;
    std::optional<std::string_view> mode;
    std::optional<std::uint64_t> position;
  } cases[] = {
      {"pos:\t42\nflags:\t0100002\nmnt_id:\t25\nino:\t1234\n", "read-write", 42},
      {"pos:\t0\nflags:\t02000001\n", "write", 0},
      {"pos:\t7\nflags:\t0100000\n", "read", 7},
      {"pos:\t18446744073709551615\nflags:\t00\n", "read", 18446744073709551615ull},
      {"pos:\t0\nflags:\t03\n", std::nullopt, 0},  // no access mode that open(2) gives
      {"pos:\t0\nflags:\t0109\n", std::nullopt, 0},
      {"flags:\t\n", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto info = parse_fdinfo(c.text);
    // An absent mode is carried over as an absent name, so it compares equal to the nullopt of the
    // table and mode_name is never given an empty value.
    EXPECT_EQ(info.mode ? std::optional(mode_name(*info.mode)) : std::nullopt, c.mode) << c.text;
    EXPECT_EQ(info.position, c.position) << c.text;
  }
}

// Two mappings of one program, the heap, two anonymous ones, a removed file (a memfd), a path
// with a blank, the stack and the vdso.
constexpr std::string_view kSmaps =
    R"(00400000-00452000 r-xp 00000000 08:02 173521      /usr/bin/dbus-daemon
Size:                328 kB
KernelPageSize:        4 kB
Rss:                 300 kB
Pss:                 100 kB
Shared_Clean:        280 kB
Shared_Dirty:          0 kB
Private_Clean:        20 kB
Private_Dirty:         0 kB
Swap:                  0 kB
SwapPss:               0 kB
VmFlags: rd ex mr mw me dw
00651000-00652000 rw-p 00051000 08:02 173521      /usr/bin/dbus-daemon
Size:                  4 kB
Rss:                   4 kB
Private_Dirty:         4 kB
Swap:                  8 kB
01b7e000-01b9f000 rw-p 00000000 00:00 0                                  [heap]
Size:                132 kB
Rss:                 100 kB
Private_Dirty:       100 kB
7f0000000000-7f0000021000 rw-p 00000000 00:00 0 
Size:                132 kB
Rss:                   8 kB
Private_Dirty:         8 kB
7f0000100000-7f0000200000 rw-s 00000000 00:05 99                         /memfd:wayland-shm (deleted)
Size:               1024 kB
Rss:                 512 kB
Shared_Dirty:        512 kB
7f0000300000-7f0000301000 r--p 00000000 08:02 55                         /home/ada/my notes.txt
Size:                  4 kB
Rss:                   4 kB
Shared_Clean:          4 kB
7f0000400000-7f0000500000 ---p 00000000 00:00 0
Size:               1024 kB
Rss:                   0 kB
7ffc00000000-7ffc00021000 rw-p 00000000 00:00 0                          [stack]
Size:                132 kB
Rss:                  12 kB
Private_Dirty:        12 kB
7ffc000fe000-7ffc00100000 r-xp 00000000 00:00 0                          [vdso]
Size:                  8 kB
Rss:                   4 kB
Shared_Clean:          4 kB
)";

// Mappings with the same path and kind become one entry, placed where the first of them stood, so
// the comparison by index also fixes the order. For the program the sizes add to 328 + 4 = 332 kB
// and the private bytes to 20 clean + 4 dirty = 24 kB; Pss enters none of the sums.
TEST(MemoryMaps, SmapsIsSummedPerPath) {
  const auto maps = linux_text::sum_smaps(kSmaps);
  const struct {
    std::string_view path, kind;
    std::uint64_t mappings, size, resident, private_bytes, shared, swap;
  } expected[] = {
      {"/usr/bin/dbus-daemon", "file", 2, 332 * KiB, 304 * KiB, 24 * KiB, 280 * KiB, 8 * KiB},
      {"[heap]", "heap", 1, 132 * KiB, 100 * KiB, 100 * KiB, 0, 0},
      {"", "anonymous", 2, 1156 * KiB, 8 * KiB, 8 * KiB, 0, 0},
      {"/memfd:wayland-shm", "deleted", 1, 1024 * KiB, 512 * KiB, 0, 512 * KiB, 0},
      {"/home/ada/my notes.txt", "file", 1, 4 * KiB, 4 * KiB, 0, 4 * KiB, 0},
      {"[stack]", "stack", 1, 132 * KiB, 12 * KiB, 12 * KiB, 0, 0},
      {"[vdso]", "other", 1, 8 * KiB, 4 * KiB, 0, 4 * KiB, 0},
  };
  // Must end the test on a mismatch, since the loop indexes the expected table by the length of
  // the result.
  ASSERT_EQ(maps.size(), std::size(expected));
  for (std::size_t i = 0; i < maps.size(); ++i) {
    const auto& m = maps[i];
    const auto& e = expected[i];
    EXPECT_EQ(m.path, e.path);
    EXPECT_EQ(kind_name(m.kind), e.kind) << e.path;
    EXPECT_EQ(m.mappings, e.mappings) << e.path;
    EXPECT_EQ(m.size, e.size) << e.path;
    EXPECT_EQ(m.resident, e.resident) << e.path;
    EXPECT_EQ(m.private_bytes, e.private_bytes) << e.path;
    EXPECT_EQ(m.shared, e.shared) << e.path;
    EXPECT_EQ(m.swap, e.swap) << e.path;
  }
}

TEST(MemoryMaps, OddNamesAndStrayLines) {
  const auto maps = linux_text::sum_smaps(
      "Rss: 99 kB\n"  // before any mapping: nobody's
      "1000-2000 rw-p 00000000 00:00 0 [stack:1234]\nRss: 4 kB\n"
      "3000-4000 rw-p 00000000 00:00 0 [stack]\nRss: 4 kB\n"
      "5000-6000 rw-p 00000000 00:00 0 [anon:arena]\nRss: 4 kB\n"
      "7000-8000 rw-s 00000000 00:0d 7 anon_inode:dmabuf\nRss: 4 kB\n"
      "9000-a000 r--p 00000000 08:02 9 /opt/a (deleted)\n"
      "b000-c000 r--p 00000000 08:02 9 /opt/a\n"
      "zz-yy rw-p 00000000 00:00 0 [heap]\n"  // no range: a line of the mapping above
      "d000-e000 rw-p\n"                      // cut short
      "Rss: 18446744073709551615 kB\n");
  // Five, because the two malformed headings open no entry: no [heap] appears, and the Rss line
  // that follows them still counts for the last good mapping, /opt/a.
  ASSERT_EQ(maps.size(), 5u);
  EXPECT_EQ(maps[0].path, "[stack]");  // both stacks, the thread's under the same name
  EXPECT_EQ(maps[0].mappings, 2u);
  // 4 + 4 kB; the 99 kB that came before the first mapping were added to nobody.
  EXPECT_EQ(maps[0].resident, 8 * KiB);
  EXPECT_EQ(kind_name(maps[1].kind), "other");
  EXPECT_EQ(maps[1].path, "[anon:arena]");
  EXPECT_EQ(kind_name(maps[2].kind), "other");
  EXPECT_EQ(maps[2].path, "anon_inode:dmabuf");
  // One path, removed and present: two files.
  EXPECT_EQ(kind_name(maps[3].kind), "deleted");
  EXPECT_EQ(maps[3].path, "/opt/a");
  EXPECT_EQ(kind_name(maps[4].kind), "file");
  // The kB value is already the largest 64-bit number, so multiplying by 1024 overflows; wrapped,
  // it would give 18446744073709550592 and pass for a real size.
  EXPECT_EQ(maps[4].resident, UINT64_MAX);  // saturated, not wrapped
}

// A folder laid out as a process's: descriptors that link where a real process's do (to files
// of the folder, and to texts that name no file), their fdinfo, the socket tables and smaps.
class ProcessFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's folders. An id can come round again, so whatever an earlier run left under the name
    // is removed first.
    root_ = fs::temp_directory_path() / ("hvholdings" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "fd");
    fs::create_directories(root_ / "fdinfo");
    fs::create_directories(root_ / "net");
    std::ofstream(root_ / "data.bin") << "0123456789";
    // The numbers are out of order on purpose of the check, and as text 10 and 12 would also sort
    // before 3: the reader has to order them as numbers. 5 and 10 share one socket inode.
    const std::pair<int, std::string> links[] = {
        {0, "/dev/null"},
        {3, (root_ / "data.bin").string()},
        {4, "pipe:[77]"},
        {5, "socket:[5001]"},
        {6, "socket:[5002]"},
        {7, "/gone.log (deleted)"},
        {10, "socket:[5001]"},
        {12, root_.string()},
        {9, "anon_inode:[eventfd]"},
    };
    for (const auto& [fd, target] : links) {
      // A symbolic link keeps its text whether or not the target exists, so pipe:[77] or /gone.log
      // (deleted) can stand here just as they read in a real fd folder.
      fs::create_symlink(target, root_ / "fd" / std::to_string(fd));
      std::ofstream(root_ / "fdinfo" / std::to_string(fd))
          << "pos:\t" << (fd == 3 ? 6 : 0) << "\nflags:\t" << (fd == 0 ? "0100002" : "02")
          << "\nmnt_id:\t25\n";
    }
    // Replaces what the loop wrote for descriptor 3 with a write-only mode, so that one entry
    // differs from the read-write of all the others.
    std::ofstream(root_ / "fdinfo" / "3", std::ios::trunc) << "pos:\t6\nflags:\t0100001\n";
    const std::string heading =
        "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
        "timeout inode\n";
    // Inode 999 belongs to none of the links above. It stands for another process's socket, as the
    // kernel's table lists those of the whole network namespace.
    std::ofstream(root_ / "net" / "tcp")
        << heading << socket_line("0100007F:1F90", "00000000:0000", "0A", "5001") << "\n"
        << socket_line("0100007F:0016", "00000000:0000", "0A", "999") << "\n";
    std::ofstream(root_ / "net" / "udp")
        << heading << socket_line("0100007F:0035", "00000000:0000", "07", "5002") << "\n";
    // No tcp6 nor udp6: a kernel without IPv6.
    std::ofstream(root_ / "smaps") << kSmaps;
    dir_ = ::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A fatal failure here makes the framework skip the test body, so no test runs its readers on
    // a bad descriptor; TearDown is still called.
    ASSERT_GE(dir_, 0);
  }
  void TearDown() override {
    ::close(dir_);
    fs::remove_all(root_);
  }

  fs::path root_;
  // Owned by the fixture, from SetUp to TearDown. It refers to the folder itself and not to a copy
  // of its contents, so files that a test rewrites or removes under root_ are seen changed through
  // it.
  int dir_ = -1;
};

TEST_F(ProcessFolder, EachDescriptorWithItsKindModeAndPosition) {
  const auto read = linux_holdings::read_files(dir_, 100);
  EXPECT_EQ(read.withheld, Withholding::none);
  // A total of zero says that the list was not cut; the true count is given only when the limit
  // leaves some out, as in the next test.
  EXPECT_EQ(read.total, 0u);
  const struct {
    int fd;
    std::string_view kind;
    std::string target;
    bool deleted;
    std::optional<std::string_view> mode;
  } expected[] = {
      {0, "device", "/dev/null", false, "read-write"},
      {3, "file", (root_ / "data.bin").string(), false, "write"},
      {4, "pipe", "pipe:[77]", false, "read-write"},
      {5, "socket", "socket:[5001]", false, "read-write"},
      {6, "socket", "socket:[5002]", false, "read-write"},
      {7, "file", "/gone.log", true, "read-write"},
      {9, "anon", "anon_inode:[eventfd]", false, "read-write"},
      {10, "socket", "socket:[5001]", false, "read-write"},
      {12, "directory", root_.string(), false, "read-write"},
  };
  ASSERT_EQ(read.entries.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const OpenFile& f = read.entries[i];
    EXPECT_EQ(f.fd, expected[i].fd);
    EXPECT_EQ(kind_name(f.kind), expected[i].kind) << f.fd;
    EXPECT_EQ(f.target, expected[i].target) << f.fd;
    EXPECT_EQ(f.deleted, expected[i].deleted) << f.fd;
    EXPECT_EQ(f.mode ? std::optional(mode_name(*f.mode)) : std::nullopt, expected[i].mode) << f.fd;
  }
  // Entry 1 is descriptor 3, the second in number order.
  EXPECT_EQ(read.entries[1].position, 6u);
}

TEST_F(ProcessFolder, OnlyTheFirstDescriptorsAreReadAndAllCounted) {
  const auto read = linux_holdings::read_files(dir_, 3);
  ASSERT_EQ(read.entries.size(), 3u);
  // Descriptors 0, 3 and 4 are the three lowest of the nine, so the numbers must all be collected
  // and sorted before the limit is applied; cutting in folder order could keep any three.
  EXPECT_EQ(read.entries.back().fd, 4);
  EXPECT_EQ(read.total, 9u);
}

TEST_F(ProcessFolder, TheSocketsOfItsDescriptorsAndNoOthers) {
  if (!little_endian()) GTEST_SKIP() << "the lines are a little-endian machine's";
  const auto read = linux_holdings::read_connections(dir_);
  EXPECT_EQ(read.withheld, Withholding::none);
  // The tables hold three sockets and the third, inode 999, is left out. The absent tcp6 and udp6
  // count as empty tables and not as a refusal.
  ASSERT_EQ(read.entries.size(), 2u);
  EXPECT_EQ(read.entries[0].protocol, Protocol::tcp);
  EXPECT_EQ(read.entries[0].local_port, 8080);
  EXPECT_EQ(read.entries[0].fd, 5);  // held by 5 and 10: the lowest
  EXPECT_EQ(read.entries[1].protocol, Protocol::udp);
  EXPECT_EQ(read.entries[1].local_address, "127.0.0.1");
  EXPECT_EQ(read.entries[1].fd, 6);
}

TEST_F(ProcessFolder, SmapsReadInPiecesSumsAsReadWhole) {
  // Long enough that lines fall across the reader's pieces.
  std::string text;
  // kSmaps begins with a mapping's heading and ends with a line end, so the copies join without a
  // broken line and add up to several megabytes.
  for (int i = 0; i < 3000; ++i) text += kSmaps;
  std::ofstream(root_ / "smaps", std::ios::trunc) << text;
  const auto read = linux_holdings::read_memory_maps(dir_);
  // The same text summed in one piece is the reference. Entries are compared by index, so the
  // reader keeps the order of first appearance; the sorting by resident size seen in
  // list_memory_maps is not done here.
  const auto whole = linux_text::sum_smaps(text);
  ASSERT_EQ(read.entries.size(), whole.size());
  for (std::size_t i = 0; i < whole.size(); ++i) {
    EXPECT_EQ(read.entries[i].path, whole[i].path);
    // Entries 0 and 2, the program and the unnamed mappings, occur twice in each copy and so reach
    // 6000; the others reach 3000. A heading lost or split between two pieces would change these
    // counts.
    EXPECT_EQ(read.entries[i].mappings, 3000 * (i == 0 || i == 2 ? 2u : 1u));
    EXPECT_EQ(read.entries[i].resident, whole[i].resident);
  }
}

TEST_F(ProcessFolder, AFolderWithoutItsFilesIsAnEmptyListNotARefusal) {
  // A process that ended between the open and the reading: the caller sees its end.
  fs::remove_all(root_ / "fd");
  fs::remove(root_ / "smaps");
  EXPECT_EQ(linux_holdings::read_files(dir_, 100).withheld, Withholding::none);
  EXPECT_TRUE(linux_holdings::read_connections(dir_).entries.empty());
  EXPECT_EQ(linux_holdings::read_memory_maps(dir_).withheld, Withholding::none);
}

// Real children. What a child holds, with the ports its sockets were given.
struct Holder {
  // Stays -1 when the child could not be started or did not report; callers check for that before
  // they use the rest.
  pid_t pid = -1;
  std::uint16_t tcp_port = 0, udp_port = 0;
  // These numbers mean something only in the child's descriptor table. The test compares them with
  // what is listed and does not read or write through them.
  int pipe_read = -1, pipe_write = -1;  // the ends of its pipe
  std::string deleted_path;
};

// Runs in the forked child, so a failure leaves by _exit, which neither returns into the test
// framework nor flushes buffers copied from the parent. Only the port is returned: the socket
// stays open on purpose, held by the child until it is killed.
std::uint16_t bound_socket(int type) {
  const int s = ::socket(AF_INET, type, 0);
  // The port is left at zero, which lets the kernel pick a free one; getsockname then writes the
  // chosen port back into the same structure.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      (type == SOCK_STREAM && ::listen(s, 4) != 0) ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    ::_exit(4);
  return ntohs(address.sin_port);
}

// A child that holds a removed file (open and mapped), a pipe, a listening TCP socket and a UDP
// one, all on loopback; then waits to be ended.
Holder start_holder() {
  Holder h;
  // Worked out before the fork, so that parent and child agree on the path and the id in it is the
  // parent's.
  h.deleted_path =
      (fs::temp_directory_path() / ("hvdeleted" + std::to_string(::getpid()))).string();
  // Carries the child's numbers and also makes the parent wait: its read returns only when the
  // child has set everything up or has died.
  int report[2];
  if (::pipe(report) != 0) return h;
  h.pid = ::fork();
  if (h.pid == 0) {
    ::close(report[0]);
    const int file = ::open(h.deleted_path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    // The file must be given its length before the mapping is written to, as touching a page
    // beyond the end of a file raises SIGBUS.
    if (file < 0 || ::ftruncate(file, 64 * 1024) != 0) ::_exit(4);
    auto* mapped =
        static_cast<char*>(::mmap(nullptr, 64 * 1024, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0));
    if (mapped == MAP_FAILED) ::_exit(4);
    // Writing to every byte brings all the pages into memory. Without it the mapping would have
    // its size but next to nothing resident, and the test expects the full 64 KiB.
    std::memset(mapped, 1, 64 * 1024);
    ::unlink(h.deleted_path.c_str());
    int held_pipe[2];
    if (::pipe(held_pipe) != 0) ::_exit(4);
    // Values in braces are evaluated from left to right, so the TCP socket is made first; the
    // parent takes the four numbers apart in this same order.
    const int held[4] = {bound_socket(SOCK_STREAM), bound_socket(SOCK_DGRAM), held_pipe[0],
                         held_pipe[1]};
    // Comes last in the setup: once the parent has these bytes, the removed file, the mapping, the
    // pipe and both sockets are all in place.
    if (::write(report[1], held, sizeof held) != sizeof held) ::_exit(4);
    for (;;) ::pause();
  }
  ::close(report[1]);
  int held[4] = {};
  // A child that failed closes its end by exiting, and the read then returns 0 instead of 16
  // bytes. This works because the parent has closed its own copy of the writing end; with that
  // still open it would wait for ever.
  if (::read(report[0], held, sizeof held) != sizeof held) h.pid = -1;
  ::close(report[0]);
  h.tcp_port = static_cast<std::uint16_t>(held[0]);
  h.udp_port = static_cast<std::uint16_t>(held[1]);
  h.pipe_read = held[2];
  h.pipe_write = held[3];
  return h;
}

// The start time tells a process from a later one that was given the same id, so the lists are
// asked for by both. It is 0 when the stat file is gone or cannot be parsed.
std::uint64_t start_time_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text(std::istreambuf_iterator<char>(in), {});
  const auto stat = sysinfo::proc::parse_process_stat(text);
  return stat ? stat->start_time : 0;
}

// Waiting reaps the child, so its folder is gone from /proc on return; a child killed but not
// reaped would remain there as a zombie. It works only for direct children of the caller.
void stop(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

TEST(LinuxHoldings, AChildShowsItsRemovedFileItsPipeAndItsSockets) {
  const Holder h = start_holder();
  ASSERT_GT(h.pid, 0);
  const auto processes = make_processes();
  const auto pid = static_cast<std::uint32_t>(h.pid);
  const std::uint64_t start = start_time_of(h.pid);

  const auto files = list_files(*processes, pid, start);
  EXPECT_FALSE(files.ended);
  EXPECT_EQ(files.withheld, "");
  const auto has_file = [&](auto match) {
    return std::any_of(files.entries.begin(), files.entries.end(), match);
  };
  EXPECT_TRUE(has_file([&](const OpenFile& f) {
    return f.kind == FileKind::file && f.deleted && f.target == h.deleted_path &&
           f.mode == FileMode::read_write;
  })) << "the removed file";
  for (const auto& [fd, mode] :
       {std::pair{h.pipe_read, FileMode::read}, std::pair{h.pipe_write, FileMode::write}}) {
    // A pipe has no offset, so the position must be absent here and not the 0 that the kernel
    // writes in fdinfo.
    EXPECT_TRUE(has_file([&](const OpenFile& f) {
      return f.fd == fd && f.kind == FileKind::pipe && f.target.starts_with("pipe:[") &&
             f.mode == mode && !f.position;
    })) << "the pipe's end "
        << fd;
  }
  // At least two and not exactly two, since the child also inherits the descriptors the test
  // process had open, and sockets may be among them.
  EXPECT_GE(std::count_if(files.entries.begin(), files.entries.end(),
                          [](const OpenFile& f) { return f.kind == FileKind::socket; }),
            2);
  EXPECT_TRUE(std::is_sorted(files.entries.begin(), files.entries.end(),
                             [](const OpenFile& a, const OpenFile& b) { return a.fd < b.fd; }));

  const auto connections = list_connections(*processes, pid, start);
  ASSERT_EQ(connections.entries.size(), 2u) << connections.withheld;
  const Connection& tcp = connections.entries[0];  // both listen: TCP first
  EXPECT_EQ(tcp.protocol, Protocol::tcp);
  EXPECT_EQ(tcp.state, SocketState::listen);
  EXPECT_EQ(tcp.local_address, "127.0.0.1");
  EXPECT_EQ(tcp.local_port, h.tcp_port);
  // The child reports ports and not the sockets' descriptors, so only the presence of a number can
  // be checked.
  EXPECT_TRUE(tcp.fd);
  const Connection& udp = connections.entries[1];
  EXPECT_EQ(udp.protocol, Protocol::udp);
  EXPECT_EQ(udp.state, SocketState::unconnected);
  EXPECT_EQ(udp.local_port, h.udp_port);

  const auto maps = list_memory_maps(*processes, pid, start);
  const auto mapped = std::find_if(
      maps.entries.begin(), maps.entries.end(),
      [&](const MemoryMap& m) { return m.kind == MapKind::deleted && m.path == h.deleted_path; });
  ASSERT_NE(mapped, maps.entries.end());
  EXPECT_EQ(mapped->resident, 64 * KiB);
  // Only the sum is fixed: smaps counts a page as shared or private by how many mappings it has at
  // the moment, not by the MAP_SHARED flag.
  EXPECT_EQ(mapped->shared + mapped->private_bytes, 64 * KiB);
  EXPECT_TRUE(std::is_sorted(
      maps.entries.begin(), maps.entries.end(),
      [](const MemoryMap& a, const MemoryMap& b) { return a.resident > b.resident; }));

  // Asked by another start time, or once it has ended: the process the user saw is gone.
  EXPECT_TRUE(list_files(*processes, pid, start + 1).ended);
  stop(h.pid);
  EXPECT_TRUE(list_files(*processes, pid, start).ended);
  EXPECT_TRUE(list_connections(*processes, pid, start).ended);
  EXPECT_TRUE(list_memory_maps(*processes, pid, start).ended);
}

// What a child reports of the lists, one line each: ended, withheld and the number of entries.
std::string summary(const auto& listing) {
  // A list that was read has an empty withheld text, so its line begins with a blank: nine entries
  // give " 9", a refusal gives its sentence and then " 0".
  return (listing.ended ? "ended" : listing.withheld) + " " +
         std::to_string(listing.entries.size());
}

// As a user without rights: another user's process (here root's, this test) is withheld whatever
// the system would allow; its own process that is not dumpable is refused by the kernel, which is
// said as such and not as an end; its own plain one is read.
TEST(LinuxHoldings, AnotherUsersProcessAndOneThatIsNotDumpableAreWithheld) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  const pid_t root_child = ::fork();
  if (root_child == 0) {
    for (;;) ::pause();
  }
  int report[2];
  // Made after root_child was forked, so that child has no copy of the writing end and cannot keep
  // the pipe open.
  ASSERT_EQ(::pipe(report), 0);
  const pid_t runner = ::fork();
  if (runner == 0) {
    ::close(report[0]);
    // The group goes first, as the right to change it is lost with the root user. Real, effective
    // and saved ids are all set, so nothing of root is left to return to.
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(3);
    // Forked after the change of user, so this child and the next belong to the same user as the
    // runner that asks about them.
    const pid_t hidden = ::fork();
    if (hidden == 0) {
      ::prctl(PR_SET_DUMPABLE, 0);
      for (;;) ::pause();
    }
    const pid_t plain = ::fork();
    if (plain == 0) {
      // A change of user made it not dumpable, as the system does for safety; it asks again.
      ::prctl(PR_SET_DUMPABLE, 1);
      for (;;) ::pause();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // its prctl is done
    const auto processes = make_processes();
    std::string lines;
    // The order fixes the nine lines that the parent reads: three lists for root's process, three
    // for the one that is not dumpable, three for the plain one.
    for (const pid_t pid : {root_child, hidden, plain}) {
      const auto p = static_cast<std::uint32_t>(pid);
      const std::uint64_t start = start_time_of(pid);
      lines += summary(list_files(*processes, p, start)) + "\n";
      lines += summary(list_connections(*processes, p, start)) + "\n";
      lines += summary(list_memory_maps(*processes, p, start)) + "\n";
    }
    ::kill(hidden, SIGKILL);
    ::kill(plain, SIGKILL);
    ::write(report[1], lines.data(), lines.size());
    ::_exit(0);
  }
  ::close(report[1]);
  std::string lines;
  char buf[1024];
  // Reads until every copy of the writing end is closed. The two children of the runner inherited
  // one each, so it has to kill them before it exits, or this loop would not end.
  for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) lines.append(buf, n);
  ::close(report[0]);
  int status = 0;
  ::waitpid(runner, &status, 0);
  // Done before the first assertion that can leave the test, so that a failure does not leave the
  // child waiting behind it.
  stop(root_child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::vector<std::string> got;
  // next_line takes a line off the front of the view, which is what brings the loop to its end.
  for (std::string_view rest = lines; !rest.empty();)
    got.emplace_back(sysinfo::proc::next_line(rest));
  ASSERT_EQ(got.size(), 9u) << lines;
  const std::string refused = ", though it is yours (it is not dumpable). 0";
  const std::string expected[] = {
      "halvix cannot see the files of another user's process. 0",
      "halvix cannot see the connections of another user's process. 0",
      "halvix cannot see the memory maps of another user's process. 0",
      "The process does not let halvix see its files" + refused,
      "The process does not let halvix see its connections" + refused,
      "The process does not let halvix see its memory maps" + refused,
  };
  for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(got[i], expected[i]);
  // Its own plain process: whole lists, with its descriptors and its mappings.
  EXPECT_TRUE(got[6].starts_with(" ") && got[6] != " 0") << got[6];
  // Read but empty: the blank at the front says nothing was withheld, and the process has no TCP
  // or UDP socket to show.
  EXPECT_EQ(got[7], " 0");
  EXPECT_TRUE(got[8].starts_with(" ") && got[8] != " 0") << got[8];
}

// /proc mounted with hidepid, in a mount namespace of the test's own: to a user without rights
// another user's process runs but its folder is refused (noaccess) or shown as none
// (invisible). Its lists say the system hides it, and an action says so too, not that it ended.
TEST(LinuxHoldings, ProcessesThatHidepidHidesAreSaidHiddenNotEnded) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting /proc needs root";
  const pid_t root_child = ::fork();
  if (root_child == 0) {
    for (;;) ::pause();
  }
  // Read while still root and with the ordinary /proc: under hidepid the runner could not read
  // this stat file, and the lists need the true start time.
  const std::uint64_t start = start_time_of(root_child);
  for (const char* option : {"hidepid=1", "hidepid=2"}) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t runner = ::fork();
    if (runner == 0) {
      ::close(report[0]);
      // The mounts are made private before the new /proc is mounted, since a shared mount would
      // pass it on to the namespace outside. All of this needs root and therefore comes before the
      // change of user.
      if (::unshare(CLONE_NEWNS) != 0 ||
          ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, option) != 0)
        ::_exit(kCannotMount);
      if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
        ::_exit(3);
      const auto processes = make_processes();
      const auto pid = static_cast<std::uint32_t>(root_child);
      // The three lists and then a forced end, each on its own line. The action must be refused
      // with the message for a hidden process, though a look at /proc alone would suggest that it
      // has ended.
      std::string lines = summary(list_files(*processes, pid, start)) + "\n" +
                          summary(list_connections(*processes, pid, start)) + "\n" +
                          summary(list_memory_maps(*processes, pid, start)) + "\n" +
                          end_process(*processes, {pid, start, Mode::force}).refusal + "\n";
      ::write(report[1], lines.data(), lines.size());
      ::_exit(0);
    }
    ::close(report[1]);
    std::string lines;
    char buf[1024];
    for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) lines.append(buf, n);
    ::close(report[0]);
    int status = 0;
    ::waitpid(runner, &status, 0);
    // Only this status means that the system does not allow the setup; any other failure of the
    // runner reaches the assertion below. The child is stopped first because the skip returns from
    // the test at once.
    if (WIFEXITED(status) && WEXITSTATUS(status) == kCannotMount) {
      stop(root_child);
      GTEST_SKIP() << "no /proc of its own could be mounted here";
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(lines,
              "The system hides this process's files (hidepid). 0\n"
              "The system hides this process's connections (hidepid). 0\n"
              "The system hides this process's memory maps (hidepid). 0\n" +
                  std::string(message::kHidden) + "\n")
        << option;
  }
  // With WNOHANG, 0 means that the child exists and has not ended. Had the forced end gone through
  // in either round, its process id would come back instead.
  EXPECT_EQ(::waitpid(root_child, nullptr, WNOHANG), 0) << "a hidden process was ended";
  stop(root_child);
}

}  // namespace
}  // namespace halvix::process_end
