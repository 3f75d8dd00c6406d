#pragma once

#include <QFont>

namespace moravel {

// The windows' font: Arial at a height in pixels (96 dpi designs), which
// fontconfig matches with its metric twin where Arial itself is missing.
inline QFont arialFont(int pixelHeight, bool bold = false)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixelHeight);
    font.setBold(bold);
    return font;
}

} // namespace moravel
