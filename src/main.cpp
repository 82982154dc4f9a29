/*
 * Runs the command line and exits through cmd::Leave.
 */
#include "cmd/execute.h"

int main(int argc, char** argv) {
  using namespace brenvik;
  return cmd::Leave(cmd::Execute(argc, argv));
}
