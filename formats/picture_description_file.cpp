/*
 * Has pictureText fetch the file's text pairs and readDescription judge them, then folds the three
 * results and a PictureReadError into one description or one error line that names the file; other
 * exceptions pass through.
 */
#include "formats/picture_description_file.h"

#include "formats/picture_formats.h"
#include "view/single_quoted.h"

namespace moravel {

DescriptionFromFile descriptionInFile(const std::string &fileName)
{
    try {
        const DescriptionReading reading = readDescription(pictureText(fileName));
        switch (reading.result) {
        case DescriptionReading::Result::Read: return {reading.description, {}};
        case DescriptionReading::Result::Missing:
            return {std::nullopt, singleQuotedName(fileName) + " holds no moravel-render parameters"};
        case DescriptionReading::Result::Damaged:
            return {std::nullopt, singleQuotedName(fileName) + " has damaged moravel-render parameters: " + reading.problem};
        }
    } catch (const PictureReadError &error) {
        return {std::nullopt, "cannot read " + singleQuotedName(fileName) + ": " + error.what()};
    }
    // Reached only if the result is none of the three values.
    return {};
}

} // namespace moravel
