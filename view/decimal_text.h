#pragma once

// The decimal text of numbers as the fields show it.

#include <string>

namespace moravel {

// A copy of text whose first ',' has become '.'.
std::string CommaToPoint(std::string text);

// General format with 15 significant digits and the given decimal separator:
// fixed form for decimal exponents -3..15, scientific ("1.5E-7") otherwise;
// "0", "INF" and "NAN" carry no sign.
std::string FloatToStr(double value, const std::string &decimalSeparator);

// CommaToPoint(FloatToStr(value, separator)): the program's own output reads
// back with a point on systems whose separator is '.' or ','.
std::string FloatToPointStr(double value, const std::string &decimalSeparator);

} // namespace moravel
