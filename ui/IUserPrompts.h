#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// What the program asks of the user through standard dialogs: choosing files and reading a
// message. The program uses CDialogPrompts; tests put their own answers in its place.
class IUserPrompts {
public:
    virtual ~IUserPrompts() = default;

    // One existing file; an empty string when the dialog was not confirmed.
    virtual QString GetOpenFileName(QWidget* owner) = 0;
    // One or more existing files; an empty list when the dialog was not confirmed.
    virtual QStringList GetOpenFileNames(QWidget* owner) = 0;
    // A modal message box captioned with the program's name, with an OK button and no icon.
    virtual void MessageBox(QWidget* owner, const QString& text) = 0;
    // The same box with Yes and No buttons; true for Yes.
    virtual bool AskYesNo(QWidget* owner, const QString& text) = 0;
};
