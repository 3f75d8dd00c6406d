/*
 * Copies the public fields into one long-lived QFileDialog before it runs and, only after an
 * accepted choice, copies the name and filter back; a run that returns false leaves FileName and
 * FilterIndex as they were.
 */
#include "platform/save_dialog.h"

#include <QFileDialog>

namespace moravel {

TSaveDialog::TSaveDialog(QWidget *owner) : QObject(owner), m_dialog(new QFileDialog(owner))
{
    m_dialog->setAcceptMode(QFileDialog::AcceptSave);
    m_dialog->setFileMode(QFileDialog::AnyFile);
    m_dialog->setOption(QFileDialog::DontConfirmOverwrite, true);
    m_dialog->setOption(QFileDialog::DontUseNativeDialog, true);
}

bool TSaveDialog::Execute()
{
    m_dialog->setDefaultSuffix(DefaultExt);
    m_dialog->setNameFilters(Filter);
    if (FilterIndex >= 1 && FilterIndex <= Filter.size())
        m_dialog->selectNameFilter(Filter.at(FilterIndex - 1));
    if (!Title.isEmpty())
        m_dialog->setWindowTitle(Title);
    if (!FileName.isEmpty())
        m_dialog->selectFile(FileName);
    if (m_dialog->exec() != QDialog::Accepted || m_dialog->selectedFiles().isEmpty())
        return false;
    FileName = m_dialog->selectedFiles().constFirst();
    // indexOf gives -1 for a filter that is not in the list, so FilterIndex becomes 0 and the next
    // Execute preselects none.
    FilterIndex = Filter.indexOf(m_dialog->selectedNameFilter()) + 1;
    return true;
}

} // namespace moravel
