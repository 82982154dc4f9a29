#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brenvik::testing {

struct RunResult {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
  long peakMemoryKiB = 0;  // the largest resident size of the program or a child it waited for
};

struct RunOptions {
  // Variables to set (a value) or remove (nullopt) on top of the test's own environment.
  std::map<std::string, std::optional<std::string>> env;
  std::string stdinText;
  std::string workDir;
};

// Runs `program` with `args` as a user would, with standard input fed from `stdinText` and both
// outputs captured.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunOptions& options = {});

// RunProgram on the built brenvik binary.
RunResult RunBrenvik(const std::vector<std::string>& args, const RunOptions& options = {});

// Runs a shell command line with a terminal as its standard streams, through script(1); TERM is
// xterm-256color unless `options` sets or removes it. The terminal turns each line feed of the
// output into CR LF.
RunResult RunInTerminal(const std::string& commandLine, const RunOptions& options = {});

}  // namespace brenvik::testing
