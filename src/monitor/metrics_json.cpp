// The JSON text of a SystemMetrics record, written by hand: the layout of floats and the set of
// escapes are fixed exactly, and a general JSON library would choose its own.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "monitor/metrics.hpp"
#include "text/utf8.hpp"

namespace halvix::monitor {
namespace {

// The largest value, 18446744073709551615, has 20 digits, so the buffer cannot run out and the
// result needs no check. to_chars writes no terminator; result.ptr marks the end.
void append_uint(std::string& out, std::uint64_t value) {
  std::array<char, 24> buf;
  const auto result = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  out.append(buf.data(), result.ptr);
}

void append_key(std::string& out, std::string_view key) {
  out += '"';
  out += key;
  out += "\":";
}

// `key` is finished text with its comma, quotes and colon, such as ,"uptime":, unlike the bare
// name append_key takes. A 32-bit optional converts to the 64-bit parameter, and an empty one
// stays empty.
void append_optional(std::string& out, std::string_view key, std::optional<std::uint64_t> value) {
  out += key;
  if (value) {
    append_uint(out, *value);
  } else {
    out += "null";
  }
}

}  // namespace

// Takes the digits and the exponent from to_chars and places the point itself: 12.5 arrives as
// 1.25e+01, which gives digits 125 and exponent 1, and leaves as 12.5. JSON has no NaN or
// infinity, hence the null.
void append_json_float(std::string& out, float value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // Scientific form gives the shortest round-trip digits with the decimal exponent apart, so the
  // plain or exponent layout can be chosen from the exponent alone.
  std::array<char, 32> buf;
  const auto result =
      std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
  const std::string_view text(buf.data(), static_cast<std::size_t>(result.ptr - buf.data()));
  const std::size_t e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  int exponent = 0;
  // from_chars does not accept a plus sign, so the comparison adds 1 to step over it; a minus is
  // left for it to read.
  std::from_chars(text.data() + e + 1 + (text[e + 1] == '+'), text.data() + text.size(), exponent);

  if (mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  // A float needs at most nine significant digits to read back unchanged, so 16 places are enough.
  std::array<char, 16> digits_buf;
  std::size_t count = 0;
  for (char c : mantissa) {
    if (c != '.') digits_buf[count++] = c;
  }
  const std::string_view digits(digits_buf.data(), count);

  // Exponents from -6 to 12 are written out in plain form. Beyond them 1e13 gives 1e+13 and 1.5e-7
  // gives 1.5e-7, without the zero that to_chars pads the exponent with.
  if (exponent < -6 || exponent > 12) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits.substr(1));
    }
    out += 'e';
    out += exponent < 0 ? '-' : '+';
    append_uint(out, static_cast<std::uint64_t>(std::abs(exponent)));
    return;
  }
  if (exponent < 0) {
    out += "0.";
    // For 0.05 the digits are 5 and the exponent -2, so one zero goes between the point and the 5.
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(digits);
    return;
  }
  // The number of digits before the point. 100 has the single digit 1 and exponent 2, so two zeros
  // fill it up to 3 places; the added .0 keeps whole numbers in float form, and zero becomes 0.0.
  const auto whole = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= whole) {
    out.append(digits);
    out.append(whole - digits.size(), '0');
    out += ".0";
  } else {
    out.append(digits.substr(0, whole));
    out += '.';
    out.append(digits.substr(whole));
  }
}

// Copies whole stretches at once and breaks off where bytes must change. Text from `run` up to i
// is not yet written, so a branch that writes must first append that stretch and afterwards move
// `run` past what it handled; skipping either step would lose or repeat text.
void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // start of the stretch that needs no escape
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      // Non-ASCII is written as itself, but only when well formed: the text must stay UTF-8.
      const std::size_t n = text::utf8_sequence_length(text.substr(i));
      if (n != 0) {
        i += n;
        continue;
      }
      out.append(text, run, i - run);
      // Neighbouring malformed bytes are gathered up to the next ASCII byte or well-formed
      // sequence, so that the repair sees them as one stretch.
      std::size_t end = i + 1;
      while (end < text.size() && static_cast<unsigned char>(text[end]) >= 0x80 &&
             text::utf8_sequence_length(text.substr(end)) == 0) {
        ++end;
      }
      text::append_utf8_repaired(out, text.substr(i, end - i));
      i = run = end;
      continue;
    }
    if (c >= 0x20 && c != '"' && c != '\\') {
      ++i;
      continue;
    }
    out.append(text, run, i - run);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
    run = ++i;
  }
  out.append(text, run, text.size() - run);
  out += '"';
}

namespace {

// One entry of all_processes.
void append_process(std::string& out, const ProcessInfo& p) {
  out += "{\"pid\":";
  append_uint(out, p.pid);
  out += ",\"name\":";
  append_json_string(out, p.name);
  out += ",\"cpu\":";
  append_json_float(out, p.cpu);
  out += ",\"memory\":";
  append_uint(out, p.memory);
  out += ",\"start_time\":";
  append_uint(out, p.start_time);
  out += ",\"state\":\"";
  out += p.state;  // one of a fixed set of plain words
  out += "\",\"threads\":";
  append_uint(out, p.threads);
  append_optional(out, ",\"disk_speed\":", p.disk_speed);
  out += ",\"ppid\":";
  append_uint(out, p.ppid);
  out += ",\"user\":";
  append_json_string(out, p.user);
  out += '}';
}

// One `,"key":value` of a device entry, each value written by its type; an empty optional as
// null.
void append_value(std::string& out, std::string_view text) { append_json_string(out, text); }
// Fields must match an overload's type exactly: a std::uint32_t converts equally well to this one
// and to float, and the call would not compile.
void append_value(std::string& out, std::uint64_t value) { append_uint(out, value); }
void append_value(std::string& out, float value) { append_json_float(out, value); }
// The plain overloads must be declared above the templates: for a float or a std type,
// argument-dependent lookup does not search this namespace.
template <class T>
void append_value(std::string& out, const std::optional<T>& value) {
  if (value) {
    append_value(out, *value);
  } else {
    out += "null";
  }
}
// Takes the bare key and adds the punctuation, leading comma included, so it cannot write an
// object's first field.
template <class T>
void append_field(std::string& out, std::string_view key, const T& value) {
  out += ",\"";
  out += key;
  out += "\":";
  append_value(out, value);
}

// Writes `items` as a JSON array, each by `append_item`.
template <class T, class F>
void append_list(std::string& out, std::string_view key, const std::vector<T>& items,
                 F append_item) {
  // Here the key must bring its own comma, quotes and colon. An empty vector gives [].
  out += key;
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    append_item(out, items[i]);
  }
  out += ']';
}

// The name is written by hand because it comes first and takes no comma; the interface and GPU
// entries do the same.
void append_disk(std::string& out, const DiskInfo& d) {
  out += "{\"name\":";
  append_json_string(out, d.name);
  append_field(out, "model", d.model);
  append_field(out, "read_speed", d.read_speed);
  append_field(out, "write_speed", d.write_speed);
  append_field(out, "busy", d.busy);
  append_field(out, "capacity", d.capacity);
  out += '}';
}

void append_interface(std::string& out, const InterfaceInfo& n) {
  out += "{\"name\":";
  append_json_string(out, n.name);
  append_field(out, "kind", n.kind);
  append_field(out, "rx_speed", n.rx_speed);
  append_field(out, "tx_speed", n.tx_speed);
  append_field(out, "ipv4", n.ipv4);
  append_field(out, "ipv6", n.ipv6);
  append_field(out, "link_speed", n.link_speed);
  out += '}';
}

void append_gpu(std::string& out, const GpuInfo& g) {
  out += "{\"name\":";
  append_json_string(out, g.name);
  append_field(out, "load", g.load);
  append_field(out, "memory_used", g.memory_used);
  append_field(out, "memory_total", g.memory_total);
  out += '}';
}

}  // namespace

// Builds the object in one pass. The result owns its text, so the views inside the record need to
// stay valid for this call alone. The reserve is an estimate: longer names make the string grow
// and change nothing else.
std::string to_json(const SystemMetrics& m) {
  std::string out;
  // Typical entries take well under 176 bytes; one allocation covers the usual record.
  out.reserve(640 + m.cpu_usages.size() * 12 + m.all_processes.size() * 176 +
              (m.disks.size() + m.interfaces.size() + m.gpus.size()) * 160);
  out += '{';
  append_key(out, "cpu_usage");
  append_json_float(out, m.cpu_usage);
  // The keys carry their leading commas, which is right because cpu_usage is already written; the
  // order of the rows is the order in the text.
  const std::pair<std::string_view, std::uint64_t> counts[] = {
      {",\"ram_total\":", m.ram_total},
      {",\"ram_used\":", m.ram_used},
      {",\"ram_free\":", m.ram_available},
      {",\"disk_read_speed\":", m.disk_read_speed},
      {",\"disk_write_speed\":", m.disk_write_speed},
      {",\"net_rx_speed\":", m.net_rx_speed},
      {",\"net_tx_speed\":", m.net_tx_speed},
  };
  for (const auto& [key, value] : counts) {
    out += key;
    append_uint(out, value);
  }
  // null says that no list was sent, [] that the list was sent and is empty.
  if (m.processes_listed) {
    out += ",\"all_processes\":[";
    for (std::size_t i = 0; i < m.all_processes.size(); ++i) {
      if (i > 0) out += ',';
      append_process(out, m.all_processes[i]);
    }
    out += ']';
  } else {
    out += ",\"all_processes\":null";
  }
  out += ",\"cpu_usages\":[";
  for (std::size_t i = 0; i < m.cpu_usages.size(); ++i) {
    if (i > 0) out += ',';
    append_json_float(out, m.cpu_usages[i]);
  }
  out += ']';
  append_optional(out, ",\"cpu_speed\":", m.cpu_speed);
  append_optional(out, ",\"thread_count\":", m.thread_count);
  append_optional(out, ",\"uptime\":", m.uptime);
  append_optional(out, ",\"ram_committed\":", m.ram_committed);
  append_optional(out, ",\"ram_cached\":", m.ram_cached);
  append_optional(out, ",\"swap_total\":", m.swap_total);
  append_optional(out, ",\"swap_used\":", m.swap_used);
  out += ",\"cpu_model\":";
  append_json_string(out, m.cpu_model);
  // cpu_logical is a plain number and converts to an optional that holds a value, so an unset one
  // is written as 0, not null.
  append_optional(out, ",\"cpu_logical\":", m.cpu_logical);
  append_optional(out, ",\"cpu_sockets\":", m.cpu_sockets);
  append_optional(out, ",\"cpu_cores\":", m.cpu_cores);
  append_optional(out, ",\"cpu_base_speed\":", m.cpu_base_speed);
  append_optional(out, ",\"process_count\":", m.process_count);
  out += ",\"sampled_at\":";
  append_uint(out, m.sampled_at);
  append_list(out, ",\"disks\":", m.disks, append_disk);
  append_list(out, ",\"interfaces\":", m.interfaces, append_interface);
  append_list(out, ",\"gpus\":", m.gpus, append_gpu);
  out += '}';
  return out;
}

}  // namespace halvix::monitor
