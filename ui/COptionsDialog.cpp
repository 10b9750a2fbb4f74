/*
 * Edits the compression settings as a form. The constructor builds the widgets and fills them from
 * the options' dialog fields; accept() gathers the same fields from the widgets and hands them
 * back in one call that checks and stores them. The options object is the judge of the values, and
 * a refusal keeps the dialog open at the field to correct. The fixed block check box governs
 * whether the block settings can be edited.
 */
#include "COptionsDialog.h"

#include <qor/driver/compress_options.h>

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>

#include "IUserPrompts.h"

namespace {

// Made without a parent; the dialog takes ownership when the layout holding the widget is
// installed on it.
QLineEdit* MakeEdit(const char* name, int width) {
    auto* edit = new QLineEdit;
    edit->setObjectName(QString::fromLatin1(name));
    edit->setFixedWidth(width);
    return edit;
}

QCheckBox* MakeCheck(const char* name, const char* text) {
    auto* check = new QCheckBox(QString::fromLatin1(text));
    check->setObjectName(QString::fromLatin1(name));
    return check;
}

}  // namespace

COptionsDialog::COptionsDialog(CCompressOptions& options, IUserPrompts& prompts, QWidget* parent)
    : QDialog(parent), m_options(options), m_prompts(prompts) {
    setWindowTitle(QStringLiteral("Options"));

    // Widths follow the dialog's font: an edit box is ten average characters wide and the block
    // settings are indented by three.
    const int charWidth = fontMetrics().averageCharWidth();
    const int editWidth = 10 * charWidth;
    const int indent = 3 * charWidth;

    m_editLevel = MakeEdit("levelEdit", editWidth);
    // Three digits still let 999 through, and the pattern allows an empty field; the range is
    // checked on OK.
    m_editLevel->setMaxLength(3);
    m_editLevel->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), this));
    m_editMode = MakeEdit("modeEdit", editWidth);
    // Has no validator, so any one character can be typed; it too is judged on OK.
    m_editMode->setMaxLength(1);
    m_checkHeader = MakeCheck("headerCheck", "Use file header");
    m_checkFixedBlock = MakeCheck("fixedBlockCheck", "Use fixed input block size");
    m_editBlockSize = MakeEdit("blockSizeEdit", editWidth);
    m_checkResetHistory = MakeCheck("resetHistoryCheck", "Reset history at end of block");
    m_checkAllowExpansion = MakeCheck("allowExpansionCheck", "Allow compressed data to expand");

    auto* ok = new QPushButton(QStringLiteral("OK"));
    ok->setObjectName(QStringLiteral("okButton"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"));
    cancel->setObjectName(QStringLiteral("cancelButton"));
    // Goes to the override below, which closes the dialog only if the values were stored.
    connect(ok, &QPushButton::clicked, this, &COptionsDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &COptionsDialog::reject);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(2 * charWidth);
    grid->addWidget(new QLabel(QStringLiteral("Performance Level (0-255):")), 0, 0);
    grid->addWidget(m_editLevel, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Performance Mode (0-2):")), 1, 0);
    grid->addWidget(m_editMode, 1, 1);
    grid->addWidget(m_checkHeader, 2, 0, 1, 2);
    grid->addWidget(m_checkFixedBlock, 3, 0, 1, 2);
    m_labelBlockSize = new QLabel(QStringLiteral("Block Size (16384 max):"));
    m_labelBlockSize->setContentsMargins(indent, 0, 0, 0);
    m_labelBlockSize->setBuddy(m_editBlockSize);
    grid->addWidget(m_labelBlockSize, 4, 0);
    grid->addWidget(m_editBlockSize, 4, 1);
    int row = 5;
    // These take rows 5 and 6, each in a layout of its own, as the indent is a spacing before the
    // box.
    for (QCheckBox* check : {m_checkResetHistory, m_checkAllowExpansion}) {
        auto* indented = new QHBoxLayout;
        indented->addSpacing(indent);
        indented->addWidget(check);
        grid->addLayout(indented, row++, 0, 1, 2);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addSpacing(2 * charWidth);
    buttons->addWidget(cancel);
    buttons->addStretch();

    auto* layout = new QVBoxLayout(this);
    // Holds the dialog at the size its contents ask for, so it cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addLayout(grid);
    layout->addSpacing(charWidth);
    layout->addLayout(buttons);

    const OptionsDialogFields fields = m_options.ToDialogFields();
    m_editLevel->setText(QString::fromStdString(fields.level));
    m_editMode->setText(QString::fromStdString(fields.mode));
    m_editBlockSize->setText(QString::fromStdString(fields.blockSize));
    m_checkHeader->setChecked(fields.useHeader);
    m_checkFixedBlock->setChecked(fields.fixedBlock);
    m_checkResetHistory->setChecked(fields.resetHistory);
    m_checkAllowExpansion->setChecked(fields.allowExpansion);
    // Connected after the boxes are filled. The direct call that follows is needed because a box
    // that was off and stays off sends no toggled signal, and the block settings would then start
    // enabled.
    connect(m_checkFixedBlock, &QCheckBox::toggled, this, &COptionsDialog::UpdateBlockSettings);
    UpdateBlockSettings();

    // The level field has the focus when the dialog opens.
    m_editLevel->setFocus();
}

// Reads the disabled widgets as well, so a bad block size is refused even while the fixed block
// size is off.
void COptionsDialog::accept() {
    OptionsDialogFields fields;
    fields.level = m_editLevel->text().toStdString();
    fields.mode = m_editMode->text().toStdString();
    fields.blockSize = m_editBlockSize->text().toStdString();
    fields.useHeader = m_checkHeader->isChecked();
    fields.fixedBlock = m_checkFixedBlock->isChecked();
    fields.resetHistory = m_checkResetHistory->isChecked();
    fields.allowExpansion = m_checkAllowExpansion->isChecked();

    const OptionsApplyResult result = m_options.ApplyDialogFields(fields, true);
    if (!result.ok) {
        m_prompts.MessageBox(this, QString::fromStdString(result.message));
        // Any failed value other than level or mode leads to the block size.
        QLineEdit* field = result.failedValueIndex == OV_PERF_LEVEL  ? m_editLevel
                           : result.failedValueIndex == OV_PERF_MODE ? m_editMode
                                                                     : m_editBlockSize;
        // A disabled block size is reached through the check box that enables it.
        if (field->isEnabled()) {
            field->setFocus();
        } else {
            m_checkFixedBlock->setFocus();
        }
        field->selectAll();
        // Leaves without calling the base class, so the dialog stays open with what was typed.
        return;
    }
    QDialog::accept();
}

// Disabling keeps the text and the ticks, so switching the box off and on again loses nothing.
void COptionsDialog::UpdateBlockSettings() {
    const bool on = m_checkFixedBlock->isChecked();
    for (QWidget* widget :
         {static_cast<QWidget*>(m_labelBlockSize), static_cast<QWidget*>(m_editBlockSize),
          static_cast<QWidget*>(m_checkResetHistory),
          static_cast<QWidget*>(m_checkAllowExpansion)}) {
        widget->setEnabled(on);
    }
}
