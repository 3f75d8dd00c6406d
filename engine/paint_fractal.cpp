#include "paint_fractal.h"

#include "engine/colour.h"
#include "engine/render_core.h"
#include "forms/ff_main.h"
#include "forms/ff_progress.h"
#include "platform/application.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"

#include <QLabel>
#include <QProgressBar>

#include <memory>

namespace moravel {

bool PaintFractal(Tf_main *form, double red, double green, double blue)
{
    const std::unique_ptr<Tf_progress> progress(new Tf_progress(form));
    progress->Show();
    progress->lab->setText(QStringLiteral("Painting fractal..."));

    bool result = true;
    form->cancel = false;

    const PaintScale scale = paintScale(form->bmp_gray->Width());
    throwIfFault(scale.fault);

    form->bmp_color->SetWidth(form->bmp_gray->Width());
    form->bmp_color->SetHeight(form->bmp_gray->Height());

    // The bounds are read again at every test: a Count nested in the message
    // processing may resize the grey picture, and the remaining columns
    // follow it. Pixels outside bmp_color are dropped by SetPixel.
    for (int x = 0; x < form->bmp_gray->Width(); ++x) {
        for (int y = 0; y < form->bmp_gray->Height(); ++y) {
            const ColourResult c = colourPixel(form->bmp_gray->Red(x, y), red, green, blue);
            throwIfFault(c.fault);
            form->bmp_color->SetPixel(x, y, colourValue(c.r, c.g, c.b));
        }
        progress->pb->setValue(barPosition(x, scale.q));
        ProcessMessages();
        if (form->cancel) {
            form->cancel = false;
            result = false;
            break;
        }
    }
    return result;
}

} // namespace moravel
