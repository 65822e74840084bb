#pragma once

#include <QApplication>
#include <QFileDialog>

namespace daloro::test {

// The desktop's save dialog the program has up; none while none is.
inline QFileDialog *shownFileDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace daloro::test
