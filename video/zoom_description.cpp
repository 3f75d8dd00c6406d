/*
 * Lists a zoom description as key and value pairs in a fixed order, so that equal descriptions
 * give equal text; optional settings add a pair only where they apply.
 */
#include "video/zoom_description.h"

#include "formats/picture_description.h"
#include "view/strict_number.h"

namespace moravel::video {

std::vector<TextEntry> zoomDescriptionText(const ZoomDescription &d)
{
    const auto number = [](std::int64_t value) { return std::to_string(value); };
    std::vector<TextEntry> text{
        {"moravel.zoom-video", std::string(kZoomDescriptionVersion)},
        {"moravel.kind", kindName(d.kind)},
        {"moravel.center", deep::decimalText(d.target.centre[0]) + " " + deep::decimalText(d.target.centre[1])},
        {"moravel.zoom", deep::decimalText(d.target.zoom)},
        {"moravel.escape", exactRealText(d.target.escape)},
    };
    // The reference point is optional and, when set, comes between escape and steps, its two
    // coordinates in one value like those of the centre.
    if (d.target.reference)
        text.push_back({"moravel.reference", deep::decimalText((*d.target.reference)[0]) + " "
                                                 + deep::decimalText((*d.target.reference)[1])});
    // Bilinear steps leave no pair, so the absence of this key means bilinear.
    if (!d.target.bilinear)
        text.push_back({"moravel.steps", "single"});
    text.push_back({"moravel.c", exactRealText(d.re_c) + " " + exactRealText(d.im_c)});
    text.push_back({"moravel.iterations", number(d.startIterations) + " " + number(d.endIterations)});
    text.push_back({"moravel.size", number(d.width) + "x" + number(d.height)});
    text.push_back({"moravel.fps", number(d.fps)});
    text.push_back({"moravel.frames", number(d.frames)});
    text.push_back({"moravel.supersample", number(d.supersample)});
    text.push_back({"moravel.drawn", d.exactFrames ? "exact" : "keyframes"});
    // Grey frames have no paint pair. The three factors share one value, in the order red, green,
    // blue.
    if (d.paint)
        text.push_back({"moravel.paint", exactRealText(d.paint->red) + " " + exactRealText(d.paint->green) + " "
                                             + exactRealText(d.paint->blue)});
    return text;
}

} // namespace moravel::video
