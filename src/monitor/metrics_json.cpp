// The JSON text of a SystemMetrics record, written by hand: the layout of floats and the set of
// escapes are fixed exactly, and a general JSON library would choose its own. Each object's keys
// are named once, in order and with the form of their value, in the tables at the end.
#include <array>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "monitor/metrics.hpp"
#include "text/utf8.hpp"

namespace halvix::monitor {
namespace {

void append_uint(std::string& out, std::uint64_t value) {
  std::array<char, 24> buf;
  const auto result = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  // By length: the iterator-pair append would build a temporary string first.
  out.append(buf.data(), static_cast<std::size_t>(result.ptr - buf.data()));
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

// The forms a value takes in the record, each a static append(out, value). The tables below
// name one per key, one key a line; a member whose type does not fit its form does not compile.

template <class T>
concept Unsigned = std::unsigned_integral<T> && !std::same_as<T, bool>;

// An unsigned integer in decimal.
struct Count {
  static constexpr std::size_t kMostBytes = 20;  // 18446744073709551615
  template <Unsigned T>
  static void append(std::string& out, T value) {
    append_uint(out, value);
  }
  // Writes at `at`, which has kMostBytes free; returns the end.
  template <Unsigned T>
  static char* write(char* at, T value) {
    return std::to_chars(at, at + kMostBytes, value).ptr;
  }
};

// A 32-bit float in its shortest round-trip text; null when not finite.
struct Real {
  template <std::same_as<float> T>
  static void append(std::string& out, T value) {
    append_json_float(out, value);
  }
};

// true or false.
struct Flag {
  static void append(std::string& out, bool value) { out += value ? "true" : "false"; }
};

// UTF-8 text as a JSON string, escaped and repaired.
struct Text {
  static void append(std::string& out, std::string_view text) { append_json_string(out, text); }
};

// One of a fixed set of plain words (a process state): nothing in it needs escaping, so it is
// copied as it is, with its quotes in one append; it is the commonest text of a record after
// the names.
struct Word {
  static void append(std::string& out, std::string_view word) {
    char quoted[24];
    if (word.size() + 2 > sizeof quoted) {  // longer than any of the words: written as any text
      append_json_string(out, word);
      return;
    }
    quoted[0] = '"';
    word.copy(quoted + 1, word.size());
    quoted[word.size() + 1] = '"';
    out.append(quoted, word.size() + 2);
  }
};

// The form's value, or null for an empty optional or a null pointer.
template <class Form>
struct Nullable {
  template <class Maybe>
  static void append(std::string& out, const Maybe& value) {
    if (value) {
      Form::append(out, *value);
    } else {
      out += "null";
    }
  }
};

// A JSON array of the form's values.
template <class Form>
struct Array {
  template <class T>
  static void append(std::string& out, const std::vector<T>& items) {
    out += '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out += ',';
      Form::append(out, items[i]);
    }
    out += ']';
  }
};

// A key as written after the value before it, `,"name":`, or as its object's first, `{"name":`:
// spelled once at compile time, so that each key costs one append.
template <std::size_t N>
struct Key {
  consteval Key(const char (&name)[N]) {
    text[0] = ',';
    opening[0] = '{';
    for (char* spelling : {text, opening}) {
      spelling[1] = '"';
      for (std::size_t i = 0; i + 1 < N; ++i) spelling[i + 2] = name[i];
      spelling[N + 1] = '"';
      spelling[N + 2] = ':';
    }
  }
  char text[N + 3]{};
  char opening[N + 3]{};
};

// One key of an object: its name, the form of its value, and where the value is read (a member,
// or a function of the whole object).
template <Key key, class Form, auto get>
struct Field {
  template <bool first, class T>
  static void append(std::string& out, const T& object) {
    const char* spelling = first ? key.opening : key.text;
    if constexpr (requires { Form::kMostBytes; }) {
      // A value of bounded length goes out with its key in one append: the commonest pair.
      char text[sizeof key.text + Form::kMostBytes];
      std::memcpy(text, spelling, sizeof key.text);
      const char* end = Form::write(text + sizeof key.text, std::invoke(get, object));
      out.append(text, static_cast<std::size_t>(end - text));
    } else {
      out.append(spelling, sizeof key.text);
      Form::append(out, std::invoke(get, object));
    }
  }
};

// A JSON object of the given fields, in their order.
template <class First, class... Rest>
struct Object {
  template <class T>
  static void append(std::string& out, const T& object) {
    First::template append<true>(out, object);
    (Rest::template append<false>(out, object), ...);
    out += '}';
  }
};

// clang-format off
using ProcessEntry = Object<
    Field<"pid", Count, &ProcessInfo::pid>,
    Field<"name", Text, &ProcessInfo::name>,
    Field<"cpu", Real, &ProcessInfo::cpu>,
    Field<"memory", Count, &ProcessInfo::memory>,
    Field<"start_time", Count, &ProcessInfo::start_time>,
    Field<"state", Word, &ProcessInfo::state>,
    Field<"threads", Count, &ProcessInfo::threads>,
    Field<"disk_speed", Nullable<Count>, &ProcessInfo::disk_speed>,
    Field<"ppid", Count, &ProcessInfo::ppid>,
    Field<"user", Text, &ProcessInfo::user>>;

using DiskEntry = Object<
    Field<"name", Text, &DiskInfo::name>,
    Field<"model", Text, &DiskInfo::model>,
    Field<"read_speed", Count, &DiskInfo::read_speed>,
    Field<"write_speed", Count, &DiskInfo::write_speed>,
    Field<"busy", Real, &DiskInfo::busy>,
    Field<"capacity", Nullable<Count>, &DiskInfo::capacity>>;

using InterfaceEntry = Object<
    Field<"name", Text, &InterfaceInfo::name>,
    Field<"kind", Text, &InterfaceInfo::kind>,
    Field<"rx_speed", Count, &InterfaceInfo::rx_speed>,
    Field<"tx_speed", Count, &InterfaceInfo::tx_speed>,
    Field<"ipv4", Text, &InterfaceInfo::ipv4>,
    Field<"ipv6", Text, &InterfaceInfo::ipv6>,
    Field<"link_speed", Nullable<Count>, &InterfaceInfo::link_speed>>;

using GpuEntry = Object<
    Field<"name", Text, &GpuInfo::name>,
    Field<"load", Nullable<Real>, &GpuInfo::load>,
    Field<"memory_used", Nullable<Count>, &GpuInfo::memory_used>,
    Field<"memory_total", Nullable<Count>, &GpuInfo::memory_total>>;

using SensorEntry = Object<
    Field<"chip", Text, &SensorInfo::chip>,
    Field<"device", Text, &SensorInfo::device>,
    Field<"label", Text, &SensorInfo::label>,
    Field<"kind", Word, &SensorInfo::kind>,
    Field<"value", Nullable<Real>, &SensorInfo::value>,
    Field<"high", Nullable<Real>, &SensorInfo::high>,
    Field<"critical", Nullable<Real>, &SensorInfo::critical>>;

using BatteryEntry = Object<
    Field<"name", Text, &BatteryInfo::name>,
    Field<"charge", Nullable<Real>, &BatteryInfo::charge>,
    Field<"state", Word, &BatteryInfo::state>,
    Field<"power", Nullable<Real>, &BatteryInfo::power>,
    Field<"time_to_empty", Nullable<Count>, &BatteryInfo::time_to_empty>,
    Field<"time_to_full", Nullable<Count>, &BatteryInfo::time_to_full>,
    Field<"health", Nullable<Real>, &BatteryInfo::health>,
    Field<"cycle_count", Nullable<Count>, &BatteryInfo::cycle_count>>;

using FilesystemEntry = Object<
    Field<"device", Text, &FilesystemInfo::device>,
    Field<"mount_point", Text, &FilesystemInfo::mount_point>,
    Field<"type", Text, &FilesystemInfo::type>,
    Field<"size", Nullable<Count>, &FilesystemInfo::size>,
    Field<"used", Nullable<Count>, &FilesystemInfo::used>,
    Field<"available", Nullable<Count>, &FilesystemInfo::available>,
    Field<"read_only", Flag, &FilesystemInfo::read_only>>;
// clang-format on

// A cycle that sent no list writes null, whatever the vector holds.
const std::vector<ProcessInfo>* listed_processes(const SystemMetrics& m) {
  return m.processes_listed ? &m.all_processes : nullptr;
}

// clang-format off
// The record: every key once, in the order readers rely on.
using Record = Object<
    Field<"cpu_usage", Real, &SystemMetrics::cpu_usage>,
    Field<"ram_total", Count, &SystemMetrics::ram_total>,
    Field<"ram_used", Count, &SystemMetrics::ram_used>,
    Field<"ram_free", Count, &SystemMetrics::ram_available>,
    Field<"disk_read_speed", Count, &SystemMetrics::disk_read_speed>,
    Field<"disk_write_speed", Count, &SystemMetrics::disk_write_speed>,
    Field<"net_rx_speed", Count, &SystemMetrics::net_rx_speed>,
    Field<"net_tx_speed", Count, &SystemMetrics::net_tx_speed>,
    Field<"all_processes", Nullable<Array<ProcessEntry>>, listed_processes>,
    Field<"cpu_usages", Array<Real>, &SystemMetrics::cpu_usages>,
    Field<"cpu_speed", Nullable<Count>, &SystemMetrics::cpu_speed>,
    Field<"thread_count", Nullable<Count>, &SystemMetrics::thread_count>,
    Field<"uptime", Nullable<Count>, &SystemMetrics::uptime>,
    Field<"ram_committed", Nullable<Count>, &SystemMetrics::ram_committed>,
    Field<"ram_cached", Nullable<Count>, &SystemMetrics::ram_cached>,
    Field<"swap_total", Nullable<Count>, &SystemMetrics::swap_total>,
    Field<"swap_used", Nullable<Count>, &SystemMetrics::swap_used>,
    Field<"cpu_model", Text, &SystemMetrics::cpu_model>,
    Field<"cpu_logical", Count, &SystemMetrics::cpu_logical>,
    Field<"cpu_sockets", Nullable<Count>, &SystemMetrics::cpu_sockets>,
    Field<"cpu_cores", Nullable<Count>, &SystemMetrics::cpu_cores>,
    Field<"cpu_base_speed", Nullable<Count>, &SystemMetrics::cpu_base_speed>,
    Field<"process_count", Nullable<Count>, &SystemMetrics::process_count>,
    Field<"sampled_at", Count, &SystemMetrics::sampled_at>,
    Field<"disks", Array<DiskEntry>, &SystemMetrics::disks>,
    Field<"interfaces", Array<InterfaceEntry>, &SystemMetrics::interfaces>,
    Field<"gpus", Array<GpuEntry>, &SystemMetrics::gpus>,
    Field<"sensors", Array<SensorEntry>, &SystemMetrics::sensors>,
    Field<"batteries", Array<BatteryEntry>, &SystemMetrics::batteries>,
    Field<"mains_power", Nullable<Flag>, &SystemMetrics::mains_power>,
    Field<"filesystems", Array<FilesystemEntry>, &SystemMetrics::filesystems>>;
// clang-format on

}  // namespace

void append_json(std::string& out, const SystemMetrics& m) {
  // Typical entries take well under 176 bytes; one allocation covers the usual record.
  out.reserve(out.size() + 640 + m.cpu_usages.size() * 12 + m.all_processes.size() * 176 +
              (m.disks.size() + m.interfaces.size() + m.gpus.size() + m.sensors.size() +
               m.batteries.size() + m.filesystems.size()) *
                  160);
  Record::append(out, m);
}

std::string to_json(const SystemMetrics& m) {
  std::string out;
  append_json(out, m);
  return out;
}

}  // namespace halvix::monitor
