#include "engine/paint_fractal.h"

#include "core/colour.h"
#include "core/render_core.h"
#include "core/x87_control.h"
#include "engine/fault_exceptions.h"
#include "platform/application.h"
#include "platform/bitmap.h"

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

    TBitmap &gray = form->GrayBitmap();
    TBitmap &color = form->ColorBitmap();
    const PaintScale scale = paintScale(gray.Width());
    throwIfFault(scale.fault);

    color.SetWidth(gray.Width());
    color.SetHeight(gray.Height());

    // The bounds are read again at every test: a Count nested in the message
    // processing may resize the grey picture, and the remaining columns
    // follow it. Pixels outside bmp_color are dropped by SetPixel.
    for (int x = 0; x < gray.Width(); ++x) {
        for (int y = 0; y < gray.Height(); ++y) {
            const ColourResult c = colourPixel(gray.Red(x, y), red, green, blue);
            throwIfFault(c.fault);
            color.SetPixel(x, y, colourValue(c.r, c.g, c.b));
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
