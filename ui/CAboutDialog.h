#pragma once

#include <QDialog>

// Help/About: the program's icon, name and version, and an OK button.
class CAboutDialog : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDialog(QWidget* parent = nullptr);
};
