#pragma once

#include "platform/display/display_object.h"

#include <string>

namespace starpick {

// The display tree below `root` as text, one line per object, in child order
// (depth first, parents before children), `root` itself not included. A line is
//
//   INDENT NAME KIND [src=SOURCE] x=X y=Y sx=SX sy=SY a=ALPHA v=0|1 [f=CUR/TOTAL] [focus=1] [text="TEXT"]
//
//   INDENT  two spaces per depth; the root's children are depth 0
//   NAME    the object's name, "-" when it has none
//   KIND    container, clip, shape, picture, symbol or text
//   src=    where the object came from (asset or module), only when known
//   x= y=   position in the parent; sx= sy= scale; a= alpha; v= visible
//   f=      clips only: the current frame and the frame count
//   focus=1 the text field that has the keyboard focus
//   text=   text fields only: the text, with \ " newline CR and tab written
//           as \\ \" \n \r \t
// Numbers have at most two decimals and no trailing zeros ("12", "0.5", "-3.25").
// Every line ends with a newline. The format is kept stable for scripts and tests.
std::string dump_display_tree(sp::Container const& root);

// A number as the dump writes it.
std::string format_number(double value);

// Text as the dump quotes it (without the quotes).
std::string escape_text(std::string const& text);

// The dump's name of a kind of display object.
char const* kind_name(sp::DisplayKind kind);

} // namespace starpick
