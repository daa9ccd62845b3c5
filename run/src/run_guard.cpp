/*
 * Answers a run's questions to the system: which file a path names, whether a lock can be had,
 * whether a pipe still has a reader, and how much memory is left. Files are compared by device and
 * inode, so that two names or a link for one file are recognised. The memory left is the smaller
 * of what the system and the control group allow, and ThreadsThatFit turns it into a number of
 * threads. An answer that cannot be had is nullopt, which ThreadsThatFit takes as no limit.
 */
#include "kubalto/run/run_guard.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <string_view>

namespace kubalto::run {
namespace {

// The first whole number in a small file such as memory.max; nullopt for
// "max" or anything unreadable.
std::optional<uint64_t> NumberInFile(const std::string& path) {
  std::ifstream stream(path);
  std::string text;
  if (!(stream >> text)) return std::nullopt;
  uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole word must be a number: "12k" is refused rather than read as 12, as is a value too
  // large for 64 bits.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// MemAvailable of /proc/meminfo, in bytes.
std::optional<uint64_t> SystemAvailable() {
  std::ifstream stream("/proc/meminfo");
  std::string key, unit;
  uint64_t kilobytes = 0;
  while (stream >> key >> kilobytes) {
    // Takes the rest of the line, such as " kB", so that the next key starts on a new line.
    std::getline(stream, unit);
    if (key == "MemAvailable:") return kilobytes * 1024;
  }
  return std::nullopt;
}

// What the process's control group leaves: limit minus usage, for the
// group named in /proc/self/cgroup (v2 "0::/path", v1 "N:memory:/path").
std::optional<uint64_t> GroupAvailable() {
  std::ifstream stream("/proc/self/cgroup");
  // Several lines may name a group with a limit; the tightest one counts.
  std::optional<uint64_t> least;
  for (std::string line; std::getline(stream, line);) {
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    // For "4:memory:/a" the colons are at 1 and 8, which gives "memory" and "/a". Later colons
    // stay in the path.
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    std::optional<uint64_t> limit, usage;
    if (controllers.empty()) {
      limit = NumberInFile("/sys/fs/cgroup" + path + "/memory.max");
      usage = NumberInFile("/sys/fs/cgroup" + path + "/memory.current");
    } else if (controllers == "memory" || controllers.find("memory,") != std::string::npos ||
               controllers.find(",memory") != std::string::npos) {
      limit = NumberInFile("/sys/fs/cgroup/memory" + path + "/memory.limit_in_bytes");
      usage = NumberInFile("/sys/fs/cgroup/memory" + path + "/memory.usage_in_bytes");
      // A v1 group seen from inside its own mount.
      if (!limit) {
        limit = NumberInFile("/sys/fs/cgroup/memory/memory.limit_in_bytes");
        usage = NumberInFile("/sys/fs/cgroup/memory/memory.usage_in_bytes");
      }
    }
    if (!limit) continue;
    // Usage may stand above the limit, where the unsigned difference would wrap: limit 100 and
    // usage 120 leave 0. An unknown usage counts as 0.
    const uint64_t left = *limit > usage.value_or(0) ? *limit - usage.value_or(0) : 0;
    least = least ? std::min(*least, left) : left;
  }
  return least;
}

}  // namespace

std::optional<FileIdentity> IdentityOfFile(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

std::optional<FileIdentity> IdentityOfPath(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

PathKind KindOfPath(const std::string& path) {
  struct stat info {};
  // stat follows links, so a link to nothing is missing too, as is a path that cannot be examined.
  if (::stat(path.c_str(), &info) != 0) return PathKind::kMissing;
  if (S_ISREG(info.st_mode)) return PathKind::kRegular;
  if (S_ISDIR(info.st_mode)) return PathKind::kDirectory;
  if (S_ISFIFO(info.st_mode)) return PathKind::kPipe;
  if (S_ISCHR(info.st_mode)) return PathKind::kCharacterDevice;
  return PathKind::kOther;
}

// "a/b" gives "a", "b" gives "." and "/b" gives "/".
std::string DirectoryOfPath(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool SameFile(const std::string& a, const std::string& b) {
  const std::optional<FileIdentity> first = IdentityOfPath(a);
  const std::optional<FileIdentity> second = IdentityOfPath(b);
  // If only one of the two exists they differ, since an empty identity never equals a set one. If
  // neither does, the last name and the directory decide.
  if (first || second) return first == second;
  // Without a slash, rfind gives npos, and adding 1 wraps to 0, which keeps the whole name.
  const auto name = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
  if (name(a) != name(b)) return false;
  const std::optional<FileIdentity> directory = IdentityOfPath(DirectoryOfPath(a));
  // Two missing directories would compare equal as nullopt, so the first must exist.
  return directory && directory == IdentityOfPath(DirectoryOfPath(b));
}

// Never waits for the lock. It belongs to the open file, so a second open of the same path, even
// in this process, finds it held.
LockResult LockExclusively(int fd) {
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return LockResult::kLocked;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return LockResult::kHeldElsewhere;
    if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOTSUP || errno == ENOSYS)
      return LockResult::kUnsupported;
    return LockResult::kFailed;
  }
}

bool ReaderGone(int fd) {
  // Linux reports POLLERR on a pipe's writing end once no reader is left.
  pollfd entry{fd, 0, 0};
  // The timeout of 0 returns at once, and both events are reported without being asked for.
  return ::poll(&entry, 1, 0) == 1 && (entry.revents & (POLLERR | POLLHUP)) != 0;
}

// Fills closed descriptors among 0 to 2, so that a file opened later cannot take such a number and
// receive text meant for a standard stream. The result has a bit for each one that was closed: 0
// and 2 give 5.
int HoldStandardDescriptors() {
  int closed = 0;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    closed |= 1 << fd;
    // The lowest free descriptor: this one, as the ones below are open.
    // Read-only, so that a write to a closed output still fails (EBADF)
    // instead of vanishing.
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
  return closed;
}

std::optional<uint64_t> AvailableMemory() {
  const std::optional<uint64_t> system = SystemAvailable();
  const std::optional<uint64_t> group = GroupAvailable();
  if (system && group) return std::min(*system, *group);
  return system ? system : group;
}

// With 1000 bytes available and 300 per thread, 3 threads fit. A request for 8 becomes 3, or 0 if
// the number was given explicitly; 0 also results when not even one fits.
int ThreadsThatFit(int requested, bool explicit_jobs, uint64_t per_thread,
                   std::optional<uint64_t> available) {
  if (!available || per_thread == 0) return requested;
  const uint64_t fit = *available / per_thread;
  if (fit >= static_cast<uint64_t>(requested)) return requested;
  // Here fit is below requested, so the cast to int cannot overflow.
  return explicit_jobs ? 0 : static_cast<int>(fit);
}

std::string MemoryText(uint64_t bytes) {
  char text[32];
  const double megabytes = static_cast<double>(bytes) / (1024.0 * 1024.0);
  if (megabytes < 1024) {
    // Amounts below 1 MB, 0 included, show as "1 MB"; from 1024 MB on the text is in GB, so 1536
    // MB gives "1.5 GB".
    std::snprintf(text, sizeof text, "%.0f MB", std::max(megabytes, 1.0));
  } else {
    std::snprintf(text, sizeof text, "%.1f GB", megabytes / 1024);
  }
  return text;
}

}  // namespace kubalto::run
