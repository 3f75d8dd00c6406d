#include "generate_fractal.h"

#include "engine/render_core.h"
#include "engine/row_pool.h"
#include "forms/ff_main.h"
#include "forms/ff_progress.h"
#include "platform/application.h"
#include "platform/bitmap.h"
#include "platform/exceptions.h"

#include <QLabel>
#include <QProgressBar>

#include <memory>

namespace moravel {

bool GenerateFractal(Tf_main *form, double re_min, double re_max, double im_min, double im_max, double re_c,
                     double im_c, std::int32_t iterations, std::int32_t width, std::int32_t height,
                     std::int32_t kind)
{
    // The progress window belongs to this run and goes on every way out.
    const std::unique_ptr<Tf_progress> progress(new Tf_progress(form));
    progress->Show();
    progress->lab->setText(QStringLiteral("Generating fractal..."));

    form->cancel = false;

    TBitmap &gray = *form->bmp_gray;
    gray.SetWidth(width);
    gray.SetHeight(height);

    const RunSteps steps = computeRunSteps(re_min, re_max, im_min, im_max, width, height);
    throwIfFault(steps.fault);

    if (!isKnownKind(kind))
        return false;

    // The rows are computed ahead on the window's worker threads and taken
    // here one by one, in order; the run is abandoned on every way out.
    const RowParams params{kind, iterations, re_c, im_c, re_min, steps.dx, width};
    const RowPositions rows = rowPositions(im_max, steps.dy, height);
    RowRun run(*form->rowPool, params, rows.ys);
    for (std::int32_t i = 0; i < run.rows(); ++i) {
        const RowRun::Row row = run.waitRow(i);
        // A run nested in the message processing may have resized the
        // bitmap; the row is clipped to it.
        form->bmp_gray->SetGreyRow(i, row.grey, row.outcome.written);
        throwIfFault(row.outcome.fault);
        // The advance of y after this row, when it is the one that faults.
        if (i + 1 == run.rows())
            throwIfFault(rows.faultAfterLast);

        progress->pb->setValue(barPosition(i, steps.q));
        ProcessMessages();
        if (form->cancel) {
            form->cancel = false;
            return false;
        }
    }
    return true;
}

} // namespace moravel
