#pragma once

// The Paint job: bmp_gray coloured channel by channel into bmp_color, column
// by column under a progress window that can cancel it.

#include "engine/job_host.h"

namespace moravel {

// True when every column has been coloured and no cancel request was found
// after the last one; false when cancelled. An arithmetic or resource error
// ends the run with its exception, the pixels before it written.
bool PaintFractal(JobHost *form, double red, double green, double blue);

} // namespace moravel
