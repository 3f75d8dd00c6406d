#pragma once

// The backdrop panel: a panel with the usual bevels that covers the area
// inside them with copies of a picture laid edge to edge.

#include "platform/tiles.h"

#include <QImage>
#include <QRect>
#include <QWidget>

#include <optional>
#include <vector>

namespace moravel {

enum class TBevelCut { bvNone, bvLowered, bvRaised };
enum class TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

class TWallpaper : public QWidget {
    Q_OBJECT
public:
    explicit TWallpaper(QWidget *owner = nullptr);
    ~TWallpaper() override;

    TAlign Align() const { return m_align; }
    void setAlign(TAlign align);
    TBevelCut BevelInner() const { return m_bevelInner; }
    void setBevelInner(TBevelCut cut) { m_bevelInner = cut; update(); }
    TBevelCut BevelOuter() const { return m_bevelOuter; }
    void setBevelOuter(TBevelCut cut) { m_bevelOuter = cut; update(); }
    int BevelWidth() const { return m_bevelWidth; }
    void setBevelWidth(int width) { m_bevelWidth = width; update(); }
    int BorderWidth() const { return m_borderWidth; }
    void setBorderWidth(int width) { m_borderWidth = width; update(); }
    QColor Color() const { return m_color; }
    void setColor(const QColor &color) { m_color = color; update(); }
    QString Caption() const { return m_caption; }
    void setCaption(const QString &caption) { m_caption = caption; update(); }

    // The panel's own picture; writing copies the given one (or empties it).
    const std::optional<QImage> &Wallpaper() const { return m_wallpaper; }
    void setWallpaper(const std::optional<QImage> &picture);

    // bevels and border together: the distance from the edge to the tiles
    int frameWidth() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void WallpaperChanged();
    void paintPanel(QPainter &painter);
    void followParent();

    TAlign m_align = TAlign::alNone;
    TBevelCut m_bevelInner = TBevelCut::bvNone;
    TBevelCut m_bevelOuter = TBevelCut::bvRaised;
    int m_bevelWidth = 1;
    int m_borderWidth = 0;
    QColor m_color;
    QString m_caption;
    std::optional<QImage> m_wallpaper;
};

} // namespace moravel
