#pragma once

// The parameters a PNG or TIFF file records (cli/picture_description.h),
// read back through libvips.

#include "cli/picture_description.h"

#include <optional>
#include <string>

namespace moravel::cli {

// The description, or one line saying why there is none: the file cannot be
// read, holds no parameters, or holds damaged ones.
struct DescriptionFromFile {
    std::optional<PictureDescription> description;
    std::string error;
};

DescriptionFromFile descriptionInFile(const std::string &fileName);

} // namespace moravel::cli
