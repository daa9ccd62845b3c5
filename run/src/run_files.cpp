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

#include "json_lite.h"
#include "kubalto/run/number_text.h"

namespace kubalto::run {
namespace {

// No checkpoint of ours comes near this; a larger file is not one.
constexpr uint64_t kMaxCheckpointBytes = 64 * 1024;

std::string SystemError(const std::string& what, const std::string& path) {
  return what + " " + Quoted(path) + ": " + std::strerror(errno);
}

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

std::string HashText(uint64_t hash) {
  std::string text(16, '0');
  for (size_t i = 16; i-- > 0; hash >>= 4) text[i] = "0123456789abcdef"[hash & 15];
  return text;
}

std::optional<uint64_t> ParseHash(const std::string& text) {
  if (text.size() != 16) return std::nullopt;
  uint64_t hash = 0;
  for (char c : text) {
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (digit < 0) return std::nullopt;
    hash = hash << 4 | static_cast<uint64_t>(digit);
  }
  return hash;
}

// Where the checksum starts; it covers every byte before this.
constexpr std::string_view kChecksumKey = ",\"checksum\":\"";

}  // namespace

uint64_t Fnv1a(uint64_t hash, std::string_view bytes) {
  for (char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

OutputFile::~OutputFile() {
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
    if (fd_ >= 0) ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  } else {
    // Not O_TRUNC: nothing is cut before the lock is held.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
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
  if (created_ && bytes_ == 0 && ::unlink(path_.c_str()) == 0) created_ = false;
}

bool OutputFile::is_regular() const {
  struct stat info {};
  return ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
}

std::string OutputFile::Empty() {
  if (is_regular() && ::ftruncate(fd_, 0) != 0) return SystemError("cannot empty", path_);
  bytes_ = 0;
  hash_ = kFnvOffset;
  return {};
}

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
  char last = '\n';
  while (read_total < bytes) {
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
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(info.st_size);
}

std::string Checkpoint::ToText() const {
  const std::string body = "{\"kubalto_checkpoint\":" + std::to_string(kVersion) + "," +
                           identity.JsonMembers() + ",\"next_unit\":" + std::to_string(next_unit) +
                           ",\"output_bytes\":" + std::to_string(output_bytes) +
                           ",\"output_fnv1a\":\"" + HashText(output_hash) +
                           "\",\"cubes\":" + std::to_string(totals.cubes) +
                           ",\"progress_updates\":" + std::to_string(totals.progress_updates) +
                           ",\"best_upper_bound\":" + std::to_string(totals.best_upper_bound) +
                           ",\"seconds\":" + SecondsText(totals.seconds) +
                           ",\"finished\":" + (finished ? "true" : "false");
  return body + std::string(kChecksumKey) + HashText(Fnv1a(kFnvOffset, body)) + "\"}\n";
}

Checkpoint Checkpoint::Parse(const std::string& text, const std::string& path) {
  const std::string what = "checkpoint " + Quoted(path);
  std::string error;
  const std::optional<JsonValue> json = ParseJson(text, error);
  if (!json) throw InputError{what + " is damaged: it is not valid JSON (" + error + ")"};
  const JsonValue* version =
      json->kind == JsonValue::Kind::kObject ? json->Find("kubalto_checkpoint") : nullptr;
  if (version == nullptr)
    throw InputError{.message = what + " is not the checkpoint of a run",
                     .kind = InputErrorKind::kNotACheckpoint,
                     .file = path};
  const std::optional<int64_t> number =
      version->kind == JsonValue::Kind::kNumber ? ParseInteger(version->text) : std::nullopt;
  if (number && *number >= 1 && *number < kVersion)
    throw InputError{.message = what +
                                " was made by an older version, whose checkpoints this one "
                                "cannot trust; remove it and the output to start afresh",
                     .kind = InputErrorKind::kCheckpointTooOld,
                     .file = path};
  if (!number || *number != kVersion)
    throw InputError{what + " has a version this program does not know"};
  // The checksum covers everything before its own member.
  const size_t checksum_at = text.rfind(kChecksumKey);
  const JsonValue* checksum = json->Find("checksum");
  const std::optional<uint64_t> recorded =
      checksum != nullptr && checksum->kind == JsonValue::Kind::kString ? ParseHash(checksum->text)
                                                                        : std::nullopt;
  if (checksum_at == std::string::npos || !recorded ||
      *recorded != Fnv1a(kFnvOffset, std::string_view(text).substr(0, checksum_at)))
    throw InputError{what +
                     " is damaged: its checksum does not match its content (it was changed "
                     "after the run wrote it)"};
  Checkpoint checkpoint;
  try {
    checkpoint.identity = RunIdentity::FromJson(*json);
    const RunDescription& run = checkpoint.identity.description;
    const UnitRange units = checkpoint.identity.units();
    checkpoint.next_unit = static_cast<size_t>(IntegerField(
        *json, "next_unit", static_cast<int64_t>(units.first), static_cast<int64_t>(units.end)));
    checkpoint.output_bytes = static_cast<uint64_t>(
        IntegerField(*json, "output_bytes", 0, std::numeric_limits<int64_t>::max()));
    const std::optional<uint64_t> hash = ParseHash(StringField(*json, "output_fnv1a"));
    if (!hash) throw JsonFieldError{"\"output_fnv1a\" is not 16 hexadecimal digits"};
    checkpoint.output_hash = *hash;
    checkpoint.totals.cubes = IntegerField(
        *json, "cubes", 0, run.max_cubes > 0 ? std::min(run.max_cubes, kMaxCount) : kMaxCount);
    checkpoint.totals.progress_updates = IntegerField(*json, "progress_updates", 0, kMaxCount);
    // A hunt that found a cube searches below its extent, which is at
    // least 64 for any cube; otherwise the bound is the set-up one. A value
    // outside would start the search's levels outside its value pool.
    const bool hunted = run.reduce && checkpoint.totals.cubes > 0;
    checkpoint.totals.best_upper_bound = static_cast<int32_t>(
        IntegerField(*json, "best_upper_bound", hunted ? 64 : run.bound + 1, run.bound + 1));
    checkpoint.totals.seconds = NumberField(*json, "seconds");
    if (!(checkpoint.totals.seconds >= 0 && checkpoint.totals.seconds <= kMaxSeconds))
      throw JsonFieldError{"\"seconds\" is not a time"};
    checkpoint.finished = BoolField(*json, "finished");
    // Numbers that contradict each other.
    if (checkpoint.finished && checkpoint.next_unit != units.end)
      throw JsonFieldError{"it is finished but stops at unit " +
                           std::to_string(checkpoint.next_unit)};
    if (!checkpoint.finished && run.max_cubes > 0 && checkpoint.totals.cubes >= run.max_cubes)
      throw JsonFieldError{"it counts all the cubes asked for but is not finished"};
  } catch (const JsonFieldError& error) {
    throw InputError{what + " is damaged: " + error.message};
  }
  return checkpoint;
}

std::optional<Checkpoint> ReadCheckpoint(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw InputError{SystemError("cannot read checkpoint", path)};
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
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

std::string WriteFileAtomically(const std::string& path, const std::string& text) {
  if (IsDirectory(path)) return Quoted(path) + " is a directory";
  // A new name each time (O_EXCL inside mkstemp): never another file's.
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) return SystemError("cannot create a temporary file beside", path);
  const bool written = ::fchmod(fd, 0644) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
  const int write_errno = errno;
  if (::close(fd) != 0 || !written) {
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
  if (directory >= 0) {
    ::fsync(directory);
    ::close(directory);
  }
  return {};
}

}  // namespace kubalto::run
