// Exclusive use of a serial device the way other serial programs on Linux
// see it: a UUCP lock file LCK..NAME holding the owner's process id, and
// flock(2) on the open device.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace tolvar::linux_pc {

inline constexpr const char* kLockDir = "/var/lock";

// The lock file of a device: LCK.. and the device's name below /dev/ with
// "/" as "_" (symbolic links resolved); empty when the directory is not
// writable, and then no lock file is used.
std::string lock_file_path(const std::string& device, const std::string& lock_dir = kLockDir);

// Makes the lock file. A lock of a process that no longer runs, or one that
// holds no process id, is removed first. False when a running process
// holds it: `reason` says which one ("is in use by process 1234 (tolvar-ms)").
bool take_lock_file(const std::string& path, std::string& reason);
// The running process that a lock file names, if any.
std::optional<pid_t> lock_file_holder(const std::string& path);
// Removes the lock file if it is still ours.
void release_lock_file(const std::string& path);

// The process holding flock(2) on the device open as `fd`, from /proc/locks.
std::optional<pid_t> flock_holder(int fd);
// "process 1234 (tolvar-ms)".
std::string describe_process(pid_t pid);

}  // namespace tolvar::linux_pc
