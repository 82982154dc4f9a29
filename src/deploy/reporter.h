#pragma once

#include <string_view>

#include "deploy/interfaces.h"

namespace brenvik::deploy {

// The default reporter: each label becomes a step line on standard output.
class printReporter final : public StepReporter {
 public:
  void Step(std::string_view label) override;
};

// `reporter` when set, else the shared printReporter.
StepReporter& reporterOrPrint(StepReporter* reporter);

// The default information reporter: each text becomes an information line on standard output.
class printNotes final : public InfoReporter {
 public:
  void Info(std::string_view text) override;
};

// `notes` when set, else the shared printNotes.
InfoReporter& notesOrPrint(InfoReporter* notes);

}  // namespace brenvik::deploy
