#pragma once

// The system's decimal separator, the one the fields' number texts are
// written with. It is the program's single app-wide formatting setting, read
// and written on the GUI thread only.

#include <string>

namespace moravel {

// The decimal separator of Qt's system locale in UTF-8; "." when it gives none.
std::string systemDecimalSeparator();

class DecimalSeparator {
public:
    // The separator in use: the system's as last read (read on first use).
    static std::string current();

    // Reads the system's separator again; the main window calls this at
    // start-up and when the locale changes.
    static void refreshFromSystem();

    // Puts a given separator in use, so tests need no system locale.
    static void setForTesting(std::string separator);
};

// FloatToPointStr with the separator in use.
std::string FloatToPointStr(double value);

} // namespace moravel
