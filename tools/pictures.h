#pragma once

// The pictures Moravel ships. Each is made from scratch and the same on
// every run: drawn from character maps, computed, or (the title) rendered
// from a font and then quantised.

#include "tools/indexed_bmp.h"

#include <QImage>

namespace tools {

// Toolbar glyphs in the VGA palette on an olive background, which the
// button draws transparent (it takes the bottom-left pixel's colour).
moravel::IndexedPicture countGlyph();   // 32 x 16: the sigma, then its greyed form
moravel::IndexedPicture saveGlyph();    // 16 x 16: a floppy disk
moravel::IndexedPicture paintGlyph();   // 20 x 20: a top hat with a rabbit and confetti
moravel::IndexedPicture zoomOutGlyph(); // 16 x 16: a magnifying glass with a minus
moravel::IndexedPicture arrowGlyph();   // 11 x 18: the About window's OK arrow

// 32 x 32 with transparency, hot spot (4, 4).
QImage zoomCursor();
// size x size, a blue and cyan spiral on grey in VGA colours: the program's
// icon at 32, the same picture larger for the desktop's menus.
QImage mainIcon(int size);

// 53 x 37 pale grey noise; palette entry i is the grey i.
moravel::IndexedPicture grainTexture();

// 279 x 170: the title on white in 32 greys (entry 0 white, 31 black).
moravel::IndexedPicture titlePicture();

} // namespace tools
