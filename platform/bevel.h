#pragma once

// TBevel in its frame shape: an etched rectangle, dark lines along the top
// and left, light ones along the bottom and right. It takes no mouse input,
// so what lies under it stays reachable.

#include <QWidget>

namespace moravel {

class TBevel : public QWidget {
    Q_OBJECT
public:
    explicit TBevel(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace moravel
