#pragma once

#include <QDialog>

class CCompressOptions;
class IUserPrompts;
class QCheckBox;
class QLabel;
class QLineEdit;

// File/Options: edits the run's settings. OK checks the level, the mode and the block size in
// that order and stores everything only when all three are in range; Cancel stores nothing.
// The block settings are shown disabled while "Use fixed input block size" is off, as they
// have no effect then; they are still stored and checked as the others.
class COptionsDialog : public QDialog {
    Q_OBJECT
public:
    COptionsDialog(CCompressOptions& options, IUserPrompts& prompts, QWidget* parent = nullptr);

    QLineEdit* LevelEdit() const { return m_editLevel; }
    QLineEdit* ModeEdit() const { return m_editMode; }
    QLineEdit* BlockSizeEdit() const { return m_editBlockSize; }
    QCheckBox* HeaderCheck() const { return m_checkHeader; }
    QCheckBox* FixedBlockCheck() const { return m_checkFixedBlock; }
    QCheckBox* ResetHistoryCheck() const { return m_checkResetHistory; }
    QCheckBox* AllowExpansionCheck() const { return m_checkAllowExpansion; }

    void accept() override;

private:
    // Enables the block settings while the fixed block size is on.
    void UpdateBlockSettings();

    QLineEdit* m_editLevel;
    QLineEdit* m_editMode;
    QCheckBox* m_checkHeader;
    QCheckBox* m_checkFixedBlock;
    QLineEdit* m_editBlockSize;
    QLabel* m_labelBlockSize;
    QCheckBox* m_checkResetHistory;
    QCheckBox* m_checkAllowExpansion;
    CCompressOptions& m_options;
    IUserPrompts& m_prompts;
};
