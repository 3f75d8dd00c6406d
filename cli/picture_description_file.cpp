/*
 * Turns a file name into the picture parameters recorded there, or into one line saying why there
 * are none. The file name's ending decides where the text pairs come from: a viewer page, or the
 * picture file itself through PictureReader. Both sources report a failed read by throwing
 * PictureReadError, which descriptionInFile() turns into the error line after readDescription()
 * has had its chance to judge the pairs.
 */
#include "cli/picture_description_file.h"

#include "formats/deep_zoom_output.h"
#include "formats/picture_reader.h"
#include "formats/viewer_page.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace moravel::cli {

namespace {

bool endsWith(std::string name, std::string_view extension)
{
    // Lowers a by-value copy. Going through unsigned char matters, since tolower() is undefined
    // for negative values other than EOF.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // Something must stand before the extension: ".dzi" alone has 4 characters, not more than 4,
    // and does not match.
    return name.size() > extension.size() && name.ends_with(extension);
}

// A Deep Zoom poster keeps its parameters in its page.
std::vector<TextEntry> textOfViewerPage(const std::string &pageName)
{
    std::ifstream in(pageName, std::ios::binary);
    if (!in)
        throw PictureReadError(std::strerror(errno));
    return viewerPageMetadata({std::istreambuf_iterator<char>(in), {}});
}

std::vector<TextEntry> textOf(const std::string &fileName)
{
    if (endsWith(fileName, ".html"))
        return textOfViewerPage(fileName);
    // The .dzi file itself is not opened here; its page is looked up by name.
    if (endsWith(fileName, ".dzi"))
        return textOfViewerPage(viewerPagePathFor(fileName));
    return PictureReader(fileName).text();
}

} // namespace

DescriptionFromFile descriptionInFile(const std::string &fileName)
{
    const std::string quotedName = "'" + fileName + "'";
    try {
        const DescriptionReading reading = readDescription(textOf(fileName));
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
    // Reached only if the result is none of the three named values; both members are then empty.
    return {};
}

} // namespace moravel::cli
