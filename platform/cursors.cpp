/*
 * Keeps one program-wide table from numbers to cursors and builds cursors from picture resources.
 */
#include "platform/cursors.h"

#include <QHash>
#include <QPixmap>

namespace moravel {

namespace {
QHash<int, QCursor> &registry()
{
    // Created on first use, not at start-up, because a QCursor needs the application object to
    // exist first.
    static QHash<int, QCursor> cursors;
    return cursors;
}
} // namespace

void Screen::setCursor(int id, const QCursor &cursor) { registry().insert(id, cursor); }
bool Screen::hasCursor(int id) { return registry().contains(id); }
QCursor Screen::cursor(int id) { return registry().value(id, QCursor(Qt::ArrowCursor)); }

bool LoadCursor(const QString &resource, int hotX, int hotY, QCursor *cursor)
{
    QPixmap pixmap;
    if (!pixmap.load(resource))
        return false;
    *cursor = QCursor(pixmap, hotX, hotY);
    return true;
}

} // namespace moravel
