#pragma once

#include "term/style.h"

// The dashboard's two text styles, made once at start-up.
namespace brenvik::tui {

extern const term::Style footerStyle;  // mid grey (245), one space each side: the footer line
extern const term::Style statusStyle;  // bright red (9), one space each side: the status line

}  // namespace brenvik::tui
