#pragma once

// The About window: the title picture, the version and the date on the tiled
// backdrop, and an "OK" button that closes it. It is modal and made afresh
// for every showing.

#include <QDialog>
#include <QWidget>

class QLabel;

namespace moravel {

class TBevel;
class TWallpaper;
class TToolbarButton97;

// An etched frame like a lowered bevel of shape bsFrame: a dark rectangle
// with a light one one pixel to the lower right. It paints no background.
class Tf_about : public QDialog {
    Q_OBJECT
public:
    explicit Tf_about(QWidget *owner);

    TWallpaper *Wallpaper1;
    QLabel *Image1;
    TBevel *Bevel1;
    QLabel *Label1;
    QLabel *Label2;
    TToolbarButton97 *ToolbarButton971;

    void setVisible(bool visible) override;

public slots:
    void ToolbarButton971Click(QObject *Sender);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

} // namespace moravel
