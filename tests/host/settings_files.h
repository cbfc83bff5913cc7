#pragma once

// The settings file's exact text, shared by the settings store's tests and the
// start-up chain's.

#include <string>

namespace starpick::test {

// The file as the first run writes it, with `intro` as the intro value ("1"
// on the first run, "0" once the intro pages were shown).
inline std::string settings_file(char const* intro = "1")
{
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                       "<detail>\n"
                       "  <setting>\n"
                       "    <rock>1</rock>\n"
                       "    <sound>1</sound>\n"
                       "    <vibrate>0</vibrate>\n"
                       "    <sensitive>0</sensitive>\n"
                       "    <deactivates>0</deactivates>\n"
                       "    <intro>")
        + intro + "</intro>\n  </setting>\n</detail>";
}

} // namespace starpick::test
