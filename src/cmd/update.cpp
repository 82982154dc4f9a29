#include "cmd/run.h"

namespace brenvik::cmd {

core::Status runUpdate(cli::Command&, const Args&) { return core::Fail(notYetAvailable()); }

}  // namespace brenvik::cmd
