/*
 * Finds the batteries and mains adapters listed in sysfs, keeps their value files for repeated
 * reading, and turns the raw figures into battery readings. A reading first decides whether the
 * kept list is still good, then reads each supply's values once and uses them both for the battery
 * or mains status and for the endpoint's entries. A value that fails to read is remembered until
 * the next reading, which then compares the folder's listing with the one kept. The figures stay
 * in the kernel's micro units until they are given out.
 */
#include "sysinfo/linux/power_supply_reader.hpp"

#include <cmath>
#include <string_view>

namespace halvix::sysinfo::linux_power {

namespace {

constexpr const char* kSupplies = "class/power_supply";

// The file names, in the order of Field.
constexpr std::array<std::string_view, PowerSupplyReader::field_count> kFiles{
    "status",      "capacity",          "energy_now",         "energy_full", "energy_full_design",
    "charge_now",  "charge_full",       "charge_full_design", "power_now",   "current_now",
    "voltage_now", "time_to_empty_now", "time_to_full_now",   "cycle_count", "online",
    "present"};
// Too few names would leave the last entry empty, so this catches a field added without its file
// name; it does not notice two names swapped.
static_assert(kFiles.back() == "present", "a name for each field");

// The kernel gives energy in µWh and µW, charge in µAh and µA, voltage in µV.
constexpr double kMicro = 1e6;

std::optional<double> as_double(std::optional<std::int64_t> v) {
  if (!v) return std::nullopt;
  return static_cast<double>(*v);
}

}  // namespace

bool PowerSupplyReader::supplies_due() {
  // The count starts at kFindEvery, so the first reading always looks for the supplies.
  if (readings_ >= kFindEvery || now_() - found_at_ >= kFindAfter) return true;
  // Still tells of the previous reading here; a miss costs one listing, and the supplies are found
  // again only if that listing differs.
  if (!missed_) return false;
  sysfs::list_into(sys_fd_, kSupplies, "", seen_);
  return seen_ != listing_;
}

void PowerSupplyReader::find_supplies() {
  readings_ = 0;
  found_at_ = now_();
  supplies_.clear();
  // Keeps all the names, also of supplies skipped below, so that a later listing can be compared
  // with it as a whole.
  sysfs::list_into(sys_fd_, kSupplies, "", listing_);
  for (const auto& name : listing_) {
    const std::string folder = std::string(kSupplies) + "/" + name + "/";
    const auto type = sysfs::read_text(sys_fd_, folder + "type");
    if (!type || (*type != "Battery" && *type != "Mains")) continue;
    // A mouse's or a headset's battery does not power the machine.
    if (*type == "Battery" && sysfs::read_text(sys_fd_, folder + "scope") == "Device") continue;
    Supply supply{name, *type == "Battery", {}};
    // Only files that exist now are kept; one that appears later is picked up when the supplies
    // are next found.
    for (std::size_t f = 0; f < field_count; ++f) {
      const std::string path = folder + std::string(kFiles[f]);
      if (sysfs::exists(sys_fd_, path)) supply.files[f].emplace(path);
    }
    supplies_.push_back(std::move(supply));
  }
}

// Leaves out `status`, which is text, and `present`, which the caller has read already.
PowerSupplyReader::Values PowerSupplyReader::read_values(Supply& supply) {
  Values values;
  for (std::size_t f = 0; f < field_count; ++f)
    if (supply.files[f] && f != status && f != present) {
      values[f] = supply.files[f]->integer(sys_fd_);
      missed_ = missed_ || !values[f];
    }
  return values;
}

void PowerSupplyReader::read(PowerStatus& out, std::vector<PowerSupplyFigures>* figures) {
  if (supplies_due()) find_supplies();
  ++readings_;
  // Cleared only after supplies_due() has used it, and before read_values() may set it again.
  missed_ = false;
  out.batteries.clear();
  out.mains_power.reset();
  std::size_t listed = 0;  // the endpoint's entries, rewritten in place
  // A `present` file that cannot be read does not compare equal to 0, so its battery is still
  // read.
  for (Supply& supply : supplies_) {
    // A slot whose driver stays registered without its battery tells nothing of one.
    if (supply.battery && supply.files[present] && supply.files[present]->integer(sys_fd_) == 0)
      continue;
    const Values values = read_values(supply);
    if (supply.battery) {
      const BatteryState state =
          supply.files[status] ? state_from_status(supply.files[status]->text(sys_fd_).value_or(""))
                               : BatteryState::unknown;
      out.batteries.push_back(battery_of(supply, state, values));
    } else if (const auto on = values[online]) {
      // One adapter online is enough: readings of 0 and 1 give true. Without an adapter that
      // tells, the value stays none.
      out.mains_power = out.mains_power.value_or(false) || *on != 0;
    }
    if (figures == nullptr) continue;
    const auto base = [&](Field f) {
      return values[f] ? std::optional(static_cast<double>(*values[f]) / kMicro) : std::nullopt;
    };
    // Entries of the last reading are overwritten, and the vector grows only when they run out;
    // the resize at the end drops those left over.
    if (listed == figures->size()) figures->emplace_back();
    PowerSupplyFigures& entry = (*figures)[listed++];
    entry.name.assign(supply.name);
    entry.online = values[online];
    entry.capacity = as_double(values[capacity]);
    entry.energy_watthours = base(energy_now);
    entry.charge_amperehours = base(charge_now);
    entry.power_watts = base(power_now);
  }
  if (figures != nullptr) figures->resize(listed);
}

Battery PowerSupplyReader::battery_of(const Supply& supply, BatteryState state,
                                      const Values& values) {
  const auto value = [&](Field f) { return as_double(values[f]); };
  Battery battery{supply.name};
  battery.state = state;
  const auto power = value(power_now), current = value(current_now), volts = value(voltage_now);
  if (power) {
    battery.power = std::fabs(*power) / kMicro;
  } else if (current && volts) {
    // Microamperes times microvolts need both factors taken out: 2,000,000 and 12,000,000 give 24
    // W.
    battery.power = std::fabs(*current) * *volts / (kMicro * kMicro);
  }
  // Batteries count in energy or in charge; the rate is the flow in the same family.
  Capacity held;
  // The files that exist choose the family, not the values read, so a failed read does not switch
  // a battery from energy to charge.
  if (supply.files[energy_now] || supply.files[energy_full]) {
    held = {value(energy_now), value(energy_full), value(energy_full_design), power};
    // One factor is divided out to stay in microwatts, the unit of power_now: the same 2 A at 12 V
    // give 24,000,000.
    if (!held.rate && current && volts) held.rate = *current * *volts / kMicro;
  } else {
    held = {value(charge_now), value(charge_full), value(charge_full_design), current};
    // The reverse, back to microamperes: 24,000,000 / 12,000,000 * 1e6 is 2,000,000. A voltage of
    // 0 leaves no rate.
    if (!held.rate && power && volts && *volts > 0) held.rate = *power / *volts * kMicro;
  }
  battery.charge = value(capacity);
  if (!battery.charge) battery.charge = charge_percent(held);
  battery.health = health_percent(held);
  // Has to come before the driver's estimates, which replace its result only when they are above 0
  // and fit the state.
  fill_time_left(held, battery);
  // The driver's own estimate, where it makes one, knows the battery better than the rate does.
  const auto to_empty = value(time_to_empty_now), to_full = value(time_to_full_now);
  if (battery.state == BatteryState::discharging && to_empty && *to_empty > 0)
    battery.time_to_empty = static_cast<std::uint64_t>(*to_empty);
  if (battery.state == BatteryState::charging && to_full && *to_full > 0)
    battery.time_to_full = static_cast<std::uint64_t>(*to_full);
  const auto cycles = value(cycle_count);
  // A count of 0 or less is passed on as none, which also keeps negative figures out of the
  // unsigned conversion.
  battery.cycle_count =
      known_cycles(cycles && *cycles > 0 ? std::optional<std::uint64_t>(*cycles) : std::nullopt);
  return battery;
}

}  // namespace halvix::sysinfo::linux_power
