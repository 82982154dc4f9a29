#include "deploy/reporter.h"

#include "ui/output.h"

namespace brenvik::deploy {

void printReporter::Step(std::string_view label) { ui::Step(label); }

}  // namespace brenvik::deploy
