#pragma once

#include "IUserPrompts.h"

// The standard open-file dialog and message box of the platform.
class CDialogPrompts : public IUserPrompts {
public:
    QString GetOpenFileName(QWidget* owner) override;
    QStringList GetOpenFileNames(QWidget* owner) override;
    void MessageBox(QWidget* owner, const QString& text) override;
    bool AskYesNo(QWidget* owner, const QString& text) override;
};
