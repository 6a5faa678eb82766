// What a process holds: its open files, its network connections and its memory maps, for the
// details panel's three lists. Each is read when the user asks for it, never per sample, through
// the same hold on the process the user saw as every other request (see process_end.hpp). The
// decisions are made here, once: whose process may be looked into, the order, the bound on a
// list's length and the sentence that says what is missing; each system's Held only reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace halvix::process_end {

class Processes;

enum class FileKind { file, directory, pipe, socket, device, anon, other };
enum class FileMode { read, write, read_write };

struct OpenFile {
  int fd = 0;
  FileKind kind = FileKind::other;
  // What the descriptor names: a path, "pipe:[123]", "socket:[456]", "anon_inode:[eventfd]".
  std::string target;
  bool deleted = false;  // a file removed since it was opened; `target` without the mark
  std::optional<FileMode> mode;
  std::optional<std::uint64_t> position;  // only where a position means something
};

enum class Protocol { tcp, tcp6, udp, udp6 };
// TCP's states, and the two a UDP socket has.
enum class SocketState {
  established,
  syn_sent,
  syn_received,
  fin_wait1,
  fin_wait2,
  time_wait,
  close,
  close_wait,
  last_ack,
  listen,
  closing,
  new_syn_received,
  unconnected,
  connected,
};

struct Connection {
  Protocol protocol = Protocol::tcp;
  std::string local_address;  // its usual text, as address_text writes it
  std::uint16_t local_port = 0;
  std::string remote_address;
  std::uint16_t remote_port = 0;
  SocketState state = SocketState::close;
  std::optional<int> fd;  // the lowest descriptor holding it, where the system tells
};

enum class MapKind { file, deleted, heap, stack, anonymous, other };

// The mappings of one file (or of all anonymous memory), summed; bytes.
struct MemoryMap {
  std::string path;  // "" for anonymous memory, "[heap]", "[vdso]", a file's path
  MapKind kind = MapKind::other;
  std::uint64_t mappings = 0;
  std::uint64_t size = 0;
  std::uint64_t resident = 0;
  std::uint64_t private_bytes = 0;  // resident pages only this process maps
  std::uint64_t shared = 0;
  std::uint64_t swap = 0;
};

// Why a system's reading came back empty or short.
enum class Withholding {
  none,
  other_user,  // another user's process, which the system or halvix keeps out of view
  hidden,      // the system hides the process from halvix (/proc mounted with hidepid)
  refused,     // the user's own process refuses inspection (Linux: it is not dumpable)
  not_here,    // this system has no such list
};

// What one system read of a list.
template <typename T>
struct Holding {
  std::vector<T> entries;
  Withholding withheld = Withholding::none;
  std::size_t unreadable = 0;  // entries that were there but could not be read
  // How many there were when the reader read only the first ones; 0 when it read them all.
  std::size_t total = 0;
};

// The longest list an answer carries: a browser holds thousands of descriptors and maps, which
// the page would draw and the bridge carry for nothing.
inline constexpr std::size_t kHoldingsShown = 2000;

// A list as the page gets it.
template <typename T>
struct Listing {
  bool ended = false;  // the process the user saw is gone
  std::vector<T> entries;
  std::string withheld;  // empty when the list is whole; otherwise what is missing, in words
  std::string refusal;   // set when the request cannot be answered at all (not a process)
};

// The holdings of `pid` while it still has `start_time`, only of a process of the user's own.
Listing<OpenFile> list_files(Processes& processes, std::uint32_t pid, std::uint64_t start_time);
Listing<Connection> list_connections(Processes& processes, std::uint32_t pid,
                                     std::uint64_t start_time);
Listing<MemoryMap> list_memory_maps(Processes& processes, std::uint32_t pid,
                                    std::uint64_t start_time);

// The names the page reads.
std::string_view kind_name(FileKind kind);
std::string_view mode_name(FileMode mode);
std::string_view protocol_name(Protocol protocol);
std::string_view state_name(SocketState state);
std::string_view kind_name(MapKind kind);

// "2,000": the counts in the sentences.
std::string grouped(std::size_t count);

}  // namespace halvix::process_end
