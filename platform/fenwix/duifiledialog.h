#pragma once
// DuiFileDialog: the UI framework's open-file dialog. Modal; UI thread; needs
// a running QApplication.
//
// Tests script the student's choice through the chooser hook, which gets the
// dialog's arguments and answers in its place:
//
//   DuiFileDialog::setChooser([](QWidget*, const QString&, const QString&,
//                                const QString&) { return QStringLiteral("/x/a.png"); });
#include <QString>

#include <functional>

#include "platform/fenwix/fenwix_api.h"

class QWidget;

class FENWIX_API DuiFileDialog {
public:
    using Chooser = std::function<QString(QWidget* parent, const QString& caption,
                                          const QString& dir, const QString& filter)>;

    // The chosen file's path, or "" when the student cancels (or there is
    // no application to show the dialog in).
    static QString getOpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                   const QString& filter);

    // Answers getOpenFileName in place of the dialog; an empty chooser
    // restores the dialog. Returns the chooser it replaced.
    static Chooser setChooser(Chooser chooser);
};
