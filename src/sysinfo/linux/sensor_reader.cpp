#include "sysinfo/linux/sensor_reader.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <string_view>

namespace halvix::sysinfo::linux_sensors {

namespace {

constexpr const char* kHwmon = "class/hwmon";
constexpr const char* kThermal = "class/thermal";

struct KindFiles {
  std::string_view prefix;  // of the input files: temp1_input, fan1_input, in0_input
  SensorKind kind;
  double scale;
};
// In the order the record lists a chip's inputs.
constexpr std::array<KindFiles, 3> kKinds{{
    {"temp", SensorKind::temperature, 1000.0},
    {"fan", SensorKind::fan, 1.0},
    {"in", SensorKind::voltage, 1000.0},
}};

// The kind and number of an input file's name ("temp3_input"), or none for any other file.
std::optional<std::pair<std::size_t, unsigned>> input_of(std::string_view name) {
  constexpr std::string_view suffix = "_input";
  if (name.size() <= suffix.size() || !name.ends_with(suffix)) return std::nullopt;
  name.remove_suffix(suffix.size());
  for (std::size_t k = 0; k < kKinds.size(); ++k) {
    if (!name.starts_with(kKinds[k].prefix)) continue;
    const std::string_view digits = name.substr(kKinds[k].prefix.size());
    unsigned n = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (!digits.empty() && error == std::errc{} && end == digits.data() + digits.size())
      return std::pair{k, n};
  }
  return std::nullopt;
}

// Where a chip is, as the endpoint labels it: the last two parts of its device's folder
// ("platform/coretemp.0" becomes "platform_coretemp_0"), each character but letters, digits and
// colons made '_'; a chip without a device that resolves goes by its name.
std::string chip_place(int sys_fd, const std::string& folder, const std::string& name) {
  const int fd = ::openat(sys_fd, (folder + "device").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return name;
  char path[4096];
  const ssize_t n = ::readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), path, sizeof path);
  ::close(fd);
  if (n <= 0) return name;
  const std::string_view where(path, static_cast<std::size_t>(n));
  const std::size_t last = where.rfind('/');
  const std::size_t before = last == 0 || last == std::string_view::npos
                                 ? std::string_view::npos
                                 : where.rfind('/', last - 1);
  std::string place(where.substr(before == std::string_view::npos ? 0 : before + 1));
  for (char& c : place)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != ':') c = '_';
  return place;
}

std::optional<double> scaled(std::optional<std::int64_t> raw, double scale) {
  if (!raw) return std::nullopt;
  return static_cast<double>(*raw) / scale;
}

}  // namespace

void SensorReader::read(std::vector<Sensor>& out, std::vector<HwmonInput>* hwmon,
                        std::vector<ThermalZone>* zones) {
  if (inputs_due()) find_inputs();
  ++readings_;
  missed_ = false;
  out.resize(inputs_.size());
  // The endpoint's entries are rewritten in place, their text keeping its room.
  std::size_t listed = 0;
  for (std::size_t i = 0; i < inputs_.size(); ++i) {
    Input& input = inputs_[i];
    out[i] = input.sensor;
    out[i].value = scaled(input.file.integer(sys_fd_), input.scale);
    missed_ = missed_ || !out[i].value;
    if (hwmon == nullptr || input.stem.empty()) continue;
    if (listed == hwmon->size()) hwmon->emplace_back();
    HwmonInput& entry = (*hwmon)[listed++];
    entry.chip.assign(input.chip_place);
    entry.sensor.assign(input.stem);
    entry.reading = out[i];
  }
  if (hwmon != nullptr) hwmon->resize(listed);
  if (zones == nullptr) return;
  zones->resize(zones_.size());
  for (std::size_t z = 0; z < zones_.size(); ++z) {
    Zone& zone = zones_[z];
    ThermalZone& entry = (*zones)[z];
    entry.zone.assign(zone.number);
    entry.type.assign(zone.type);
    entry.celsius =
        zone.input ? out[*zone.input].value : scaled(zone.file->integer(sys_fd_), 1000.0);
  }
}

bool SensorReader::inputs_due() {
  if (readings_ >= kFindEvery || now_() - found_at_ >= kFindAfter) return true;
  if (!missed_) return false;
  list_folders(seen_);
  return seen_ != listing_;
}

void SensorReader::list_folders(std::vector<std::string>& names) const {
  sysfs::list_into(sys_fd_, kHwmon, "hwmon", names);
  sysfs::list_into(sys_fd_, kThermal, "thermal_zone", names, names.size());
}

void SensorReader::find_inputs() {
  readings_ = 0;
  found_at_ = now_();
  inputs_.clear();
  zones_.clear();
  chips_.clear();
  places_.clear();
  list_folders(listing_);
  // The chips first: a zone that one of them lists is not listed again.
  for (const auto& name : listing_)
    if (name.starts_with("hwmon")) find_chip(std::string(kHwmon) + "/" + name + "/");
  for (const auto& name : listing_)
    if (name.starts_with("thermal_zone")) find_zone(name);
}

void SensorReader::find_chip(const std::string& folder) {
  // Drivers of old kernels put the inputs in the chip's device folder.
  const std::string base = sysfs::exists(sys_fd_, folder + "name") ? folder : folder + "device/";
  const auto chip = sysfs::read_text(sys_fd_, base + "name");
  if (!chip) return;
  chips_.push_back(*chip);
  const std::string device = sysfs::link_name(sys_fd_, folder + "device");
  std::string place = chip_place(sys_fd_, folder, *chip);
  // Two chips of one place (two without a device, of one name) would give the endpoint one series
  // twice, which fails the whole scrape: the later one goes by its hwmon folder too.
  if (std::find(places_.begin(), places_.end(), place) != places_.end())
    place += "_" + folder.substr(std::string_view(kHwmon).size() + 1,
                                 folder.size() - std::string_view(kHwmon).size() - 2);
  places_.push_back(place);
  std::vector<std::pair<std::pair<std::size_t, unsigned>, std::string>> found;
  for (auto& file : sysfs::list(sys_fd_, base, ""))
    if (const auto input = input_of(file))
      found.emplace_back(*input, file.substr(0, file.size() - 6));
  std::sort(found.begin(), found.end());
  for (const auto& [input, stem] : found) {
    const KindFiles& kind = kKinds[input.first];
    const std::string prefix = base + stem;
    Sensor sensor{*chip, device, sysfs::read_text(sys_fd_, prefix + "_label").value_or(stem),
                  kind.kind};
    sensor.high = scaled(sysfs::read_integer(sys_fd_, prefix + "_max"), kind.scale);
    sensor.critical = scaled(sysfs::read_integer(sys_fd_, prefix + "_crit"), kind.scale);
    inputs_.push_back(
        {std::move(sensor), sysfs::HeldValue(prefix + "_input"), kind.scale, place, stem});
  }
}

void SensorReader::find_zone(const std::string& name) {
  const std::string folder = std::string(kThermal) + "/" + name + "/";
  const auto type = sysfs::read_text(sys_fd_, folder + "type");
  if (!type) return;
  const std::string number = name.substr(std::string_view("thermal_zone").size());
  // The thermal core gives each zone type a hwmon chip of that name unless the zone's driver
  // declines it: such a zone is already listed, with the chip, and only the endpoint reads it.
  if (std::find(chips_.begin(), chips_.end(), *type) != chips_.end()) {
    zones_.push_back({number, *type, std::nullopt, sysfs::HeldValue(folder + "temp")});
    return;
  }
  zones_.push_back({number, *type, inputs_.size(), std::nullopt});
  Sensor sensor{*type, "", name, SensorKind::temperature};
  // The trip points the zone's firmware sets: "hot" warns, "critical" shuts the machine down.
  for (unsigned trip = 0;; ++trip) {
    const std::string stem = folder + "trip_point_" + std::to_string(trip);
    const auto trip_type = sysfs::read_text(sys_fd_, stem + "_type");
    if (!trip_type) break;
    const auto temp = scaled(sysfs::read_integer(sys_fd_, stem + "_temp"), 1000.0);
    if (*trip_type == "critical" && !sensor.critical) sensor.critical = temp;
    if (*trip_type == "hot" && !sensor.high) sensor.high = temp;
  }
  inputs_.push_back({std::move(sensor), sysfs::HeldValue(folder + "temp"), 1000.0, "", ""});
}

}  // namespace halvix::sysinfo::linux_sensors
