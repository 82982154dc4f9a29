#include "cmd/execute.h"

#include "ui/output.h"

namespace brenvik::cmd {

int Execute(int, char**) {
  ui::Error("commande pas encore disponible");
  return 1;
}

}  // namespace brenvik::cmd
