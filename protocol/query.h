#pragma once

#include <string>
#include <string_view>

namespace starpick {

// Percent-encodes a value for a query string, as UTF-8: ASCII letters, digits
// and - _ . ! ~ * ' ( ) pass unchanged, every other byte becomes %XX. Used for
// every value that did not come from the app itself, so that a value holding
// "&", "=" or "#" stays one value.
std::string percent_encode(std::string_view value);

// The cache-buster: a uniform random fraction in [0, 1) as the shortest
// plain decimal text that reads back as the same number ("0.7322594332624432",
// "0.00001234", never an exponent).
std::string fraction_text(double u);

} // namespace starpick
