// Texts that come from a bitfile or a target, made safe to print: a name holding an
// escape sequence, a line end or a NUL must not move the cursor, clear the screen,
// hide what follows or forge a line of output.
#pragma once

#include <string>
#include <string_view>

namespace kavrel_cli {

// text with every control character written as an escape: \n, \r, \t, and \xNN
// for the other C0 controls, DEL and bytes that are not UTF-8; \u0080 ... \u009f
// for the C1 controls (written in UTF-8 they are two bytes). Other UTF-8 stays as
// it is.
std::string printable(std::string_view text);

}  // namespace kavrel_cli
