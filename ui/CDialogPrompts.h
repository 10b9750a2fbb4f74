#pragma once

#include <QFileDialog>
#include <memory>

#include "CFileIconProvider.h"
#include "IUserPrompts.h"

// The toolkit's open-file dialog and message box.
class CDialogPrompts : public IUserPrompts {
public:
    QString GetOpenFileName(QWidget* owner) override;
    QStringList GetOpenFileNames(QWidget* owner) override;
    void MessageBox(QWidget* owner, const QString& text) override;
    bool AskYesNo(QWidget* owner, const QString& text) override;

    // The open-file dialog as the File commands show it: existing files only, one or several,
    // every file listed, icons and types that never read a file. The toolkit's own dialog is
    // used on every desktop, so that this holds everywhere.
    std::unique_ptr<QFileDialog> CreateOpenDialog(QWidget* owner, bool multipleSelection);

private:
    CFileIconProvider m_iconProvider;
};
