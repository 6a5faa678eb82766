#include "filesystem_facts.hpp"

namespace halvix::sysinfo::windows {

bool asks_volume(DriveType type) {
  return type == DriveType::fixed || type == DriveType::removable || type == DriveType::cdrom;
}

FilesystemFigures drive_entry(const DriveFacts& facts) {
  FilesystemFigures f;
  // "C:" from "C:\": the letter is how a user names a drive that has no label.
  const std::string letter = facts.root.substr(0, facts.root.find_last_not_of('\\') + 1);
  f.device = facts.label.empty() ? letter : facts.label;
  f.fstype = facts.filesystem;
  f.mountpoint = facts.root;
  f.size_bytes = facts.total;
  f.free_bytes = facts.free;
  f.avail_bytes = facts.available;
  f.read_only = (facts.flags & kReadOnlyVolume) != 0;
  return f;  // no inode table: files stay unknown
}

}  // namespace halvix::sysinfo::windows
