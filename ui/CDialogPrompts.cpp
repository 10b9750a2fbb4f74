/*
 * Shows modal prompts and turns each result into a plain value: a path, a list of paths or a
 * yes/no. Both file methods get their dialog from CreateOpenDialog and destroy it on return; a
 * cancelled dialog gives an empty result.
 */
#include "CDialogPrompts.h"

#include <QFileDialog>
#include <QMessageBox>

#include "CWinQorApp.h"

std::unique_ptr<QFileDialog> CDialogPrompts::CreateOpenDialog(QWidget* owner,
                                                              bool multipleSelection) {
    auto dialog = std::make_unique<QFileDialog>(owner, QStringLiteral("Open"));
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // The dialog does not own the provider, so a dialog returned from here must not outlive this
    // object.
    dialog->setIconProvider(&m_iconProvider);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // No filter: every file is listed. The mode admits existing files only.
    dialog->setFileMode(multipleSelection ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    return dialog;
}

QString CDialogPrompts::GetOpenFileName(QWidget* owner) {
    const std::unique_ptr<QFileDialog> dialog = CreateOpenDialog(owner, false);
    if (dialog->exec() != QDialog::Accepted) {
        return QString();
    }
    // value(0) gives an empty string if the list is empty.
    return dialog->selectedFiles().value(0);
}

QStringList CDialogPrompts::GetOpenFileNames(QWidget* owner) {
    const std::unique_ptr<QFileDialog> dialog = CreateOpenDialog(owner, true);
    if (dialog->exec() != QDialog::Accepted) {
        return QStringList();
    }
    return dialog->selectedFiles();
}

void CDialogPrompts::MessageBox(QWidget* owner, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, CWinQorApp::AppName(), text, QMessageBox::Ok, owner);
    box.exec();
}

bool CDialogPrompts::AskYesNo(QWidget* owner, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, CWinQorApp::AppName(), text,
                    QMessageBox::Yes | QMessageBox::No, owner);
    // Enter answers No unless the user moves to Yes, and Escape counts as No too.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}
