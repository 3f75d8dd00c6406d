#include "cli/picture_description_file.h"

#include "formats/picture_reader.h"

namespace moravel::cli {

DescriptionFromFile descriptionInFile(const std::string &fileName)
{
    const std::string quotedName = "'" + fileName + "'";
    try {
        const PictureReader reader(fileName);
        const DescriptionReading reading = readDescription(reader.text());
        switch (reading.result) {
        case DescriptionReading::Result::Read: return {reading.description, {}};
        case DescriptionReading::Result::Missing:
            return {std::nullopt, quotedName + " holds no moravel-render parameters"};
        case DescriptionReading::Result::Damaged:
            return {std::nullopt, quotedName + " has damaged moravel-render parameters: " + reading.problem};
        }
    } catch (const PictureReadError &error) {
        return {std::nullopt, "cannot read " + quotedName + ": " + error.what()};
    }
    return {};
}

} // namespace moravel::cli
