// The files of a run that can be stopped and resumed: the output, appended
// to and synced, and the checkpoint that says how much of it is final.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cli/result_format.h"

namespace kubalto::cli {

// FNV-1a, 64 bits, continued over successive pieces.
inline constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
uint64_t Fnv1a(uint64_t hash, std::string_view bytes);

// A result file written through one descriptor. Tracks its length and a
// hash of everything in it, so that a checkpoint can tell its own output
// from another file on resume. Not thread-safe: one writer at a time; Sync
// may run alongside a writer.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  // Creates or empties the file. Returns an error message, empty on success.
  std::string Create(const std::string& path);
  // Opens an existing output to continue it: checks that its first `bytes`
  // bytes hash to `hash`, cuts it back to them and appends from there.
  std::string Continue(const std::string& path, uint64_t bytes, uint64_t hash);

  // Writes all of `data` at the end; false (and error() says why) on failure.
  bool Append(std::string_view data);
  // Forces the file's contents to disk.
  bool Sync();

  uint64_t bytes() const { return bytes_; }
  uint64_t hash() const { return hash_; }
  const std::string& error() const { return error_; }

 private:
  int fd_ = -1;
  std::string path_;
  uint64_t bytes_ = 0;
  uint64_t hash_ = kFnvOffset;
  std::string error_;
};

// True when a file (or anything else) exists at `path`.
bool PathExists(const std::string& path);
// The size of a regular file; nullopt when it cannot be examined.
std::optional<uint64_t> FileSize(const std::string& path);

// How far a run got: the output up to output_bytes is final, and the run
// goes on at next_unit with these totals.
struct Checkpoint {
  RunIdentity identity;
  size_t next_unit = 0;
  uint64_t output_bytes = 0;
  uint64_t output_hash = kFnvOffset;
  RunTotals totals;
  bool finished = false;  // the output holds the whole result and its summary

  std::string ToText() const;
  // Reads a checkpoint file's text; throws UsageError saying what is wrong.
  static Checkpoint Parse(const std::string& text, const std::string& path);
};

// Reads the checkpoint at `path`; nullopt when there is none. Throws
// UsageError for a file that cannot be read or is no valid checkpoint.
std::optional<Checkpoint> ReadCheckpoint(const std::string& path);

// Replaces the file at `path` by `text` so that a crash leaves either the
// old or the new contents: a temporary file beside it is written and
// synced, renamed over it, and the directory is synced. Returns an error
// message, empty on success.
std::string WriteFileAtomically(const std::string& path, const std::string& text);

}  // namespace kubalto::cli
