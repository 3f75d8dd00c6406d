#pragma once

// Which parts make the whole picture, decided from what each part file says
// about itself before a single pixel is read: all of one picture, every row
// of it in exactly one part. Anything else is a list of problems, one line
// each, naming the parts (missing, overlapping, of another picture,
// unreadable or damaged), or mixing parts of escape counts with parts of
// colours.

#include "files/input_file.h"
#include "formats/picture_description.h"
#include "formats/picture_reader.h"
#include "formats/picture_writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace moravel::cli {

// A part file as its header tells it.
struct PartHeader {
    std::string fileName;
    std::optional<std::string> readError;  // the file cannot be read at all: why
    DescriptionReading reading;            // the parameters it records
    std::int64_t width = 0;                // its pixels
    std::int64_t height = 0;
    std::optional<PixelLayout> layout;
    std::optional<PictureReader::Placement> placement;  // where the file says its rows lie, if it does
    FileIdentity identity;                 // the file whose header this is
};

struct JoinPlan {
    std::vector<std::string> problems;  // none: the parts make the whole
    PictureDescription whole;           // the picture, without a part
    PixelLayout layout = PixelLayout::Grey;  // of the parts' rows: the colours, or escape counts
    std::vector<std::size_t> order;     // indices into the headers, the top part first
};

JoinPlan planJoin(const std::vector<PartHeader> &parts);

} // namespace moravel::cli
