#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "deploy/interfaces.h"

namespace brenvik::deploy::fakes {

// One journal of everything the pipelines asked for, in order: "step: <label>",
// "run: <command>" (also for RunOutput), "upload: <local> -> <remote>". A run or upload fails
// when a configured rule matches its journal entry; RunOutput prints what the first matching
// reply says.
class Recorder final : public Runner,
                       public OutputCapturer,
                       public DirUploader,
                       public StepReporter {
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

}  // namespace brenvik::deploy::fakes
