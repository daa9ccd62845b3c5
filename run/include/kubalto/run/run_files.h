// The files of a run that can be stopped and resumed: the output, appended
// to and synced, and the checkpoint that says how much of it is final.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kubalto/results/checkpoint.h"
#include "kubalto/results/input_error.h"
#include "kubalto/results/result_format.h"
#include "kubalto/run/run_guard.h"
#include "kubalto/run/run_terms.h"

namespace kubalto::run {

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

  // Opens the output, creating it when missing but never emptying it, and
  // takes its lock: one run at a time writes a file. A named pipe is
  // opened for writing only, and only when its reader is there. Returns an
  // error message, empty on success; `warning` says when the file system
  // has no locks (the run goes on without).
  std::string Open(const std::string& path, std::string& warning);
  // Empties the opened file, for a fresh run.
  std::string Empty();
  // Continues the opened file: checks that its first `bytes` bytes hash to
  // `hash` and hold `lines` lines (with `exact`, that nothing follows
  // them), cuts it back to them and appends from there. A mismatch says
  // that the output changed since the checkpoint was written.
  std::string Continue(uint64_t bytes, uint64_t hash, uint64_t lines, bool exact,
                       const std::string& checkpoint_path);
  // Removes the file again when Open created it and nothing was written:
  // a refused run leaves no empty output behind.
  void DiscardIfCreated();
  // The identity of the opened file.
  std::optional<FileIdentity> identity() const { return IdentityOfFile(fd_); }
  bool is_regular() const;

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
  bool created_ = false;
  std::string error_;
};

// True when a file (or anything else) exists at `path`.
bool PathExists(const std::string& path);
// The size of a regular file; nullopt when it cannot be examined.
std::optional<uint64_t> FileSize(const std::string& path);

// Reads the checkpoint at `path`; nullopt when there is none. Throws
// InputError for a file that cannot be read or is no valid checkpoint.
std::optional<Checkpoint> ReadCheckpoint(const std::string& path);

// Replaces the file at `path` by `text` so that a crash leaves either the
// old or the new contents: a temporary file of a new, unique name beside it
// is written and synced, renamed over it, and the directory is synced.
// Returns an error message, empty on success.
std::string WriteFileAtomically(const std::string& path, const std::string& text);

}  // namespace kubalto::run
