/*
 * Keeps a run's output and its checkpoint on disk in such a way that a stopped run can go on.
 * OutputFile appends to the output while counting and hashing the bytes; a Checkpoint records that
 * count and hash beside the run's identity and next unit. On resumption ReadCheckpoint parses and
 * checks the record, and OutputFile::Continue accepts the output only if its beginning matches,
 * then cuts off the rest. The order to keep is Append, Sync, then WriteFileAtomically for the
 * checkpoint, so that a checkpoint never counts bytes that are not yet on disk. File operations
 * report failure as a message or false, checkpoint reading by throwing UsageError.
 */
#include "cli/run_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "cli/json_lite.h"

namespace kubalto::cli {
namespace {

// No checkpoint of ours comes near this; a larger file is not one.
constexpr uint64_t kMaxCheckpointBytes = 64 * 1024;

// Reads errno, so it must run before any cleanup call such as close or unlink that could overwrite
// it.
std::string SystemError(const std::string& what, const std::string& path) {
  return what + " " + Quoted(path) + ": " + std::strerror(errno);
}

// write may take only part of the data, so the loop drops what was taken and goes on with the
// rest. On failure errno is left for SystemError, and a first part of the data may already be in
// the file.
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

// "runs/a.json" gives "runs", "/a.json" gives "/", and a bare "a.json" gives the current
// directory.
std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Zero padding keeps the text at exactly 16 digits, the only length ParseHash accepts; the 17th
// byte is for the terminating zero.
std::string HashText(uint64_t hash) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

// Accepts lower-case digits only, as HashText writes them. Sixteen digits of four bits fill the 64
// bits exactly, so the shift loses nothing.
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

}  // namespace

// Takes the hash so far and returns it extended, so hashing in pieces gives the same value as
// hashing the whole at once. Append and Continue rely on this, since they split the bytes
// differently.
uint64_t Fnv1a(uint64_t hash, std::string_view bytes) {
  for (char c : bytes) {
    // Without the cast, a byte above 127 would be sign-extended where char is signed and would
    // disturb the upper bits.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Empties a file that already exists, so a caller that wants to keep one must check first. An
// empty return means success.
std::string OutputFile::Create(const std::string& path) {
  path_ = path;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd_ < 0) return SystemError("cannot create", path);
  return {};
}

// The tests for file type, size and hash all come before the cut, so a file that belongs to
// something else is refused unchanged. If the checkpoint counts 1000 bytes and the file holds
// 1040, the first 1000 are hashed, the last 40 removed, and writing resumes at 1000.
std::string OutputFile::Continue(const std::string& path, uint64_t bytes, uint64_t hash) {
  path_ = path;
  fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd_ < 0) return SystemError("cannot open", path);
  struct stat info {};
  if (::fstat(fd_, &info) != 0) return SystemError("cannot examine", path);
  if (!S_ISREG(info.st_mode)) return Quoted(path) + " is not a regular file";
  if (static_cast<uint64_t>(info.st_size) < bytes)
    return Quoted(path) + " holds " + std::to_string(info.st_size) +
           " bytes, fewer than the checkpoint's " + std::to_string(bytes) +
           ": it is not the output that checkpoint belongs to";
  std::vector<char> buffer(1 << 16);
  uint64_t read_total = 0;
  uint64_t prefix_hash = kFnvOffset;
  while (read_total < bytes) {
    // Never asks for more than remains of the prefix, as bytes past it must not enter the hash.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), bytes - read_total));
    const ssize_t got = ::read(fd_, buffer.data(), want);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return SystemError("cannot read", path);
    prefix_hash = Fnv1a(prefix_hash, {buffer.data(), static_cast<size_t>(got)});
    read_total += static_cast<uint64_t>(got);
  }
  if (prefix_hash != hash)
    return "the first " + std::to_string(bytes) + " bytes of " + Quoted(path) +
           " differ from what the run wrote: it is not the output that checkpoint belongs to";
  // A torn line and anything else past the final point goes.
  if (::ftruncate(fd_, static_cast<off_t>(bytes)) != 0) return SystemError("cannot cut back", path);
  if (::lseek(fd_, 0, SEEK_END) < 0) return SystemError("cannot seek in", path);
  // Append extends these two, so they have to start from the checkpoint's values for the next
  // checkpoint to describe the whole file.
  bytes_ = bytes;
  hash_ = hash;
  return {};
}

// Count and hash move only after the whole of the data is written. After a failure they still
// describe the last complete append, and Continue can cut off a partial one.
bool OutputFile::Append(std::string_view data) {
  if (!WriteAll(fd_, data)) {
    error_ = SystemError("cannot write", path_);
    return false;
  }
  bytes_ += data.size();
  hash_ = Fnv1a(hash_, data);
  return true;
}

// Append hands data to the system, which may hold it in memory; this forces it to disk. Were a
// checkpoint to get there first, a crash could leave the output shorter than it claims, and
// Continue would refuse the file.
bool OutputFile::Sync() {
  if (::fsync(fd_) != 0) {
    error_ = SystemError("cannot sync", path_);
    return false;
  }
  return true;
}

bool PathExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// nullopt stands for a missing path and also for anything that is not a regular file, whose size
// would say nothing about its contents.
std::optional<uint64_t> FileSize(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<uint64_t>(info.st_size);
}

std::string Checkpoint::ToText() const {
  char seconds[64];
  std::snprintf(seconds, sizeof seconds, "%.3f", totals.seconds);
  // The identity's members lie flat beside the progress ones, so Parse can hand the same object to
  // RunIdentity::FromJson. The hash is a string because a 64-bit unsigned value can exceed the
  // signed range that integer fields are read in.
  return "{\"kubalto_checkpoint\":1," + identity.JsonMembers() +
         ",\"next_unit\":" + std::to_string(next_unit) +
         ",\"output_bytes\":" + std::to_string(output_bytes) + ",\"output_fnv1a\":\"" +
         HashText(output_hash) + "\",\"cubes\":" + std::to_string(totals.cubes) +
         ",\"progress_updates\":" + std::to_string(totals.progress_updates) +
         ",\"best_upper_bound\":" + std::to_string(totals.best_upper_bound) +
         ",\"seconds\":" + seconds + ",\"finished\":" + (finished ? "true" : "false") + "}\n";
}

// Each kind of failure has its own message: not JSON, not a checkpoint, an unknown version, or
// damaged. Field errors inside are turned into UsageError with the path in front.
Checkpoint Checkpoint::Parse(const std::string& text, const std::string& path) {
  const std::string what = "checkpoint " + Quoted(path);
  std::string error;
  const std::optional<JsonValue> json = ParseJson(text, error);
  if (!json) throw UsageError{what + " is not valid JSON (" + error + ")"};
  if (json->kind != JsonValue::Kind::kObject || json->Find("kubalto_checkpoint") == nullptr)
    throw UsageError{what + " is not a kubalto-search checkpoint"};
  Checkpoint checkpoint;
  try {
    // Has its own try block so that another version is reported as such, before the later fields,
    // which might differ, are read and called damaged.
    if (IntegerField(*json, "kubalto_checkpoint", 1, 1) != 1) throw JsonFieldError{};
  } catch (const JsonFieldError&) {
    throw UsageError{what + " has a version this program does not know"};
  }
  try {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    checkpoint.identity = RunIdentity::FromJson(*json);
    const RunIdentity& identity = checkpoint.identity;
    // The end itself is allowed and means no unit is left: for units 3 to 7, values from 3 to 7
    // pass.
    checkpoint.next_unit = static_cast<size_t>(
        IntegerField(*json, "next_unit", static_cast<int64_t>(identity.units.first),
                     static_cast<int64_t>(identity.units.end)));
    checkpoint.output_bytes = static_cast<uint64_t>(IntegerField(*json, "output_bytes", 0, kMax));
    const std::optional<uint64_t> hash = ParseHash(StringField(*json, "output_fnv1a"));
    if (!hash) throw JsonFieldError{"\"output_fnv1a\" is not 16 hexadecimal digits"};
    checkpoint.output_hash = *hash;
    // A max_cubes of 0 sets no limit; otherwise a run cannot have written more than it.
    checkpoint.totals.cubes =
        IntegerField(*json, "cubes", 0, identity.max_cubes > 0 ? identity.max_cubes : kMax);
    checkpoint.totals.progress_updates = IntegerField(*json, "progress_updates", 0, kMax);
    // A hunt that found a cube searches below its extent, which is at
    // least 64 for any cube; otherwise the bound is the set-up one. A value
    // outside would start the search's levels outside its value pool.
    const bool hunted = identity.reduce && checkpoint.totals.cubes > 0;
    // With a bound of 100, a hunt that has found a cube may hold 64 to 101; in the other cases
    // both limits are 101 and nothing else passes.
    checkpoint.totals.best_upper_bound = static_cast<int32_t>(IntegerField(
        *json, "best_upper_bound", hunted ? 64 : identity.bound + 1, identity.bound + 1));
    checkpoint.totals.seconds = NumberField(*json, "seconds");
    if (!std::isfinite(checkpoint.totals.seconds) || checkpoint.totals.seconds < 0)
      throw JsonFieldError{"\"seconds\" is not a time"};
    checkpoint.finished = BoolField(*json, "finished");
  } catch (const JsonFieldError& error) {
    throw UsageError{what + " is damaged: " + error.message};
  }
  return checkpoint;
}

// nullopt means only that there is no such file. Other failures throw, so an unreadable checkpoint
// is not mistaken for a run that never started.
std::optional<Checkpoint> ReadCheckpoint(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw UsageError{SystemError("cannot read checkpoint", path)};
  }
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const std::string message = SystemError("cannot read checkpoint", path);
      ::close(fd);
      throw UsageError{message};
    }
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
    // Checked after each piece, so reading stops at most one buffer past the limit, however large
    // the file is.
    if (text.size() > kMaxCheckpointBytes) {
      ::close(fd);
      throw UsageError{"checkpoint " + Quoted(path) + " is far too large to be a checkpoint"};
    }
  }
  ::close(fd);
  return Checkpoint::Parse(text, path);
}

// Writes a temporary file beside the target and renames it over it, so a reader finds either the
// old text or the new one, never a part. Being in the same directory keeps the rename within one
// file system. The temporary name is fixed, so a path must have one writer at a time.
std::string WriteFileAtomically(const std::string& path, const std::string& text) {
  const std::string temporary = path + ".tmp";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return SystemError("cannot create", temporary);
  // The sync has to precede the rename: otherwise a crash could leave the new name on a file whose
  // data never reached the disk.
  if (!WriteAll(fd, text) || ::fsync(fd) != 0) {
    const std::string message = SystemError("cannot write", temporary);
    ::close(fd);
    ::unlink(temporary.c_str());
    return message;
  }
  if (::close(fd) != 0) return SystemError("cannot write", temporary);
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    const std::string message = SystemError("cannot replace", path);
    ::unlink(temporary.c_str());
    return message;
  }
  // The rename itself is durable only once the directory is synced.
  const int directory = ::open(DirectoryOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // The new text is already in place here, so failing to open or sync the directory is not
  // reported as an error.
  if (directory >= 0) {
    ::fsync(directory);
    ::close(directory);
  }
  return {};
}

}  // namespace kubalto::cli
