// The Options dialog: what its fields accept, the order of its checks, and that only a valid OK
// stores anything.
#include <qor/driver/compress_options.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include "COptionsDialog.h"
#include "FakePrompts.h"

namespace {

// These texts are compared whole with what the dialog shows, and okChecksInOrder also uses them to
// work out which field must hold the focus. The three must therefore stay distinct and match the
// dialog's wording to the letter.
const QString kLevelMessage = QStringLiteral("Performance Level must be between 0 and 255.");
const QString kModeMessage = QStringLiteral("Performance Mode must be between 0 and 2.");
const QString kBlockMessage = QStringLiteral("Block Size must be between 1 and 16384.");

}  // namespace

// Each test builds its own CCompressOptions, FakePrompts and COptionsDialog, so nothing carries
// over from one test or data row to the next. The dialog fills its fields from the options object,
// and a test reads the same object afterwards to see what was stored. Tests that check the focus
// or send keys to a shown dialog first wait for its window to become active.
class OptionsDialogTest : public QObject {
    Q_OBJECT

private slots:
    // A default-constructed CCompressOptions supplies the expected values: level 7, mode 2, block
    // size 16384, header on, the other boxes off. The later tests take these same defaults as
    // proof that nothing was stored, so changing a default means changing their expectations too.
    void opensWithTheStoredValues() {
        CCompressOptions options;
        FakePrompts prompts;
        COptionsDialog dialog(options, prompts);
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Options"));
        QCOMPARE(dialog.LevelEdit()->text(), QStringLiteral("7"));
        QCOMPARE(dialog.ModeEdit()->text(), QStringLiteral("2"));
        QCOMPARE(dialog.BlockSizeEdit()->text(), QStringLiteral("16384"));
        QVERIFY(dialog.HeaderCheck()->isChecked());
        QVERIFY(!dialog.FixedBlockCheck()->isChecked());
        QVERIFY(!dialog.ResetHistoryCheck()->isChecked());
        QVERIFY(!dialog.AllowExpansionCheck()->isChecked());
        dialog.show();
        // Qt reports a focus widget only for an active window; without this wait the next
        // comparison could run too early and see none.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        QCOMPARE(QApplication::focusWidget(), dialog.LevelEdit());
    }

    // Typing into the fields: the level takes digits only and at most three, the mode any one
    // character.
    void fieldsLimitWhatCanBeTyped() {
        CCompressOptions options;
        FakePrompts prompts;
        COptionsDialog dialog(options, prompts);
        // The field opens holding "7", which would take up one of the three places, so it is
        // emptied first.
        dialog.LevelEdit()->clear();
        // The letter, the dash and the space are refused one by one while the digits go in: 1, 2,
        // 3. The field is then full, so 4 and 5 are dropped.
        QTest::keyClicks(dialog.LevelEdit(), "1a2-3 45");
        QCOMPARE(dialog.LevelEdit()->text(), QStringLiteral("123"));
        dialog.ModeEdit()->clear();
        // The "x" fills the only place, so the "1" after it is dropped.
        QTest::keyClicks(dialog.ModeEdit(), "x1");
        QCOMPARE(dialog.ModeEdit()->text(), QStringLiteral("x"));
    }

    // Each row gives the three texts to enter, the message expected and the level and mode
    // expected in the options afterwards. A refused row expects 7 and 2, the defaults, because a
    // failed check must leave the options as they were.
    void okChecksInOrder_data() {
        QTest::addColumn<QString>("level");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("blockSize");
        QTest::addColumn<QString>("message");  // empty: accepted
        QTest::addColumn<int>("storedLevel");
        QTest::addColumn<int>("storedMode");

        QTest::newRow("defaults") << "7"
                                  << "2"
                                  << "16384"
                                  << "" << 7 << 2;
        // An empty level passes as 0 because 0 is in its range. An empty block size, in a later
        // row, is refused, as its range starts at 1.
        QTest::newRow("empty level reads 0") << ""
                                             << "1"
                                             << "16384"
                                             << "" << 0 << 1;
        QTest::newRow("leading zeros") << "007"
                                       << "0"
                                       << "16384"
                                       << "" << 7 << 0;
        // Three limits that are still accepted, in one row: the highest level, the highest mode
        // and the smallest block size.
        QTest::newRow("level 255") << "255"
                                   << "2"
                                   << "1"
                                   << "" << 255 << 2;
        QTest::newRow("level 256") << "256"
                                   << "2"
                                   << "16384" << kLevelMessage << 7 << 2;
        QTest::newRow("level 999") << "999"
                                   << "2"
                                   << "16384" << kLevelMessage << 7 << 2;
        // The mode field lets any character in, so a non-digit reaches OK; it counts as 0, which
        // is a valid mode, and is stored as such.
        QTest::newRow("mode x reads 0") << "5"
                                        << "x"
                                        << "16384"
                                        << "" << 5 << 0;
        QTest::newRow("mode 3") << "5"
                                << "3"
                                << "16384" << kModeMessage << 7 << 2;
        QTest::newRow("mode 9") << "5"
                                << "9"
                                << "16384" << kModeMessage << 7 << 2;
        // Level and mode are both wrong, but only the level message is expected: the level is
        // checked first and the first failure ends the checks.
        QTest::newRow("both out of range") << "256"
                                           << "3"
                                           << "16384" << kLevelMessage << 7 << 2;
        QTest::newRow("block 0") << "5"
                                 << "1"
                                 << "0" << kBlockMessage << 7 << 2;
        QTest::newRow("block 16385") << "5"
                                     << "1"
                                     << "16385" << kBlockMessage << 7 << 2;
        QTest::newRow("block empty") << "5"
                                     << "1"
                                     << "" << kBlockMessage << 7 << 2;
        // Together with "both out of range" this fixes the whole order: level, then mode, then
        // block size.
        QTest::newRow("mode before block") << "5"
                                           << "3"
                                           << "0" << kModeMessage << 7 << 2;
    }

    void okChecksInOrder() {
        QFETCH(QString, level);
        QFETCH(QString, mode);
        QFETCH(QString, blockSize);
        QFETCH(QString, message);
        QFETCH(int, storedLevel);
        QFETCH(int, storedMode);

        CCompressOptions options;
        FakePrompts prompts;
        COptionsDialog dialog(options, prompts);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.LevelEdit()->setText(level);
        dialog.ModeEdit()->setText(mode);
        // The fixed block box is off here, so this field is disabled; setText still changes it,
        // and OK still checks it.
        dialog.BlockSizeEdit()->setText(blockSize);
        // The header starts checked, so every row carries one change besides its texts: it must
        // reach the options when OK is accepted and must not when it is refused.
        dialog.HeaderCheck()->setChecked(false);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("okButton")),
                          Qt::LeftButton);

        QCOMPARE(int(options.m_nPerfLevel), storedLevel);
        QCOMPARE(int(options.m_nPerfMode), storedMode);
        if (message.isEmpty()) {
            QVERIFY(prompts.m_messages.isEmpty());
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QVERIFY(!dialog.isVisible());
            QCOMPARE(options.m_bUseHeader, 0);
            // The block size is stored even with the fixed block box off: the "level 255" row
            // leaves 1 here.
            QCOMPARE(options.m_nBlockSize, blockSize.toInt());
            return;
        }
        // One message, owned by the dialog; the dialog stays open with the failing field
        // focused and its text selected; nothing is stored.
        QCOMPARE(prompts.m_messages, QStringList{message});
        // value(0) gives a default value when the list is empty, so a missing owner fails the
        // comparison instead of reading past the end.
        QCOMPARE(prompts.m_messageOwners.value(0), &dialog);
        QVERIFY(dialog.isVisible());
        QCOMPARE(options.m_bUseHeader, 1);
        QCOMPARE(options.m_nBlockSize, 16384);
        QLineEdit* field = message == kLevelMessage  ? dialog.LevelEdit()
                           : message == kModeMessage ? dialog.ModeEdit()
                                                     : dialog.BlockSizeEdit();
        // The block size is disabled while the fixed block size is off: the check box that
        // enables it gets the focus.
        QCOMPARE(QApplication::focusWidget(),
                 field->isEnabled() ? static_cast<QWidget*>(field) : dialog.FixedBlockCheck());
        // The selection is expected on a disabled block size as well, although the focus is
        // elsewhere. In the "block empty" row both sides are empty.
        QCOMPARE(field->selectedText(), field->text());
    }

    // The block settings follow "Use fixed input block size": disabled while it is off, at
    // opening and whenever it is clicked. A disabled block size still fails the check, and
    // once enabled it takes the focus again.
    void blockSettingsFollowTheFixedBlockCheck() {
        for (const bool fixed : {false, true}) {
            CCompressOptions options;
            options.m_bFixedBlock = fixed ? 1 : 0;
            FakePrompts prompts;
            COptionsDialog dialog(options, prompts);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            const QList<QWidget*> block = {dialog.BlockSizeEdit(), dialog.ResetHistoryCheck(),
                                           dialog.AllowExpansionCheck()};
            for (int click = 0; click < 3; ++click) {
                const bool on = dialog.FixedBlockCheck()->isChecked();
                // Each click flips the box, so odd passes show the opposite of the start: off, on,
                // off when fixed is false, and on, off, on when it is true. Pass 0 checks the
                // state at opening, before any click.
                QCOMPARE(on, fixed != (click % 2 == 1));
                for (QWidget* widget : block) {
                    QCOMPARE(widget->isEnabled(), on);
                }
                QVERIFY(dialog.HeaderCheck()->isEnabled() && dialog.LevelEdit()->isEnabled());
                QTest::mouseClick(dialog.FixedBlockCheck(), Qt::LeftButton);
            }
        }
        CCompressOptions options;
        FakePrompts prompts;
        COptionsDialog dialog(options, prompts);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.FixedBlockCheck()->setChecked(true);
        dialog.BlockSizeEdit()->setText(QStringLiteral("0"));
        // The box was just switched on, so this click switches it off and leaves the invalid "0"
        // in a disabled field.
        QTest::mouseClick(dialog.FixedBlockCheck(), Qt::LeftButton);
        QVERIFY(!dialog.BlockSizeEdit()->isEnabled());
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("okButton")),
                          Qt::LeftButton);
        QCOMPARE(prompts.m_messages, QStringList{kBlockMessage});
        QCOMPARE(QApplication::focusWidget(), dialog.FixedBlockCheck());
        QCOMPARE(options.m_nBlockSize, 16384);
        // With the box on again the field can take the focus, so the same "0" now leads to the
        // field itself.
        dialog.FixedBlockCheck()->setChecked(true);
        QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("okButton")),
                          Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), dialog.BlockSizeEdit());
        QCOMPARE(dialog.BlockSizeEdit()->selectedText(), QStringLiteral("0"));
    }

    void blockSettingsAreStored() {
        CCompressOptions options;
        FakePrompts prompts;
        COptionsDialog dialog(options, prompts);
        dialog.FixedBlockCheck()->setChecked(true);
        dialog.BlockSizeEdit()->setText(QStringLiteral("4096"));
        dialog.ResetHistoryCheck()->setChecked(true);
        dialog.AllowExpansionCheck()->setChecked(true);
        // Calling accept() directly, on a dialog that was never shown, stores the values just as a
        // click on OK does.
        dialog.accept();
        QCOMPARE(options.m_bFixedBlock, 1);
        QCOMPARE(options.m_nBlockSize, 4096);
        QCOMPARE(options.m_bResetHistory, 1);
        QCOMPARE(options.m_bAllowExpansion, 1);
        // The text names the level, the mode and the fixed block size; the header, history and
        // expansion settings are on as well but do not appear in it.
        QCOMPARE(QString::fromLatin1(options.Description()),
                 QStringLiteral("Perf Level = 7, Perf Mode = 2, Fixed Block = 4096"));

        // The next opening shows what was stored.
        COptionsDialog again(options, prompts);
        QVERIFY(again.FixedBlockCheck()->isChecked());
        QCOMPARE(again.BlockSizeEdit()->text(), QStringLiteral("4096"));
        QVERIFY(again.ResetHistoryCheck()->isChecked());
        QVERIFY(again.AllowExpansionCheck()->isChecked());
    }

    // The values entered are valid and differ from the defaults, so a wrong store would show up in
    // the checks at the end. Both dialogs work on the same options object, and those checks cover
    // the two together.
    void cancelStoresNothing() {
        CCompressOptions options;
        FakePrompts prompts;
        {
            COptionsDialog dialog(options, prompts);
            dialog.show();
            dialog.LevelEdit()->setText(QStringLiteral("100"));
            dialog.ModeEdit()->setText(QStringLiteral("0"));
            dialog.HeaderCheck()->setChecked(false);
            dialog.FixedBlockCheck()->setChecked(true);
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("cancelButton")),
                              Qt::LeftButton);
            QCOMPARE(dialog.result(), int(QDialog::Rejected));
        }
        {
            // Escape, too, closes without storing.
            COptionsDialog dialog(options, prompts);
            dialog.show();
            QVERIFY(QTest::qWaitForWindowActive(&dialog));
            dialog.LevelEdit()->setText(QStringLiteral("100"));
            QTest::keyClick(&dialog, Qt::Key_Escape);
            QVERIFY(!dialog.isVisible());
        }
        QCOMPARE(int(options.m_nPerfLevel), 7);
        QCOMPARE(int(options.m_nPerfMode), 2);
        QCOMPARE(options.m_bUseHeader, 1);
        QCOMPARE(options.m_bFixedBlock, 0);
        COptionsDialog again(options, prompts);
        QCOMPARE(again.LevelEdit()->text(), QStringLiteral("7"));
        QVERIFY(prompts.m_messages.isEmpty());
    }

    // Enter in a field is the default button, OK.
    void enterConfirms() {
        CCompressOptions options;
        FakePrompts prompts;
        COptionsDialog dialog(options, prompts);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        dialog.LevelEdit()->setText(QStringLiteral("42"));
        // The line edit lets Return through to the dialog, which then clicks its default button.
        QTest::keyClick(dialog.LevelEdit(), Qt::Key_Return);
        QCOMPARE(int(options.m_nPerfLevel), 42);
        QVERIFY(!dialog.isVisible());
    }
};

// Supplies main() with the application object that widgets need, then runs the private slots in
// turn; okChecksInOrder runs once for each row of okChecksInOrder_data, which is matched to it by
// name.
QTEST_MAIN(OptionsDialogTest)
#include "test_options_dialog.moc"
