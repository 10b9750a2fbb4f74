/*
 * Builds the whole dialog in its constructor as a centred column of three widgets, with OK closing
 * it through QDialog::accept.
 */
#include "CAboutDialog.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About WinQor"));

    // The widgets are created without a parent; adding them to the layout, which is installed on
    // the dialog, makes the dialog their owner.
    auto* text = new QLabel(QStringLiteral("WinQor Version 1.0"));
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignCenter);
    // Wide enough for the caption in a window manager's title bar.
    text->setMinimumWidth(24 * text->fontMetrics().averageCharWidth());

    auto* icon = new QLabel;
    icon->setObjectName(QStringLiteral("icon"));
    icon->setPixmap(QIcon(QStringLiteral(":/icons/winqor.svg")).pixmap(32, 32));
    icon->setAlignment(Qt::AlignCenter);

    auto* ok = new QPushButton(QStringLiteral("OK"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    // Keeps the dialog at its size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(18, 12, 18, 12);
    layout->setSpacing(12);
    layout->addWidget(text);
    layout->addWidget(icon);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
}
