#include "cmd/run.h"

namespace brenvik::cmd {

core::Status runLogin(cli::Command&, const Args&) { return core::Fail(notYetAvailable()); }

}  // namespace brenvik::cmd
