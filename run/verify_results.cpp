/*
 * Checks the cubes of a file or of standard input against one bound and reports the failing lines.
 * When no bound is given, a first pass over the whole input looks for it in the summaries; a file
 * is then rewound, while standard input is read again from a copy made during that pass. Both
 * passes use a LineReader on the buffer that `input` points to. The second pass skips blank lines
 * and readable summaries and counts the rest, and any failure among them makes the result false.
 */
#include "run/verify_results.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <optional>
#include <streambuf>

#include "engine/cube_checker.h"
#include "engine/search_driver.h"
#include "run/input_error.h"
#include "run/result_reader.h"
#include "run/run_guard.h"

namespace kubalto::run {

bool VerifyResults(const std::optional<std::string>& path, std::istream& in,
                   std::optional<int64_t> given_bound, std::ostream& report) {
  const bool from_stdin = !path || *path == "-";
  const std::string name = from_stdin ? "standard input" : Quoted(*path);

  std::ifstream file;
  // Borrowed, not owned: it points into `in`, `file` or `spool`. The last two are declared at
  // function scope so that they outlive the readers.
  std::streambuf* input = in.rdbuf();
  if (!from_stdin) {
    if (IsDirectory(*path)) {
      report << "no cube found: " << name << " is a directory\n";
      return false;
    }
    file.open(*path, std::ios::binary);
    if (!file) throw InputError{"cannot read " + name};
    input = file.rdbuf();
  }

  // Without --bound the bound is the one the summary names, and the summary
  // comes last: a first pass finds it (standard input is kept in an
  // unnamed temporary file for the second).
  int64_t bound = 100;
  std::string bound_source = "the default: no --bound and no summary";
  std::fstream spool;
  if (given_bound) {
    // With a bound given there is no first pass, so standard input is read directly and no
    // temporary file is made.
    bound = *given_bound;
    bound_source = "from --bound";
  } else {
    if (from_stdin) {
      char path[] = "/tmp/kubalto-verify-XXXXXX";
      // The stream reopens the new file by name, and unlink then removes the name while the open
      // stream keeps the data. The stream is tested only after unlink and close, so a failed open
      // leaves neither file nor descriptor behind.
      const int fd = ::mkstemp(path);
      if (fd < 0) throw InputError{"cannot make a temporary file to read standard input twice"};
      spool.open(path, std::ios::in | std::ios::out | std::ios::trunc | std::ios::binary);
      ::unlink(path);
      ::close(fd);
      if (!spool) throw InputError{"cannot make a temporary file to read standard input twice"};
    }
    LineReader first(*input, from_stdin ? spool.rdbuf() : nullptr);
    std::optional<int64_t> found;
    int64_t found_line = 0;
    std::string line, problem;
    // Runs to the end even once a bound is found: a later summary may disagree, and the copy must
    // hold all of the input.
    for (int64_t number = 1;; ++number) {
      const LineReader::Result result = first.Next(line);
      if (result == LineReader::Result::kEnd) break;
      if (result != LineReader::Result::kLine || !IsSummaryLine(line)) continue;
      const std::optional<int64_t> summary_bound = SummaryBound(line, problem);
      if (!summary_bound) continue;  // reported in the second pass
      if (found && *found != *summary_bound)
        throw InputError{"the summaries of lines " + std::to_string(found_line) + " and " +
                         std::to_string(number) + " of " + name + " name different bounds (" +
                         std::to_string(*found) + " and " + std::to_string(*summary_bound) +
                         "); give --bound"};
      found = summary_bound;
      found_line = number;
    }
    // Tested before the copy is used, as the second pass would otherwise judge only part of the
    // input.
    if (first.copy_failed()) throw InputError{"cannot keep standard input in a temporary file"};
    if (found) {
      bound = *found;
      bound_source = "from the summary";
    }
    if (from_stdin) {
      // The seek does more than go back to the first line: a file buffer that was being written
      // needs one before it can be read.
      spool.seekg(0);
      input = spool.rdbuf();
    } else {
      file.clear();
      file.seekg(0);
    }
  }

  LineReader reader(*input, nullptr);
  int64_t cubes = 0;
  int64_t failed = 0;
  std::string line;
  for (int64_t line_number = 1;; ++line_number) {
    const LineReader::Result result = reader.Next(line);
    if (result == LineReader::Result::kEnd) break;
    std::string problem;
    bool cube_line = true;  // as far as can be told; else the message names the line only
    if (result == LineReader::Result::kTooLong) {
      cube_line = false;
      problem = "line of " + std::to_string(reader.length()) +
                " bytes, longer than any result's (" + std::to_string(kMaxLineBytes) +
                " at most), starting '" + Printable(std::string_view(line).substr(0, 40)) + "...'";
    } else if (IsBlank(line)) {
      continue;
    } else if (IsSummaryLine(line)) {
      // The summary's bound is not compared with the one in use: with 100 given and 69 in the
      // summary, cubes are held to 100.
      if (SummaryBound(line, problem)) continue;
      cube_line = false;
    }
    // Overlong lines and unreadable summaries are counted here as well, so `failed` never exceeds
    // `cubes`.
    ++cubes;
    std::vector<std::string> faults;
    if (problem.empty()) {
      const std::vector<int64_t> entries = CubeEntriesOfLine(line, problem);
      if (problem.empty()) {
        Cube cube;
        // The copy checks no length; it relies on an empty `problem` meaning that there are
        // exactly as many entries as a Cube holds.
        std::copy(entries.begin(), entries.end(), cube.begin());
        faults = CheckCube(cube, bound).faults;
      }
    }
    if (!problem.empty()) faults.insert(faults.begin(), problem);
    if (faults.empty()) continue;
    ++failed;
    if (cube_line) {
      report << "cube " << cubes << " (line " << line_number << ") fails: " << faults.front();
    } else {
      report << "line " << line_number << " fails: " << faults.front();
    }
    if (faults.size() > 1) report << " (and " << faults.size() - 1 << " more faults)";
    report << '\n';
  }
  if (input->pubseekoff(0, std::ios::cur) == -1 && !from_stdin && file.bad())
    throw InputError{"cannot read " + name};

  const std::string bound_text = "(bound " + std::to_string(bound) + ", " + bound_source + ")";
  if (cubes == 0) {
    report << "no cube found in " << name << ' ' << bound_text << '\n';
    return false;
  }
  if (failed == 0) {
    report << cubes << (cubes == 1 ? " cube" : " cubes") << " checked, all sound " << bound_text
           << '\n';
    return true;
  }
  report << failed << " of " << cubes << " cubes failed " << bound_text << '\n';
  return false;
}

}  // namespace kubalto::run
