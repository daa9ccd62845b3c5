/*
 * Holds a run's output file, with the length and hash of what was written to it, and reads and
 * replaces its checkpoint. An output is opened and locked, then emptied or continued from a
 * checkpoint's byte count and hash, and only then appended to, so that the tally and the content
 * stay in step. Sync comes before a checkpoint that names those bytes, or a crash could leave the
 * checkpoint ahead of its output. Append and Sync return false and keep their message in error_,
 * ReadCheckpoint throws, and the other steps return a message, empty on success.
 */
#include "kubalto/run/run_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "kubalto/results/number_text.h"

namespace kubalto::run {
namespace {

// No checkpoint of ours comes near this; a larger file is not one.
constexpr uint64_t kMaxCheckpointBytes = 4 * 1024 * 1024;  // a census of counts keeps its tallies

// Reads errno, so it has to run before a close or unlink that may change it.
std::string SystemError(const std::string& what, const std::string& path) {
  return what + " " + Quoted(path) + ": " + std::strerror(errno);
}

// A write may take only part of the data, so the loop goes on with the rest. On false, some of the
// data may already be in the file, and errno still tells why.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace

OutputFile::~OutputFile() {
  // Closing also gives up the lock taken in Open.
  if (fd_ >= 0) ::close(fd_);
}

std::string OutputFile::Open(const std::string& path, std::string& warning) {
  path_ = path;
  const PathKind kind = KindOfPath(path);
  if (kind == PathKind::kDirectory) return "output " + Quoted(path) + " is a directory";
  if (kind == PathKind::kPipe) {
    // Opened for writing alone: read and write, this process would be the
    // pipe's reader itself, and what no one else reads would be lost (or
    // fill the pipe and block the run). Without a reader now, the run is
    // refused rather than left waiting for one.
    fd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0 && errno == ENXIO)
      return "output " + Quoted(path) + " is a pipe that nothing reads; start its reader first";
    // Only the open must not wait. Left non-blocking, a full pipe would fail with EAGAIN, which
    // WriteAll takes for an error.
    if (fd_ >= 0) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  } else {
    // Not O_TRUNC: nothing is cut before the lock is held.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // O_EXCL lets the first open succeed only if it made the file, so a file that was already
    // there never counts as created.
    created_ = fd_ >= 0;
    if (fd_ < 0 && errno == EEXIST) fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  }
  if (fd_ < 0) return SystemError("cannot open output", path);
  switch (LockExclusively(fd_)) {
    case LockResult::kLocked: break;
    case LockResult::kHeldElsewhere:
      return "output " + Quoted(path) +
             " is in use: another run holds its lock; wait for it to end, or give this run "
             "other files";
    case LockResult::kUnsupported:
      warning = "cannot lock " + Quoted(path) +
                ": its file system offers no locks; make sure no other run writes it";
      break;
    case LockResult::kFailed: return SystemError("cannot lock output", path);
  }
  return {};
}

void OutputFile::DiscardIfCreated() {
  // Removes only a file that this object made and that has no bytes on record; clearing created_
  // makes a second call do nothing.
  if (created_ && bytes_ == 0 && ::unlink(path_.c_str()) == 0) created_ = false;
}

bool OutputFile::is_regular() const {
  struct stat info {};
  return ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
}

std::string OutputFile::Empty() {
  // Pipes and devices cannot be cut, so for them only the tally starts again.
  if (is_regular() && ::ftruncate(fd_, 0) != 0) return SystemError("cannot empty", path_);
  bytes_ = 0;
  hash_ = kFnvOffset;
  return {};
}

// Checks the first bytes of the file against the checkpoint, and changes nothing until they all
// agree. With bytes at 100, a file of 90 is refused; one of 130 is cut back to 100, or refused if
// exact is set.
std::string OutputFile::Continue(uint64_t bytes, uint64_t hash, uint64_t lines, bool exact,
                                 const std::string& checkpoint_path) {
  const std::string changed = "output " + Quoted(path_) + " changed since checkpoint " +
                              Quoted(checkpoint_path) + " was written: ";
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return SystemError("cannot examine", path_);
  if (!S_ISREG(info.st_mode)) return "output " + Quoted(path_) + " is not a regular file";
  const auto size = static_cast<uint64_t>(info.st_size);
  if (size < bytes)
    return changed + "it holds " + std::to_string(size) + " bytes, fewer than the " +
           std::to_string(bytes) + " the run wrote";
  if (exact && size != bytes)
    return changed + "it holds " + std::to_string(size) + " bytes, not the " +
           std::to_string(bytes) + " of the finished run";
  if (::lseek(fd_, 0, SEEK_SET) < 0) return SystemError("cannot seek in", path_);
  std::vector<char> buffer(1 << 16);
  uint64_t read_total = 0;
  uint64_t prefix_hash = kFnvOffset;
  uint64_t prefix_lines = 0;
  // Starts as a newline so that an empty prefix, for which the loop never runs, passes the check
  // of the last byte below.
  char last = '\n';
  while (read_total < bytes) {
    // Never reads past the prefix, so a torn tail stays out of the hash: 70000 bytes are asked for
    // as 65536 and then 4464.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), bytes - read_total));
    const ssize_t got = ::read(fd_, buffer.data(), want);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return SystemError("cannot read", path_);
    if (got == 0) return changed + "it became shorter while it was read";
    const std::string_view piece(buffer.data(), static_cast<size_t>(got));
    prefix_hash = Fnv1a(prefix_hash, piece);
    prefix_lines += static_cast<uint64_t>(std::count(piece.begin(), piece.end(), '\n'));
    last = piece.back();
    read_total += static_cast<uint64_t>(got);
  }
  if (prefix_hash != hash)
    return changed +
           (exact ? "its content differs from what the run wrote"
                  : "its first " + std::to_string(bytes) + " bytes differ from what the run wrote");
  // The hash matched, so only a checkpoint whose counts were made to fit
  // the hash could disagree here; it is refused all the same.
  if (prefix_lines != lines || last != '\n')
    return "checkpoint " + Quoted(checkpoint_path) + " is damaged: it counts " +
           std::to_string(lines) + " lines of output where " + Quoted(path_) + " holds " +
           std::to_string(prefix_lines);
  // A torn line and anything else past the final point goes.
  if (!exact && ::ftruncate(fd_, static_cast<off_t>(bytes)) != 0)
    return SystemError("cannot cut back", path_);
  // Cutting a file does not move the offset, and the descriptor has no O_APPEND, so the position
  // is set here for the next Append.
  if (::lseek(fd_, 0, SEEK_END) < 0) return SystemError("cannot seek in", path_);
  bytes_ = bytes;
  hash_ = hash;
  return {};
}

bool OutputFile::Append(std::string_view data) {
  if (fd_ < 0 || !WriteAll(fd_, data)) {
    error_ = SystemError("cannot write", path_);
    return false;
  }
  // Length and hash move on only after the whole piece is written. After a failure the file may
  // hold more than they say, and Continue cuts such a tail.
  bytes_ += data.size();
  hash_ = Fnv1a(hash_, data);
  return true;
}

bool OutputFile::Sync() {
  // A character device (an output on /dev/stdout, say) has nothing to sync.
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) {
    error_ = SystemError("cannot sync", path_);
    return false;
  }
  return true;
}

bool PathExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::optional<uint64_t> FileSize(const std::string& path) {
  struct stat info {};
  // No value means missing or not a regular file, which differs from a regular file of size 0.
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(info.st_size);
}

std::optional<Checkpoint> ReadCheckpoint(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // Only a missing file means that there is no checkpoint. Other failures throw, so that an
    // unreadable one is not taken for a fresh start.
    if (errno == ENOENT) return std::nullopt;
    throw InputError{SystemError("cannot read checkpoint", path)};
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // The message is built before the close, which could overwrite errno.
      const std::string message = SystemError("cannot read checkpoint", path);
      ::close(fd);
      throw InputError{message};
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
    if (text.size() > kMaxCheckpointBytes) {
      ::close(fd);
      throw InputError{"checkpoint " + Quoted(path) + " is far too large to be a checkpoint"};
    }
  }
  ::close(fd);
  return Checkpoint::Parse(text, path);
}

// The text goes to a temporary file that is synced and then renamed over the path, so a reader
// finds the old content or the new, never a part.
std::string WriteFileAtomically(const std::string& path, const std::string& text) {
  if (IsDirectory(path)) return Quoted(path) + " is a directory";
  // A new name each time (O_EXCL inside mkstemp): never another file's.
  std::string temporary = path + ".XXXXXX";
  // Fills in the X characters in place, so temporary then holds the real name. It lies beside the
  // target because a rename cannot cross file systems.
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return SystemError("cannot create a temporary file beside", path);
  // mkostemp makes the file readable by its owner alone, hence the fchmod. The chain stops at the
  // first failure, whose errno is kept below.
  const bool written = ::fchmod(fd, 0644) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
  const int write_errno = errno;
  if (::close(fd) != 0 || !written) {
    // If writing failed, its errno is put back, as the close may have changed it; otherwise the
    // error is the close's own.
    errno = written ? errno : write_errno;
    const std::string message = SystemError("cannot write", temporary);
    ::unlink(temporary.c_str());
    return message;
  }
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string message = SystemError("cannot replace", path);
    ::unlink(temporary.c_str());
    return message;
  }
  // The rename itself is durable only once the directory is synced.
  const int directory = ::open(DirectoryOfPath(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A directory that cannot be opened or synced is not reported: the new file is already in place.
  if (directory >= 0) {
    ::fsync(directory);
    ::close(directory);
  }
  return {};
}

}  // namespace kubalto::run
