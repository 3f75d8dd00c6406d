#pragma once

// The Count job: the grey escape-time picture into the main window's
// bmp_gray, row by row under a progress window that can cancel it.

#include "engine/job_host.h"

#include <cstdint>

namespace moravel {

// True when every row has been computed and no cancel request was found
// after the last one; false when cancelled or for an unknown kind. An
// arithmetic error ends the run with its exception, the rows before it written.
bool GenerateFractal(JobHost *form, double re_min, double re_max, double im_min, double im_max, double re_c,
                     double im_c, std::int32_t iterations, std::int32_t width, std::int32_t height,
                     std::int32_t kind);

} // namespace moravel
