"""A laptop's sensor and power-supply folders of /sys, laid out as its kernel lays them out
(coretemp and its package, the ACPI zone as a zone and as its hwmon chip, a zone no chip lists,
the firmware's fan, a voltage input, the adapter and a battery counting in energy): for an
endpoint over a fixture /sys where this machine has no such devices. Standard library only."""

import os

CHIPS = [
    # (hwmon, the chip's device folder below devices/, its device link or None, name, files)
    ("hwmon1", "virtual/thermal/thermal_zone0", None, "acpitz",
     {"temp1_input": "27800", "temp1_crit": "119000"}),
    ("hwmon3", "platform/coretemp.0", "../../../coretemp.0", "coretemp",
     {"temp1_input": "52000", "temp1_label": "Package id 0", "temp1_max": "100000",
      "temp1_crit": "100000", "temp2_input": "49000", "temp2_label": "Core 0",
      "temp2_max": "100000", "temp2_crit": "100000"}),
    ("hwmon4", "platform/thinkpad_hwmon", "../../../thinkpad_hwmon", "thinkpad",
     {"fan1_input": "2900", "in0_input": "11800"}),
]
ZONES = [("thermal_zone0", "acpitz", "27800"), ("thermal_zone2", "TSKN", "36000")]
SUPPLIES = {
    "AC": {"type": "Mains", "online": "0"},
    "BAT0": {"type": "Battery", "status": "Discharging", "capacity": "76",
             "energy_now": "38000000", "energy_full": "50000000",
             "energy_full_design": "57000000", "power_now": "9500000",
             "voltage_now": "11800000", "cycle_count": "112"},
}


def _write(root, relative, text):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text + "\n")


def _link(root, relative, target):
    path = os.path.join(root, relative)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    os.symlink(target, path)


def write_laptop_sys(sys_root):
    """The laptop's sensors and supplies below `sys_root` (a folder that will be /sys)."""
    for number, folder, device, name, files in CHIPS:
        chip = f"devices/{folder}/hwmon/{number}/"
        _write(sys_root, chip + "name", name)
        if device:
            _link(sys_root, chip + "device", device)
        for file, text in files.items():
            _write(sys_root, chip + file, text)
        _link(sys_root, f"class/hwmon/{number}", f"../../devices/{folder}/hwmon/{number}")
    for zone, kind, temp in ZONES:
        _write(sys_root, f"devices/virtual/thermal/{zone}/type", kind)
        _write(sys_root, f"devices/virtual/thermal/{zone}/temp", temp)
        _write(sys_root, f"devices/virtual/thermal/{zone}/policy", "step_wise")
        _link(sys_root, f"class/thermal/{zone}", f"../../devices/virtual/thermal/{zone}")
    for name, files in SUPPLIES.items():
        folder = f"devices/LNXSYSTM:00/PNP0C0A:00/power_supply/{name}"
        for file, text in files.items():
            _write(sys_root, f"{folder}/{file}", text)
        _link(sys_root, f"class/power_supply/{name}", f"../../{folder}")
