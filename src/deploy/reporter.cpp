/*
 * Default reporters that print through ui. The *OrPrint functions return the caller's reporter, or
 * else a function-local static default that is created on first use and shared by every caller.
 */
#include "deploy/reporter.h"

#include "ui/output.h"

namespace brenvik::deploy {

void printReporter::Step(std::string_view label) { ui::Step(label); }

StepReporter& reporterOrPrint(StepReporter* reporter) {
  static printReporter fallback;
  return reporter != nullptr ? *reporter : fallback;
}

void printNotes::Info(std::string_view text) { ui::Info(text); }

InfoReporter& notesOrPrint(InfoReporter* notes) {
  static printNotes fallback;
  return notes != nullptr ? *notes : fallback;
}

}  // namespace brenvik::deploy
