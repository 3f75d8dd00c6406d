#include "engine/generate_fractal.h"

#include "engine/fault_exceptions.h"
#include "rows/render_driver.h"
#include "platform/application.h"
#include "platform/bitmap.h"

#include <memory>

namespace moravel {

namespace {

// The rows go into bmp_gray as the driver commits them; after each one the
// bar moves, pending messages run and the cancel flag is read.
class GreyBitmapSink : public RowSink {
public:
    GreyBitmapSink(JobHost &form, ProgressDisplay &progress) : m_form(form), m_progress(progress) {}

    void commitRow(std::int32_t row, const std::uint8_t *levels, std::int32_t written) override
    {
        // A run nested in the message processing may have resized the
        // bitmap; the row is clipped to it.
        m_form.GreyBitmap().SetGreyRow(row, levels, written);
    }

    bool rowFinished(std::int32_t, std::int32_t bar) override
    {
        m_progress.SetPosition(bar);
        ProcessMessages();
        if (m_form.CancelFlag()) {
            m_form.CancelFlag() = false;
            return false;
        }
        return true;
    }

private:
    JobHost &m_form;
    ProgressDisplay &m_progress;
};

bool generate(JobHost *form, double re_min, double re_max, double im_min, double im_max, double re_c, double im_c,
              std::int32_t iterations, std::int32_t width, std::int32_t height, std::int32_t kind)
{
    // The progress window belongs to this run and goes on every way out.
    const std::unique_ptr<ProgressDisplay> progress = form->NewProgressWindow();
    progress->Show();
    progress->SetCaption("Generating fractal...");

    form->CancelFlag() = false;

    TBitmap &grey = form->GreyBitmap();
    grey.SetWidth(width);
    grey.SetHeight(height);

    const PictureParams picture{kind, re_min, re_max, im_min, im_max, re_c, im_c, iterations, width, height};
    GreyBitmapSink sink(*form, *progress);
    const DrawOutcome outcome = drawPicture(form->Rows(), picture, sink);
    throwIfFault(outcome.fault);
    return outcome.end == DrawOutcome::End::Completed;
}

} // namespace

bool GenerateFractal(JobHost *form, double re_min, double re_max, double im_min, double im_max, double re_c,
                     double im_c, std::int32_t iterations, std::int32_t width, std::int32_t height,
                     std::int32_t kind)
{
    return outOfMemoryAsResources([&] {
        return generate(form, re_min, re_max, im_min, im_max, re_c, im_c, iterations, width, height, kind);
    });
}

} // namespace moravel
