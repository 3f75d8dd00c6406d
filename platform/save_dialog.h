#pragma once

// The save dialog: one object for the window's life, so that after a
// successful choice it remembers the file name and the filter.

#include <QObject>
#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

namespace moravel {

class TSaveDialog : public QObject {
    Q_OBJECT
public:
    explicit TSaveDialog(QWidget *owner);

    QString DefaultExt;
    QStringList Filter;   // name filters, e.g. "Bitmap files (*.bmp)"
    int FilterIndex = 1;  // counted from 1
    QString FileName;     // the full path after a successful Execute
    QString Title;

    // Runs the dialog modally; true when the user chose a name. A typed name
    // without an extension gets DefaultExt; existing files are replaced
    // without a question and the folder need not exist.
    bool Execute();

    // The dialog itself, for tests that drive it.
    QFileDialog *dialog() const { return m_dialog; }

private:
    QFileDialog *m_dialog;
};

} // namespace moravel
