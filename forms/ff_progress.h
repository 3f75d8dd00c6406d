#pragma once

// The progress window of a running job: a line of text, a bar from 0 to 100
// and the "x" button that asks the job to stop. It computes nothing itself.

#include "engine/job_host.h"

#include <QWidget>

class QLabel;
class QProgressBar;

namespace moravel {

class TWallpaper;
class TToolbarButton97;

class Tf_progress : public QWidget, public ProgressDisplay {
    Q_OBJECT
public:
    explicit Tf_progress(QWidget *owner);

    TWallpaper *wp;
    QProgressBar *pb;
    QLabel *lab;
    TToolbarButton97 *btn_cancel;

    // Shows the window centred on the screen and brings it to the front.
    void Show() override;
    // The text of lab and the position of pb.
    void SetCaption(const char *text) override;
    void SetPosition(std::int32_t position) override;

public slots:
    void btn_cancelClick(QObject *Sender);
};

} // namespace moravel
