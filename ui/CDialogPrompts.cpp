#include "CDialogPrompts.h"

#include <QFileDialog>
#include <QMessageBox>

#include "CWinQorApp.h"

QString CDialogPrompts::GetOpenFileName(QWidget* owner) {
    // No filter: every file is listed. The mode admits existing files only.
    return QFileDialog::getOpenFileName(owner, QStringLiteral("Open"));
}

QStringList CDialogPrompts::GetOpenFileNames(QWidget* owner) {
    return QFileDialog::getOpenFileNames(owner, QStringLiteral("Open"));
}

void CDialogPrompts::MessageBox(QWidget* owner, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, CWinQorApp::AppName(), text, QMessageBox::Ok, owner);
    box.exec();
}

bool CDialogPrompts::AskYesNo(QWidget* owner, const QString& text) {
    QMessageBox box(QMessageBox::NoIcon, CWinQorApp::AppName(), text,
                    QMessageBox::Yes | QMessageBox::No, owner);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}
