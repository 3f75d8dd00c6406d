#pragma once

// 24-bit bitmap files streamed row by row. The format stores rows bottom-up:
// in a target that can seek, each row goes straight to its place (the file
// is reserved at its full size first, so a full disc shows before the
// render); a target that cannot seek (a FIFO, a terminal) gets the rows from
// the top, which the format allows with a negative height.

#include "formats/picture_writer.h"

namespace moravel {

std::unique_ptr<RowWriter> makeBmpWriter(const PictureInfo &info, const OutputTarget &target);

} // namespace moravel
