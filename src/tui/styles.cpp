#include "tui/styles.h"

namespace brenvik::tui {

const term::Style footerStyle = term::Style().Foreground("245").Padding(0, 1, 0, 1);
const term::Style statusStyle = term::Style().Foreground("9").Padding(0, 1, 0, 1);

}  // namespace brenvik::tui
