#pragma once

// The screen's cursors by number, as the windows ask for them.

#include <QCursor>

namespace moravel {

constexpr int crZoom = 100;

class Screen {
public:
    // Registers cursor under number id, replacing any earlier one.
    static void setCursor(int id, const QCursor &cursor);
    static bool hasCursor(int id);
    // The registered cursor, or the default arrow when none is registered.
    static QCursor cursor(int id);
};

// Builds a cursor from a picture resource and its hot spot; false when the
// picture cannot be loaded.
bool LoadCursor(const QString &resource, int hotX, int hotY, QCursor *cursor);

} // namespace moravel
