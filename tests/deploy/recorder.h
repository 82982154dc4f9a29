#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "deploy/incremental.h"
#include "deploy/interfaces.h"

namespace brenvik::deploy::fakes {

// One journal of everything the pipelines asked for, in order: "step: <label>", "info: <text>",
// "run: <command>" (also for RunOutput), "upload: <local> -> <remote>". A run or upload fails
// when a configured rule matches its journal entry; RunOutput prints what the first matching
// reply says.
class Recorder final : public Runner,
                       public OutputCapturer,
                       public DirUploader,
                       public StepReporter,
                       public InfoReporter {
 public:
  using Match = std::function<bool(const std::string& entry)>;

  // `times` matching calls fail (0: all of them), with `message` as the error.
  void FailWhen(Match match, std::string message = "exit status 1", int times = 0) {
    rules_.push_back({std::move(match), std::move(message), times});
  }
  void FailWhenContains(std::string fragment, std::string message = "exit status 1",
                        int times = 0) {
    FailWhen([fragment](const std::string& entry) { return entry.find(fragment) != entry.npos; },
             std::move(message), times);
  }

  // RunOutput of a command holding `fragment` prints `output`.
  void ReplyWhenContains(std::string fragment, std::string output) {
    replies_.emplace_back(std::move(fragment), std::move(output));
  }

  core::Status Run(const std::string& command) override { return record("run: " + command); }

  CommandOutput RunOutput(const std::string& command) override {
    std::string output;
    for (const auto& [fragment, reply] : replies_) {
      if (command.find(fragment) != std::string::npos) {
        output = reply;
        break;
      }
    }
    return {std::move(output), record("run: " + command)};
  }

  core::Status UploadDir(const std::string& localDir, const std::string& remoteDir) override {
    return record("upload: " + localDir + " -> " + remoteDir);
  }

  void Step(std::string_view label) override { journal.push_back("step: " + std::string(label)); }
  void Info(std::string_view text) override { journal.push_back("info: " + std::string(text)); }

  // Only the commands, without the prefix.
  std::vector<std::string> Commands() const {
    std::vector<std::string> commands;
    for (const std::string& entry : journal) {
      if (entry.starts_with("run: ")) commands.push_back(entry.substr(5));
    }
    return commands;
  }

  std::vector<std::string> journal;

 private:
  core::Status record(std::string entry) {
    journal.push_back(entry);
    for (Rule& rule : rules_) {
      if (rule.left < 0 || !rule.match(entry)) continue;
      if (rule.left > 0 && --rule.left == 0) rule.left = -1;
      return core::Fail(core::Error(rule.message));
    }
    return {};
  }

  struct Rule {
    Match match;
    std::string message;
    int left;  // failures still due; 0 forever, -1 used up
  };
  std::vector<Rule> rules_;
  std::vector<std::pair<std::string, std::string>> replies_;
};

// The server's side of a static deploy, journaled into a Recorder: "scan: <dir>",
// "read: <command>", "input: <command> <<< <input>", "files: <local> [<paths>] -> <remote>
// (<summary>)". What it answers is set in its fields.
class ServerRecorder final : public TreeScanner,
                             public OutputReader,
                             public InputRunner,
                             public FilesUploader {
 public:
  explicit ServerRecorder(Recorder& rec) : rec_(rec) {}

  core::Result<std::vector<LocalEntry>> Scan(const std::string& localDir) override {
    rec_.journal.push_back("scan: " + localDir);
    return local;
  }
  core::Result<std::string> ReadOutput(const std::string& command) override {
    auto recorded = rec_.Run(command);  // journaled as "run: ", and failing by its rules
    rec_.journal.back().replace(0, 3, "read");
    if (!recorded) return core::Fail(recorded.error());
    if (command.find("printf 'E %s\\0'") != std::string::npos) return survey();
    if (command.find("cd '" + staging + "' && find") != std::string::npos) return staged;
    if (command.find("cd '" + docroot + "' && find") != std::string::npos) return listing;
    for (const auto& [fragment, output] : printed) {
      if (command.find(fragment) != std::string::npos) return output;
    }
    return std::string();
  }
  core::Status RunWithInput(const std::string& command, std::string_view input) override {
    rec_.journal.push_back("input: " + command + " <<< " + std::string(input));
    return {};
  }
  core::Status UploadFiles(const std::string& localDir, const std::vector<std::string>& paths,
                           const std::string& remoteDir, std::string_view summary) override {
    std::string entry = "files: " + localDir + " [";
    for (const std::string& path : paths) entry += path + ";";
    rec_.journal.push_back(entry + "] -> " + remoteDir + " (" + std::string(summary) + ")");
    return {};
  }

  // What the survey command prints, from the fields below.
  std::string survey() const {
    using namespace std::string_literals;
    std::string out = "E " + privateDir + "\0"s;
    if (!docrootResolved.empty()) out += "R " + docrootResolved + "\0"s;
    out += (sameFileSystem ? "F same"s : "F other"s) + "\0"s;
    for (std::size_t i = 0; i < resolvedSites.size(); ++i) {
      out += "N " + std::to_string(i) + " " + resolvedSites[i] + "\0"s;
    }
    if (manifest) out += "M\0"s + *manifest + "\0"s;
    return out + "L\0"s + listing + (listed ? "S 0\0"s : "S 1\0"s);
  }

  core::Result<std::vector<LocalEntry>> local = std::vector<LocalEntry>{};
  std::string docroot = "/home/u/public_html";
  std::string docrootResolved = "/home/u/public_html";
  std::string privateDir = "/home/u/.brenvik/deploy/home%2Fu%2Fpublic_html";
  std::string staging = privateDir + "/staging";
  bool sameFileSystem = true;
  std::vector<std::string> resolvedSites;
  std::optional<std::string> manifest;  // its text; none: there is none
  std::string listing;                  // the document root's, NUL-terminated records
  bool listed = true;                   // false: the server's find cannot list
  std::string staged;                   // the staging copy's listing
  // Output of other commands holding a fragment (what a removal could not remove).
  std::vector<std::pair<std::string, std::string>> printed;

 private:
  Recorder& rec_;
};

}  // namespace brenvik::deploy::fakes
