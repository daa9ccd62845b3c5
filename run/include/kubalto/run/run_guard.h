// What keeps a run from harming its own results or the machine: file
// identity and locks, the standard streams held open, the memory that the
// search threads may take. Plain POSIX and Linux, no options and no Qt, so
// that any front end can use it.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

#include "kubalto/run/run_terms.h"

namespace kubalto::run {

// A file as the system knows it, whatever the path that names it (relative
// or absolute, through a symbolic or a hard link).
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
std::optional<FileIdentity> IdentityOfFile(int fd);
// nullopt when nothing exists at `path` (or it cannot be examined).
std::optional<FileIdentity> IdentityOfPath(const std::string& path);
bool IsDirectory(const std::string& path);

// What a path names, following symbolic links.
enum class PathKind {
  kMissing,  // nothing, or nothing that can be examined
  kRegular,
  kDirectory,
  kPipe,  // a named pipe, or a pipe reached through /dev/fd
  kCharacterDevice,
  kOther,  // a socket or a block device
};
PathKind KindOfPath(const std::string& path);
// The directory a file of `path` is made in: "." for a bare name.
std::string DirectoryOfPath(const std::string& path);
// Whether two paths name one file: one device and inode when both exist;
// when neither does, one name in one directory (./out and out, d/../d/out),
// which opening either would create.
bool SameFile(const std::string& a, const std::string& b);

// An exclusive lock for the life of the process (or until the descriptor
// is closed) on an open file. A crashed run's lock goes with its process.
enum class LockResult {
  kLocked,
  kHeldElsewhere,  // another process holds it
  kUnsupported,    // the file system offers no locks
  kFailed,         // another error; errno says which
};
LockResult LockExclusively(int fd);

// Makes sure descriptors 0, 1 and 2 are open, so that no file opened later
// takes their place: one that came closed is put on /dev/null, read-only,
// so that writing to it still fails. Returns a bit mask of those that were
// closed (bit n for descriptor n).
int HoldStandardDescriptors();

// Whether `fd` is the writing end of a pipe (or a socket) whose reader has
// gone: a write would fail with EPIPE. Other files never say so.
bool ReaderGone(int fd);

// The memory a process may still take: the smaller of the system's
// available memory and what its control group (v2 or v1) leaves; nullopt
// when neither can be read.
std::optional<uint64_t> AvailableMemory();

// How many threads a run starts, given the memory that one thread takes
// (the engine's SearchMemoryPerThread for a search): `requested` of them when
// `explicit_jobs` and they fit, as many as fit (at most `requested`)
// otherwise; 0 when the request cannot be met (explicit and too many, or
// not even one fits).
int ThreadsThatFit(int requested, bool explicit_jobs, uint64_t per_thread,
                   std::optional<uint64_t> available);

// "830 MB", "3.4 GB": a size for messages.
std::string MemoryText(uint64_t bytes);

}  // namespace kubalto::run
