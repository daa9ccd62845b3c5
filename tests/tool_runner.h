// Runs the search tool for tests: in process with string streams, or as the
// real program, and reads what it wrote.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "kubalto/cli/search_tool.h"

extern char** environ;

namespace kubalto::cli::testing {

struct ToolRun {
  int code;
  std::string out;
  std::string err;
};

inline ToolRun RunTool(const std::vector<std::string>& args, const std::string& input = "") {
  std::istringstream in(input);
  std::ostringstream out, err;
  ToolIo io{in, out, err, false};
  const int code = RunSearchTool(args, io);
  return {code, out.str(), err.str()};
}

inline std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The one part of a result that differs between equal runs: the time, as
// `"seconds":1.234` in a summary and `1.234 s` in a closing message.
inline std::string WithoutSeconds(const std::string& text) {
  auto is_time = [](char c) { return (c >= '0' && c <= '9') || c == '.'; };
  std::string result;
  for (size_t i = 0; i < text.size();) {
    if (text.compare(i, 10, "\"seconds\":") == 0) {
      size_t end = i + 10;
      while (end < text.size() && is_time(text[end])) ++end;
      result += "<seconds>";
      i = end;
      continue;
    }
    if (text[i] >= '0' && text[i] <= '9' && (i == 0 || !is_time(text[i - 1]))) {
      size_t end = i;
      while (end < text.size() && is_time(text[end])) ++end;
      if (text.compare(end, 3, " s\n") == 0 && text.find('.', i) < end) {
        result += "<seconds>";
        i = end;
        continue;
      }
    }
    result += text[i++];
  }
  return result;
}

// A result without its progress count (`"progress_updates":N` in a
// summary, `N progress updates` in a closing message): with the reduction
// the one figure that threads may make larger than one thread, since a
// unit may search under a looser bound for a while.
inline std::string WithoutProgress(const std::string& text) {
  static const std::regex count(R"(("progress_updates":)[0-9]+|[0-9]+( progress updates?))");
  return std::regex_replace(text, count, "$1<progress>$2");
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  std::ostringstream text;
  text << stream.rdbuf();
  return text.str();
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A fresh directory for one test's files, removed with what it holds.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/kubalto-test-XXXXXX";
    path_ = mkdtemp(name);
  }
  ~TempDir() {
    const std::string command = "rm -rf '" + path_ + "'";
    if (std::system(command.c_str()) != 0) std::perror("rm");
  }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Starts the real program with `args`, its standard output and error going
// to /dev/null; returns its pid.
inline pid_t SpawnTool(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  std::string program = KUBALTO_SEARCH_BINARY;
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// How SpawnToolWith sets up the real program.
struct SpawnSetup {
  const char* stdout_path = "/dev/null";  // nullptr: standard output closed
  int stdout_fd = -1;                     // when >= 0: this descriptor instead
  const char* stderr_path = "/dev/null";
  long file_size_limit = -1;         // RLIMIT_FSIZE in bytes; -1: as inherited
  const char* stdin_path = nullptr;  // nullptr: as inherited
  bool ignore_sigpipe = false;       // SIGPIPE ignored, as some shells and daemons leave it
  long address_space_limit = -1;     // RLIMIT_AS in bytes; -1: as inherited
};

// Starts the real program as `setup` says; returns its pid.
inline pid_t SpawnToolWith(const std::vector<std::string>& args, const SpawnSetup& setup) {
  std::vector<std::string> copies = args;
  std::string program = KUBALTO_SEARCH_BINARY;
  std::vector<char*> argv = {program.data()};
  for (std::string& arg : copies) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child: only calls that are safe after fork in a threaded process.
  if (setup.file_size_limit >= 0) {
    const rlimit limit{static_cast<rlim_t>(setup.file_size_limit),
                       static_cast<rlim_t>(setup.file_size_limit)};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  if (setup.address_space_limit >= 0) {
    const rlimit limit{static_cast<rlim_t>(setup.address_space_limit),
                       static_cast<rlim_t>(setup.address_space_limit)};
    setrlimit(RLIMIT_AS, &limit);
  }
  if (setup.stdin_path != nullptr) dup2(open(setup.stdin_path, O_RDONLY), STDIN_FILENO);
  if (setup.ignore_sigpipe) signal(SIGPIPE, SIG_IGN);
  const int err = open(setup.stderr_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  dup2(err, STDERR_FILENO);
  if (setup.stdout_fd >= 0) {
    dup2(setup.stdout_fd, STDOUT_FILENO);
  } else if (setup.stdout_path == nullptr) {
    close(STDOUT_FILENO);
  } else {
    dup2(open(setup.stdout_path, O_WRONLY), STDOUT_FILENO);
  }
  execv(argv[0], argv.data());
  _exit(127);
}

// Waits for `pid`; returns its exit code, or 128 + signal when killed.
inline int WaitTool(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The arguments followed by more arguments.
inline std::vector<std::string> With(std::vector<std::string> args,
                                     const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

}  // namespace kubalto::cli::testing
