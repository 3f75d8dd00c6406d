#pragma once

// The parameters that a picture file records (formats/picture_description.h),
// read back from any file that holds them: a PNG, a TIFF, a Deep Zoom
// poster's page or its descriptor (pictureText in formats/picture_formats.h).

#include "formats/picture_description.h"

#include <optional>
#include <string>

namespace moravel {

// The description, or one line saying why there is none: the file cannot be
// read, holds no parameters, or holds damaged ones.
struct DescriptionFromFile {
    std::optional<PictureDescription> description;
    std::string error;
};

DescriptionFromFile descriptionInFile(const std::string &fileName);

} // namespace moravel
