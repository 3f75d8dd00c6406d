#include "engine/paint_fractal.h"

#include "core/colour.h"
#include "core/render_core.h"
#include "core/x87_control.h"
#include "engine/fault_exceptions.h"
#include "platform/application.h"
#include "platform/bitmap.h"
#include "rows/row_painter.h"

#include <memory>

namespace moravel {

namespace {

bool paint(JobHost *form, double red, double green, double blue)
{
    const std::unique_ptr<ProgressDisplay> progress = form->NewProgressWindow();
    progress->Show();
    progress->SetCaption("Painting fractal...");

    const x87::ArithmeticModeScope modes;
    bool result = true;
    form->CancelFlag() = false;

    TBitmap &grey = form->GreyBitmap();
    TBitmap &colour = form->ColourBitmap();
    const PaintScale scale = paintScale(grey.Width());
    throwIfFault(scale.fault);
    const LevelColours colours(PaintFactors{red, green, blue});

    colour.SetWidth(grey.Width());
    colour.SetHeight(grey.Height());

    // The bounds are read again at every test: a Count nested in the message
    // processing may resize the grey picture, and the remaining columns
    // follow it. Pixels outside bmp_color are dropped by SetPixel.
    for (int x = 0; x < grey.Width(); ++x) {
        for (int y = 0; y < grey.Height(); ++y) {
            const std::uint8_t level = grey.Red(x, y);
            throwIfFault(colours.fault(level));
            const auto &c = colours.colour(level);
            colour.SetPixel(x, y, colourValue(c[0], c[1], c[2]));
        }
        progress->SetPosition(barPosition(x, scale.q));
        ProcessMessages();
        if (form->CancelFlag()) {
            form->CancelFlag() = false;
            result = false;
            break;
        }
    }
    return result;
}

} // namespace

bool PaintFractal(JobHost *form, double red, double green, double blue)
{
    return outOfMemoryAsResources([&] { return paint(form, red, green, blue); });
}

} // namespace moravel
