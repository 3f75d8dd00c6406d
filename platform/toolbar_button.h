#pragma once

// Flat tool panel controls: the button with a glyph beside its caption, the
// separator line and the flat edit field.

#include <QLineEdit>
#include <QToolButton>

namespace moravel {

class TToolbarButton97 : public QToolButton {
    Q_OBJECT
public:
    explicit TToolbarButton97(QWidget *parent = nullptr);

    // A glyph bitmap holding numGlyphs pictures side by side: the normal one,
    // then (when there are two) the greyed one for the disabled state. The
    // colour of the bottom-left pixel is transparent.
    void setGlyph(const QImage &glyph, int numGlyphs = 1);
};

// Splits a glyph strip into an icon; exposed for tests.
QIcon glyphIcon(const QImage &glyph, int numGlyphs);

class TToolbarSep97 : public QWidget {
    Q_OBJECT
public:
    explicit TToolbarSep97(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

// A flat edit field: a thin line around it, darker while hovered or focused.
class TEdit97 : public QLineEdit {
    Q_OBJECT
public:
    explicit TEdit97(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace moravel
