#pragma once

// The decimal text of numbers as the fields show it.

#include <string>

namespace moravel {

// A copy of text whose first ',' has become '.'.
std::string CommaToPoint(std::string text);

// General format with 15 significant digits (the 18-digit expansion rounded
// half-up at its 16th digit) and the given decimal separator, which may be
// several bytes long: fixed form from 0.0001 up to below 1E15, scientific
// ("1.5E-7", "1E15") otherwise; "0", "INF" and "NAN" carry no sign.
std::string FloatToStr(double value, const std::string &decimalSeparator);

// CommaToPoint(FloatToStr(value, separator)): the program's own output reads
// back with a point on systems whose separator is '.' or ','.
std::string FloatToPointStr(double value, const std::string &decimalSeparator);

} // namespace moravel
