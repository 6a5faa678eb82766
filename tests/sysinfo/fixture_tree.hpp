// A throw-away /proc and /sys written by a test, for the Linux facility to read.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

namespace halvix::testing {

// The text of a /proc/<pid>/io with the bytes that reached or left the disk; the other counters
// are filler.
inline std::string io_text(std::uint64_t read, std::uint64_t write) {
  return "rchar: 99999\nwchar: 88888\nsyscr: 10\nsyscw: 0\nread_bytes: " + std::to_string(read) +
         "\nwrite_bytes: " + std::to_string(write) + "\ncancelled_write_bytes: 4096\n";
}

class FixtureTree {
 public:
  FixtureTree() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "halvix-fixture-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    std::filesystem::create_directories(proc());
    std::filesystem::create_directories(sys());
  }
  ~FixtureTree() { std::filesystem::remove_all(root_); }
  FixtureTree(const FixtureTree&) = delete;
  FixtureTree& operator=(const FixtureTree&) = delete;

  std::string proc() const { return (root_ / "proc").string(); }
  std::string sys() const { return (root_ / "sys").string(); }

  // Writes `content` to a file below the root, creating its folders.
  void write(const std::string& relative, const std::string& content) const {
    const auto path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  }
  void link(const std::string& relative, const std::string& target) const {
    const auto path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::remove(path);
    std::filesystem::create_symlink(target, path);
  }
  void remove(const std::string& relative) const { std::filesystem::remove_all(root_ / relative); }
  // One /proc/<pid>/io, as io_text writes it.
  void io(std::uint32_t pid, std::uint64_t read_bytes, std::uint64_t written_bytes) const {
    write("proc/" + std::to_string(pid) + "/io", io_text(read_bytes, written_bytes));
  }
  // Ends a process as the kernel does: its files, even those still open, read nothing from now
  // on, and its folder leaves the listing.
  void end_process(std::uint32_t pid) const {
    const auto folder = root_ / "proc" / std::to_string(pid);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
      if (entry.is_regular_file()) std::filesystem::resize_file(entry.path(), 0);
    std::filesystem::remove_all(folder);
  }

  // In /sys, an NVMe disk (nvme0n1, with its model and size) and a device-mapper volume on it
  // (dm-0, named `volume`).
  void nvme_disk_and_volume(const std::string& volume) const {
    const std::string pci = "sys/devices/pci0000:00/0000:00:1d.0/";
    write(pci + "nvme/nvme0/model", "Samsung SSD 980 1TB                     \n");
    write(pci + "nvme/nvme0/nvme0n1/size", "1953525168\n");
    link(pci + "nvme/nvme0/nvme0n1/device", "../../nvme0");
    link("sys/block/nvme0n1", "../devices/pci0000:00/0000:00:1d.0/nvme/nvme0/nvme0n1");
    write("sys/devices/virtual/block/dm-0/size", "409600\n");
    write("sys/devices/virtual/block/dm-0/dm/name", volume + "\n");
    link("sys/block/dm-0", "../devices/virtual/block/dm-0");
  }

  // One /proc/<pid>/stat line with the fields the facility reads; the rest are plausible filler.
  // Its status names this test's user as every user id of the process.
  void process(std::uint32_t pid, const std::string& comm, std::uint64_t utime, std::uint64_t stime,
               std::uint64_t start_time = 100, std::uint64_t rss_pages = 10,
               std::uint64_t flags = 0x400100, std::uint32_t parent = 1) const {
    write("proc/" + std::to_string(pid) + "/stat",
          std::to_string(pid) + " (" + comm + ") S " + std::to_string(parent) + " 1 1 0 -1 " +
              std::to_string(flags) + " 10 0 0 0 " + std::to_string(utime) + " " +
              std::to_string(stime) + " 0 0 20 0 1 0 " + std::to_string(start_time) + " 1234567 " +
              std::to_string(rss_pages) + " 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3\n");
    const std::string uid = std::to_string(::geteuid());
    write("proc/" + std::to_string(pid) + "/status",
          "Name:\t" + comm + "\nUid:\t" + uid + "\t" + uid + "\t" + uid + "\t" + uid + "\n");
  }

 private:
  std::filesystem::path root_;
};

}  // namespace halvix::testing
