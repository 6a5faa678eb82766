/*
 * Turns texts of /proc into typed records, doing no file access of its own. Lines are cut by a
 * field reader that consumes the view it is given, so fields have to be taken in the order the
 * kernel prints them. A socket line that does not parse yields none, and the reader skips it.
 * Summing smaps is the one part that keeps state: a mapping's first line selects an entry, and the
 * key lines after it add to that entry until the next mapping or finish(). Classifying a link or a
 * mapping gives views into the caller's text, to be copied before that buffer is reused.
 */
#include "process_end/linux/holdings_text.hpp"

#include <sys/stat.h>

#include <array>
#include <cstring>

#include "process_end/address_text.hpp"
#include "sysinfo/counter_totals.hpp"
#include "sysinfo/linux/proc_text.hpp"

namespace halvix::process_end::linux_text {
namespace {

constexpr std::string_view kDeleted = " (deleted)";

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The next field of blank-separated text; `s` moves past it.
std::string_view next_field(std::string_view& s) {
  std::size_t i = 0;
  while (i < s.size() && is_blank(s[i])) ++i;
  std::size_t end = i;
  while (end < s.size() && !is_blank(s[end])) ++end;
  const std::string_view field = s.substr(i, end - i);
  // At the end of the text the field is empty and `s` becomes empty, so callers test for an empty
  // field to notice a line that is too short.
  s.remove_prefix(end);
  return field;
}

// Both cases are needed: the socket tables print upper-case digits, smaps addresses lower-case
// ones.
std::optional<unsigned> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  return std::nullopt;
}

// Exactly `digits` hex digits.
std::optional<std::uint32_t> hex_word(std::string_view text, std::size_t digits) {
  // The exact length also bounds the shifts below: callers ask for at most 8 digits, which just
  // fill 32 bits.
  if (text.size() != digits) return std::nullopt;
  std::uint32_t value = 0;
  for (const char c : text) {
    const auto digit = hex_digit(c);
    if (!digit) return std::nullopt;
    value = value << 4 | *digit;
  }
  return value;
}

// "0100007F:0277": the kernel prints each 32-bit word of the address as this machine stores it,
// and the port as a number.
struct Endpoint {
  std::string address;
  std::uint16_t port = 0;
};
std::optional<Endpoint> parse_endpoint(std::string_view field, bool v6) {
  const std::size_t colon = field.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto port = hex_word(field.substr(colon + 1), 4);
  const std::string_view hex = field.substr(0, colon);
  if (!port) return std::nullopt;
  std::array<std::uint8_t, 16> bytes{};
  const std::size_t words = v6 ? 4 : 1;
  // One word of 8 digits for IPv4, four (32 digits) for IPv6. Checked before the loop, so that
  // each substr below lies inside the text.
  if (hex.size() != words * 8) return std::nullopt;
  for (std::size_t i = 0; i < words; ++i) {
    const auto word = hex_word(hex.substr(i * 8, 8), 8);
    if (!word) return std::nullopt;
    // Copying the word's memory undoes the kernel's printing on either byte order. On a
    // little-endian machine "0100007F" is 0x0100007F, stored as 7F 00 00 01, which is 127.0.0.1.
    // The port needs no such step: "0277" is simply 631.
    std::memcpy(bytes.data() + i * 4, &*word, 4);
  }
  Endpoint out;
  out.port = static_cast<std::uint16_t>(*port);
  if (v6) {
    out.address = address_text(bytes);
  } else {
    out.address = address_text(std::array<std::uint8_t, 4>{bytes[0], bytes[1], bytes[2], bytes[3]});
  }
  return out;
}

// The kernel's numbers of TCP's states (include/net/tcp_states.h), from 1.
constexpr SocketState kTcpStates[] = {
    SocketState::established, SocketState::syn_sent,   SocketState::syn_received,
    SocketState::fin_wait1,   SocketState::fin_wait2,  SocketState::time_wait,
    SocketState::close,       SocketState::close_wait, SocketState::last_ack,
    SocketState::listen,      SocketState::closing,    SocketState::new_syn_received,
};
constexpr std::uint32_t kEstablished = 1, kClose = 7;

std::optional<SocketState> state_of(std::uint32_t number, Protocol protocol) {
  if (protocol == Protocol::udp || protocol == Protocol::udp6) {
    // A UDP socket is "established" once connect() gave it a peer, "close" otherwise.
    if (number == kEstablished) return SocketState::connected;
    if (number == kClose) return SocketState::unconnected;
    return std::nullopt;
  }
  // Zero has to be refused too, as the index is number - 1. State "0A" is 10 and picks entry 9,
  // listen.
  if (number < 1 || number > std::size(kTcpStates)) return std::nullopt;
  return kTcpStates[number - 1];
}

// "Size:   132 kB" in bytes.
std::uint64_t kilobytes(std::string_view value) {
  // "132 kB" gives 132 * 1024 = 135168.
  return sysinfo::saturating_mul(sysinfo::proc::next_number(value), 1024);
}

// "7f0a1c000000-7f0a1c021000 rw-p 00000000 00:00 0     [heap]": whether this is a mapping's
// first line, and its path (empty for anonymous memory).
std::optional<std::string_view> mapping_path(std::string_view line) {
  std::string_view rest = line;
  const std::string_view range = next_field(rest);
  const std::size_t dash = range.find('-');
  // This is what tells a mapping from a key line: "Rss:" has no dash and is refused here. Both
  // sides of the dash must hold something, and the loop below admits nothing but hex digits around
  // it.
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == range.size()) return std::nullopt;
  for (std::size_t i = 0; i < range.size(); ++i)
    if (i != dash && !hex_digit(range[i])) return std::nullopt;
  for (int i = 0; i < 4; ++i)  // permissions, offset, device, inode
    if (next_field(rest).empty()) return std::nullopt;
  while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
  return rest;  // a path may hold blanks of its own
}

struct Named {
  MapKind kind;
  std::string_view path;
};
Named name_mapping(std::string_view path) {
  if (path.empty()) return {MapKind::anonymous, path};
  if (path == "[heap]") return {MapKind::heap, path};
  // Older kernels name each thread's stack "[stack:TID]".
  if (path == "[stack]" || path.starts_with("[stack:")) return {MapKind::stack, "[stack]"};
  // front() relies on the empty path having been handled above. Bracketed names such as "[vdso]"
  // end up here.
  if (path.front() != '/') return {MapKind::other, path};
  if (path.ends_with(kDeleted))
    return {MapKind::deleted, path.substr(0, path.size() - kDeleted.size())};
  return {MapKind::file, path};
}

}  // namespace

// The link's own text decides first; the stat refines the kind just for links that are absolute
// paths. Without a link count, the " (deleted)" ending alone is taken as the mark.
Target classify_target(std::string_view link, std::optional<mode_t> type,
                       std::optional<nlink_t> links) {
  if (link.starts_with("pipe:[")) return {FileKind::pipe, false, link};
  if (link.starts_with("socket:[")) return {FileKind::socket, false, link};
  if (link.starts_with("anon_inode:")) return {FileKind::anon, false, link};
  if (!link.starts_with('/')) return {FileKind::other, false, link};
  Target out{FileKind::file, false, link};
  // A name may end so itself; a file that still has a name is not deleted.
  if (link.ends_with(kDeleted) && (!links || *links == 0)) {
    out.deleted = true;
    out.text.remove_suffix(kDeleted.size());
  }
  // Without a stat, a path stays a plain file, even if it is really a device or a folder.
  if (!type) return out;
  if (S_ISDIR(*type)) {
    out.kind = FileKind::directory;
  } else if (S_ISCHR(*type) || S_ISBLK(*type)) {
    out.kind = FileKind::device;
  } else if (S_ISFIFO(*type)) {
    out.kind = FileKind::pipe;
  } else if (S_ISSOCK(*type)) {
    out.kind = FileKind::socket;
  } else if (!S_ISREG(*type)) {
    out.kind = FileKind::other;
  }
  return out;
}

FdInfo parse_fdinfo(std::string_view text) {
  FdInfo out;
  if (const auto pos = sysinfo::proc::keyed_value(text, "pos"))
    out.position = sysinfo::proc::leading_number(*pos);
  if (const auto flags = sysinfo::proc::keyed_value(text, "flags")) {
    // Octal, as open(2)'s flags are written.
    std::uint64_t value = 0;
    // An empty value counts as no digits, so the mode stays unset instead of reading as 0, which
    // would mean read.
    bool digits = !flags->empty();
    for (const char c : *flags) {
      if (c < '0' || c > '7') {
        digits = false;
        break;
      }
      // The mask keeps a long run of digits within 32 bits and leaves the low two bits, the access
      // mode, intact. "0100002" ends with access 2, read_write.
      value = (value << 3 | static_cast<unsigned>(c - '0')) & 0xffffffffu;
    }
    constexpr std::uint64_t kAccess = 03, kRead = 00, kWrite = 01, kReadWrite = 02;
    if (digits) {
      switch (value & kAccess) {
        case kRead:
          out.mode = FileMode::read;
          break;
        case kWrite:
          out.mode = FileMode::write;
          break;
        case kReadWrite:
          out.mode = FileMode::read_write;
          break;
        default:
          break;
      }
    }
  }
  return out;
}

std::optional<SocketLine> parse_socket_line(std::string_view line, Protocol protocol) {
  const bool v6 = protocol == Protocol::tcp6 || protocol == Protocol::udp6;
  std::string_view rest = line;
  const std::string_view slot = next_field(rest);
  // A real slot is a number and a colon, "0:" at the shortest.
  if (slot.size() < 2 || slot.back() != ':') return std::nullopt;  // the heading's "sl"
  auto local = parse_endpoint(next_field(rest), v6);
  auto remote = parse_endpoint(next_field(rest), v6);
  const auto state_number = hex_word(next_field(rest), 2);
  // Checked after all three fields are taken, since each next_field call moves `rest` and the
  // skipping below counts from the state.
  if (!local || !remote || !state_number) return std::nullopt;
  const auto state = state_of(*state_number, protocol);
  if (!state) return std::nullopt;
  // Five fields, not seven: the two queues are joined by a colon into one, and so are the timer
  // and its expiry.
  for (int i = 0; i < 5; ++i)  // queues, timer, retransmits, uid, timeout
    if (next_field(rest).empty()) return std::nullopt;
  const std::string_view inode = next_field(rest);
  if (inode.empty() || inode.find_first_not_of("0123456789") != std::string_view::npos)
    return std::nullopt;
  std::string_view digits = inode;
  SocketLine out;
  out.inode = sysinfo::proc::next_number(digits);
  out.connection.protocol = protocol;
  out.connection.local_address = std::move(local->address);
  out.connection.local_port = local->port;
  out.connection.remote_address = std::move(remote->address);
  out.connection.remote_port = remote->port;
  out.connection.state = *state;
  return out;
}

void SmapsSum::line(std::string_view line) {
  if (const auto path = mapping_path(line)) {
    const Named named = name_mapping(*path);
    // The kind leads the key so that a deleted file and a live one at the same path are summed
    // apart. Anonymous mappings have no path, so they all share one entry.
    std::string key(1, static_cast<char>('0' + static_cast<int>(named.kind)));
    key += named.path;
    // try_emplace stores the size before the push below, which is the new entry's index. An index
    // stays valid when maps_ grows, where a pointer would not.
    const auto [found, added] = index_.try_emplace(std::move(key), maps_.size());
    if (added) maps_.push_back({std::string(named.path), named.kind});
    current_ = found->second;
    ++maps_[current_].mappings;
    return;
  }
  if (current_ == kNone) return;  // lines before the first mapping belong to none
  const std::size_t colon = line.find(':');
  if (colon == std::string_view::npos) return;
  const std::string_view key = line.substr(0, colon);
  const std::string_view value = line.substr(colon + 1);
  MemoryMap& map = maps_[current_];
  // Adds rather than assigns, because a path may have many mappings and some figures have two
  // keys: Private_Clean of 8 kB and Private_Dirty of 4 kB make 12288 private bytes.
  auto add = [&](std::uint64_t& to) { to = sysinfo::saturating_add(to, kilobytes(value)); };
  if (key == "Size") {
    add(map.size);
  } else if (key == "Rss") {
    add(map.resident);
  } else if (key == "Private_Clean" || key == "Private_Dirty") {
    add(map.private_bytes);
  } else if (key == "Shared_Clean" || key == "Shared_Dirty") {
    add(map.shared);
  } else if (key == "Swap") {
    // Keys are compared whole, so "SwapPss" does not count a second time here.
    add(map.swap);
  }
}

std::vector<MemoryMap> SmapsSum::finish() {
  // The indexes would point into the vector that is handed out. With both reset, further key lines
  // are ignored until a new mapping starts a fresh sum.
  index_.clear();
  current_ = kNone;
  return std::move(maps_);
}

// The same sum for a text already held whole; it feeds the lines one by one, as the reader does
// from the file.
std::vector<MemoryMap> sum_smaps(std::string_view text) {
  SmapsSum sum;
  while (!text.empty()) sum.line(sysinfo::proc::next_line(text));
  return sum.finish();
}

}  // namespace halvix::process_end::linux_text
