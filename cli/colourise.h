#pragma once

// The Paint job without a window: each channel the grey level times its
// factor, wrapped to 8 bits, through the same core calls as the window.

#include "cli/pictures.h"
#include "cli/render_options.h"
#include "engine/core/fp_fault.h"

namespace moravel::cli {

// Colours the whole grey picture into colour (allocated here; std::bad_alloc
// when that fails). On a fault the result is the one of the pixel that the
// window meets first, colouring column by column from the left, each column
// from the top; colour then holds no useful picture.
FpFault colourisePicture(const GreyPicture &grey, const PaintFactors &factors, ColourPicture &colour);

} // namespace moravel::cli
