/*
 * Asks for a file to open, either through an installed chooser or through Qt's modal file dialog;
 * the chooser lives in a function-local static that setChooser swaps, handing back the previous
 * one.
 */
#include "platform/fenwix/duifiledialog.h"

#include <QApplication>
#include <QFileDialog>

#include <utility>

namespace {

DuiFileDialog::Chooser& chooser() {
    static DuiFileDialog::Chooser value;
    return value;
}

}  // namespace

QString DuiFileDialog::getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                       const QString& filter) {
    // The chooser is consulted before the application check, so tests without a QApplication still
    // get its answer.
    if (const Chooser& c = chooser()) return c(parent, caption, dir, filter);
    // A dialog needs widgets: without them nothing can be chosen.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return QString();
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

DuiFileDialog::Chooser DuiFileDialog::setChooser(Chooser replacement) {
    return std::exchange(chooser(), std::move(replacement));
}
