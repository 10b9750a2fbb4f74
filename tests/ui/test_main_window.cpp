// The program as a user meets it: started like the real program, driven through its menu and
// toolbar actions against real files, with the file dialogs and message boxes answered by a
// stand-in.
#include <qor/driver/file_codec.h>

#include <QAction>
#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>
#include <functional>

#include "CMainFrame.h"
#include "COptionsDialog.h"
#include "CWinQorApp.h"
#include "CWinQorView.h"
#include "FakePrompts.h"
#include "UiTestSupport.h"

namespace {

// Separators become "-", so that the expected lists also fix how the items are grouped.
QStringList MenuTexts(QMenu* menu) {
    QStringList texts;
    for (QAction* action : menu->actions()) {
        texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    }
    return texts;
}

// Menus are counted from the left of the menu bar: 0 is File, 1 is Help.
QMenu* MenuOf(QMainWindow& frame, int index) {
    return frame.menuBar()->actions().value(index)->menu();
}

// The ratio line of a compression job, from the two byte counts.
QString RatioLine(const QString& path, qint64 in, qint64 out) {
    // Percent saved, cut to a whole number: 1000 bytes to 300 gives 700 * 100 / 1000 = 70, and
    // 1000 to 333 gives 66. An empty input counts as 0 rather than dividing by zero.
    const int percent = in == 0 ? 0 : int((in - out) * 100 / in);
    // Input over output, so 1000 to 300 shows as 3.33:1; an output of no bytes shows as 0.00:1.
    const double ratio = out == 0 ? 0.0 : double(in) / double(out);
    return QString::asprintf("%7lld-->%7lld %3d%% %5.2f:1  ", in, out, percent, ratio) + path;
}

// The first count is the compressed size without the six header bytes, so callers subtract 6 from
// the size of the file.
QString DecompressionLine(const QString& in, const QString& out, qint64 inCount, qint64 outCount) {
    return in + QStringLiteral(" --> ") + out +
           QString::asprintf("  %7lld-->%7lld", inCount, outCount);
}

// Returns void because a failing QVERIFY leaves the function with a bare return. Callers pass
// paths in folders they have not made, so they count on WriteSample to create them.
void CopyTo(const char* sampleName, const QString& path) { QVERIFY(WriteSample(sampleName, path)); }

// Acts on the next modal dialog once it runs; gives up after a while.
void OnNextModal(std::function<void(QWidget*)> act) {
    // Call this before triggering the action: a modal dialog blocks its caller until it closes,
    // and the timer ticks inside the dialog's own event loop.
    auto* timer = new QTimer;
    // The count is shared through a pointer because the lambda's own captures are constant.
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, act, tries] {
        QWidget* modal = QApplication::activeModalWidget();
        // A tick is counted only while no dialog is there. At 10 ms a tick, 500 tries give up
        // after about five seconds.
        if (modal || ++*tries > 500) {
            // Stopped before acting, since the action may turn the event loop and a further tick
            // would then act on the dialog twice. The timer is deleted later because its own
            // signal is still being delivered.
            timer->stop();
            timer->deleteLater();
            if (modal) {
                act(modal);
            }
        }
    });
    timer->start(10);
}

}  // namespace

// One running program serves all the tests, which Qt Test calls in the order they are declared.
// The log and the recorded prompts are cleared between tests, but options and files stay, so a
// test restores the options it changes and works in a folder of its own.
class MainWindowTest : public QObject {
    Q_OBJECT
public:
    MainWindowTest(CWinQorApp& app, FakePrompts& prompts, const QString& listDir)
        : m_app(app), m_prompts(prompts), m_listDir(listDir) {}

private:
    CWinQorApp& m_app;
    FakePrompts& m_prompts;
    const QString m_listDir;
    QTemporaryDir m_work;
    // One entry for each batchStarted signal since the last init, true if the busy cursor was up
    // at that moment.
    QList<bool> m_busyAtStart;

    CMainFrame& Frame() { return *m_app.MainFrame(); }
    CWinQorView& View() { return *Frame().View(); }
    QAction* Action(int id) { return Frame().Action(id); }
    QStringList Log() { return LogLines(View()); }
    QString Work(const QString& relative) { return m_work.filePath(relative); }
    // Runs a command on the given chosen files, and waits until its work has ended.
    void Run(int id, const QStringList& chosen) {
        // The answer has to be there before the trigger, because the command asks for its files
        // while it is being triggered. An empty list stands for a cancelled dialog.
        m_prompts.AnswerFiles(chosen);
        Trigger(id);
    }
    void Trigger(int id) {
        // Created before the trigger so that it watches the batch from its very start.
        QSignalSpy finished(&View(), &CWinQorView::batchFinished);
        Action(id)->trigger();
        // A command may start no batch, as after a cancelled dialog; waiting for batchFinished
        // would then run into the two-minute limit and fail.
        if (View().IsBatchRunning()) {
            QVERIFY(finished.wait(120000));
        }
        QVERIFY(!View().IsBatchRunning());
    }
    static qint64 Size(const QString& path) { return QFileInfo(path).size(); }

private slots:
    // Before any test clears the log. Started with the name of a readable file: it is opened
    // as the document and nothing else happens, no line and no file.
    void initTestCase() {
        QTest::qWait(50);  // whatever start-up might have queued has had its turn
        QVERIFY(Log().isEmpty());
        QVERIFY(!View().IsBatchRunning());
        // Had start-up compressed the named file, two.qor would be listed here. The folder "sub"
        // is left out because only files are asked for.
        QCOMPARE(QDir(m_listDir).entryList(QDir::Files | QDir::NoDotAndDotDot),
                 (QStringList{"one", "two.txt"}));
        QVERIFY(m_prompts.m_messages.isEmpty());
        // Whether each batch shows the busy cursor, seen as it starts.
        connect(&View(), &CWinQorView::batchStarted, this, [this] {
            // Runs while batchStarted is being emitted, so the cursor must already be set by then
            // to count. The pointer is null when no override cursor is in force.
            const QCursor* cursor = QGuiApplication::overrideCursor();
            m_busyAtStart << (cursor && cursor->shape() == Qt::BusyCursor);
        });
    }

    // Qt Test calls this before every test function and every data row, after initTestCase. A test
    // that runs two commands and compares the whole log must clear the lines again in between.
    void init() {
        View().ClearLines(true);
        m_prompts.m_asked.clear();
        m_prompts.m_messages.clear();
        m_prompts.m_messageOwners.clear();
        m_busyAtStart.clear();
    }

    void startsWithTitleMenusToolbarAndStatusBar() {
        QVERIFY(Frame().isVisible());
        QCOMPARE(Frame().windowTitle(), QStringLiteral("WinQor"));
        QVERIFY(!Frame().windowIcon().isNull());
        QVERIFY(Log().isEmpty());
        QCOMPARE(Frame().centralWidget(), &View());

        // Started with --extended-menu: the File menu offers the two test items.
        QCOMPARE(Frame().menuBar()->actions().size(), 2);
        QCOMPARE(MenuOf(Frame(), 0)->title(), QStringLiteral("&File"));
        QCOMPARE(MenuOf(Frame(), 1)->title(), QStringLiteral("&Help"));
        QCOMPARE(MenuTexts(MenuOf(Frame(), 0)),
                 (QStringList{"&Compress/Save File...", "Compress Multiple Files...",
                              "Compress Directory...", "&Decompress/Save File...", "-",
                              "Measure Performance...", "&Options...", "-", "Clear Display", "-",
                              "Comp/Decomp/Compare", "-", "E&xit"}));
        QCOMPARE(MenuTexts(MenuOf(Frame(), 1)), QStringList{"&About WinQor..."});

        // The toolbar's six buttons are the menu's own actions, in order.
        QToolBar* toolBar = Frame().ToolBar();
        QCOMPARE(Frame().toolBarArea(toolBar), Qt::TopToolBarArea);
        const QList<QAction*> buttons = toolBar->actions();
        // The order matters: each id is compared with the toolbar button at the same place.
        const int ids[] = {CMainFrame::ID_COMPRESS_SAVE_FILE,
                           CMainFrame::ID_COMPRESS_MULTIPLE_FILES,
                           CMainFrame::ID_DECOMPRESS_SAVE_FILE,
                           CMainFrame::ID_MEASURE_PERFORMANCE,
                           CMainFrame::ID_OPTIONS,
                           CMainFrame::ID_CLEAR_DISPLAY};
        QCOMPARE(buttons.size(), 6);
        QStringList tooltips;
        for (int i = 0; i < 6; ++i) {
            // Compares pointers, so button and menu item are one QAction and cannot differ in
            // state or effect.
            QCOMPARE(buttons[i], Action(ids[i]));
            QVERIFY(MenuOf(Frame(), 0)->actions().contains(buttons[i]));
            QVERIFY(!buttons[i]->icon().isNull());
            tooltips << buttons[i]->toolTip();
        }
        // The tooltips are separate texts from the menu's: they have no dots or ampersands, and
        // the last one is written as one word.
        QCOMPARE(tooltips, (QStringList{"Compress/Save File", "Compress Multiple Files",
                                        "Decompress/Save File", "Measure Performance", "Options",
                                        "ClearDisplay"}));

        // Status bar: "Ready", then the three lock indicators.
        QStatusBar* bar = Frame().statusBar();
        const QList<QLabel*> labels = bar->findChildren<QLabel*>();
        QStringList texts;
        for (QLabel* label : labels) {
            // The lock indicators are known by their object names, so the result does not depend
            // on what they display. The expected order is the order in which the labels were added
            // as children.
            texts << (label->objectName().isEmpty() ? label->text() : label->objectName());
        }
        QCOMPARE(texts, (QStringList{"Ready", "CAP", "NUM", "SCRL"}));
        QVERIFY(labels[0]->isVisible());
    }

    void statusPromptsShowInTheStatusBar_data() {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("prompt");
        // The cast is needed because Qt Test checks the type of each value against its column, and
        // the ids are enumerators while the column holds int.
        QTest::newRow("compress") << int(CMainFrame::ID_COMPRESS_SAVE_FILE)
                                  << "Compress and save a single file";
        QTest::newRow("multiple") << int(CMainFrame::ID_COMPRESS_MULTIPLE_FILES)
                                  << "Compress multiple files without saving them";
        QTest::newRow("decompress")
            << int(CMainFrame::ID_DECOMPRESS_SAVE_FILE) << "Decompress and save a single file";
        QTest::newRow("measure") << int(CMainFrame::ID_MEASURE_PERFORMANCE)
                                 << "Measure Compression Performance";
        QTest::newRow("options") << int(CMainFrame::ID_OPTIONS) << "Set Compression options";
        QTest::newRow("clear") << int(CMainFrame::ID_CLEAR_DISPLAY) << "Clear Display";
        QTest::newRow("compare") << int(CMainFrame::ID_COMP_DECOMP_COMPARE)
                                 << "Compress/Decompress/Compare Results";
        QTest::newRow("directory")
            << int(CMainFrame::ID_COMPRESS_DIRECTORY) << "Compress an entire directory";
        QTest::newRow("exit") << int(CMainFrame::ID_APP_EXIT)
                              << "Quit the application; prompts to save documents";
    }

    void statusPromptsShowInTheStatusBar() {
        QFETCH(int, id);
        QFETCH(QString, prompt);
        // Sends the frame the same status tip event that hovering over the menu item would, and
        // returns true if it was sent.
        QVERIFY(Action(id)->showStatusText(&Frame()));
        QCOMPARE(Frame().statusBar()->currentMessage(), prompt);
        // A temporary message covers the bar's normal contents until it is cleared.
        Frame().statusBar()->clearMessage();
    }

    void defaultMenuHasNoTestItems() {
        // A second frame, never shown, built with the extended menu switched off. Its File menu
        // has three entries fewer: the directory item, the compare item and one separator.
        CMainFrame frame(m_prompts, false, m_listDir);
        QCOMPARE(MenuTexts(MenuOf(frame, 0)),
                 (QStringList{"&Compress/Save File...", "Compress Multiple Files...",
                              "&Decompress/Save File...", "-", "Measure Performance...",
                              "&Options...", "-", "Clear Display", "-", "E&xit"}));
        QCOMPARE(MenuTexts(MenuOf(frame, 1)), QStringList{"&About WinQor..."});
    }

    // Compress/Save File and Decompress/Save File: names cut at the first dot of the file name,
    // in a folder whose name has dots of its own.
    void compressAndDecompressSaveFile_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("compressed");
        QTest::addColumn<QString>("restored");
        QTest::newRow("one dot") << "report.txt"
                                 << "report.qor"
                                 << "report.exp";
        // Everything after the first dot is lost for good: the restored file is archive.exp, with
        // no trace of ".tar.gz".
        QTest::newRow("two dots") << "archive.tar.gz"
                                  << "archive.qor"
                                  << "archive.exp";
        QTest::newRow("no dot") << "README"
                                << "README.qor"
                                << "README.exp";
        QTest::newRow("UTF-8") << "Grüße – ünïcødé ✓.text"
                               << "Grüße – ünïcødé ✓.qor"
                               << "Grüße – ünïcødé ✓.exp";
        // The letter takes two bytes in UTF-8, so the name has 75 characters but 70 * 2 + 5 = 145
        // bytes. That passes 99 bytes while staying within the usual 255-byte limit for a file
        // name.
        const QString longName = QString(70, QChar(0x0436)) + QStringLiteral(".data");
        QTest::newRow("longer than 99 characters")
            << longName << QString(70, QChar(0x0436)) + ".qor"
            << QString(70, QChar(0x0436)) + ".exp";
    }

    void compressAndDecompressSaveFile() {
        QFETCH(QString, name);
        QFETCH(QString, compressed);
        QFETCH(QString, restored);
        // If names were cut at the first dot of the path, the output would be "v1.qor" outside
        // this folder.
        const QString dir = Work(QStringLiteral("v1.2.dir"));
        const QString input = dir + "/" + name;
        CopyTo("text", input);

        Run(CMainFrame::ID_COMPRESS_SAVE_FILE, {input});
        QCOMPARE(m_prompts.m_asked.size(), 1);
        QVERIFY(!m_prompts.m_asked[0].multiple);
        QCOMPARE(m_prompts.m_asked[0].owner, &Frame());
        const QString qor = dir + "/" + compressed;
        QVERIFY2(QFileInfo::exists(qor), qPrintable(qor));
        // The file opens with a six-byte header. The length is given because the literal holds
        // zero bytes, and without it the array would end after the four letters. The last byte is
        // 0 under the default options.
        QCOMPARE(ReadAll(qor).left(6), QByteArray("kWiP\0\0", 6));
        // The log counts the compressed data alone, so the header's six bytes are taken off the
        // file size.
        QCOMPARE(Log(), (QStringList{kSettings, RatioLine(input, Size(input), Size(qor) - 6)}));

        View().ClearLines(true);
        Run(CMainFrame::ID_DECOMPRESS_SAVE_FILE, {qor});
        const QString exp = dir + "/" + restored;
        QCOMPARE(Log(),
                 (QStringList{kSettings, DecompressionLine(qor, exp, Size(qor) - 6, Size(input))}));
        // The restored file must match the input byte for byte, which the counts in the log alone
        // would not show.
        QCOMPARE(ReadAll(exp), ReadAll(input));
        QVERIFY(QFile::remove(qor));
        QVERIFY(QFile::remove(exp));
        // Two batches ran, one for each command, and both had the busy cursor up when they
        // started.
        QCOMPARE(m_busyAtStart, (QList<bool>{true, true}));
        // The override cursor must be gone once the batch has ended, or the whole program would
        // stay busy.
        QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    }

    // A file whose output name is its own path is refused; the file stays as it was.
    void outputNameEqualToInputIsRefused() {
        const QString qor = Work(QStringLiteral("same/x.qor"));
        CopyTo("text", Work(QStringLiteral("same/x.txt")));
        // Makes a genuine x.qor first, so that the next command has a real file that could be
        // overwritten.
        Run(CMainFrame::ID_COMPRESS_SAVE_FILE, {Work(QStringLiteral("same/x.txt"))});
        const QByteArray compressed = ReadAll(qor);
        View().ClearLines(true);

        // Cutting x.qor at its dot and adding .qor gives the same path again.
        Run(CMainFrame::ID_COMPRESS_SAVE_FILE, {qor});
        QCOMPARE(Log(), (QStringList{kSettings, "Cannot write over the input file " + qor + "."}));
        QCOMPARE(ReadAll(qor), compressed);

        View().ClearLines(true);
        const QString exp = Work(QStringLiteral("same/y.exp"));
        // The copy has a valid header but ends in .exp, so the refusal can come only from the
        // equal names and not from the check for a compressed file.
        QVERIFY(QFile::copy(qor, exp));
        Run(CMainFrame::ID_DECOMPRESS_SAVE_FILE, {exp});
        QCOMPARE(Log(), (QStringList{kSettings, "Cannot write over the input file " + exp + "."}));
        QCOMPARE(ReadAll(exp), compressed);
    }

    void decompressRefusesAFileWithoutHeader() {
        const QString input = Work(QStringLiteral("plain/notes.txt"));
        CopyTo("other-text", input);
        Run(CMainFrame::ID_DECOMPRESS_SAVE_FILE, {input});
        QCOMPARE(Log(), (QStringList{kSettings,
                                     "Can only decompress files that were compressed with a "
                                     "header."}));
        // A refused job must leave its input as it was, too.
        QCOMPARE(ReadAll(input), Sample("other-text"));
    }

    void compressMultipleFiles() {
        const QString a = Work(QStringLiteral("multi/alice29.txt"));
        const QString b = Work(QStringLiteral("multi/sub.d/geo.protodata"));
        CopyTo("text", a);
        CopyTo("records", b);
        // Taken before any command runs, to be compared at the end; it lists folders as well as
        // files.
        const QStringList before = QDir(Work("multi")).entryList(QDir::AllEntries);

        // One file: its ratio line and no overall line.
        Run(CMainFrame::ID_COMPRESS_MULTIPLE_FILES, {a});
        // value(0) yields a default entry if no dialog was asked for, so the check fails instead
        // of reading past the list.
        QVERIFY(m_prompts.m_asked.value(0).multiple);
        QCOMPARE(Log().size(), 2);
        QCOMPARE(Log()[0], kSettings);

        // Two files: two ratio lines and the overall ratio of both.
        View().ClearLines(true);
        Run(CMainFrame::ID_COMPRESS_MULTIPLE_FILES, {a, b});
        const QStringList log = Log();
        QCOMPARE(log.size(), 4);
        QCOMPARE(log[0], kSettings);
        // Captures the two byte counts and skips the spaces that pad them to seven places.
        const QRegularExpression ratio(QStringLiteral("^ *(\\d+)--> *(\\d+) "));
        qint64 totalIn = 0;
        qint64 totalOut = 0;
        const QString paths[] = {a, b};
        for (int i = 0; i < 2; ++i) {
            const QRegularExpressionMatch match = ratio.match(log[1 + i]);
            QVERIFY2(match.hasMatch(), qPrintable(log[1 + i]));
            // Nothing is saved, so there is no file to take the compressed size from. It is read
            // from the line itself, and the line is then rebuilt from the counts to check the
            // percentage and the ratio.
            const qint64 in = match.captured(1).toLongLong();
            const qint64 out = match.captured(2).toLongLong();
            QCOMPARE(in, Size(paths[i]));
            QVERIFY(out > 0 && out < in);
            QCOMPARE(log[1 + i], RatioLine(paths[i], in, out));
            totalIn += in;
            totalOut += out;
        }
        // The totals are divided, not the ratios averaged: 1000 to 500 and 1000 to 250 give 2000 /
        // 750 = 2.67, not 3.00.
        QCOMPARE(log[3], QString::asprintf("   Overall Compression Ratio = %5.2f:1",
                                           double(totalIn) / double(totalOut)));
        // Nothing was written.
        QCOMPARE(QDir(Work("multi")).entryList(QDir::AllEntries), before);
        QCOMPARE(QDir(Work("multi/sub.d")).entryList(QDir::Files), QStringList{"geo.protodata"});

        // A file that cannot be read costs only its own line; the batch still ends with the
        // overall line.
        View().ClearLines(true);
        const QString missing = Work(QStringLiteral("multi/missing.txt"));
        Run(CMainFrame::ID_COMPRESS_MULTIPLE_FILES, {missing, a});
        // Still four lines: the error takes the place of the missing file's ratio line, and the
        // second file is processed as usual.
        QCOMPARE(Log().size(), 4);
        QCOMPARE(Log()[1], "Error opening file " + missing + ".");
        QVERIFY(Log()[3].startsWith("   Overall Compression Ratio = "));
    }

    void measurePerformance() {
        const QString input = Work(QStringLiteral("measure/lcet10.txt"));
        CopyTo("long-text", input);
        Run(CMainFrame::ID_MEASURE_PERFORMANCE, {input});
        QVERIFY(!m_prompts.m_asked.value(0).multiple);
        const QStringList log = Log();
        QCOMPARE(log.size(), 2);
        QCOMPARE(log[0], kSettings);
        // The speed depends on the machine, so only its form is checked, and a run too short to
        // measure may give the other sentence. The path is escaped because its dots would match
        // any character, and the outer group makes both anchors hold for both sentences.
        const QRegularExpression speed("^(Compression Speed = \\d+ (K?bytes/s)  " +
                                       QRegularExpression::escape(input) +
                                       "|Compression Speed cannot be calculated\\.)$");
        QVERIFY2(speed.match(log[1]).hasMatch(), qPrintable(log[1]));
        // Measuring writes no output beside the input.
        QCOMPARE(QDir(Work("measure")).entryList(QDir::Files), QStringList{"lcet10.txt"});
    }

    // A job that fails leaves a file of its output name byte for byte as it was, and nothing
    // beside it; the lines are the usual ones.
    void failingJobsLeaveTheTargetAsItWas() {
        const QString dir = Work(QStringLiteral("kept"));
        const QString text = dir + "/notes.txt";
        CopyTo("other-text", text);
        const QByteArray old("an earlier output, not to be lost");
        struct Case {
            const char* name;
            int command;
            QString target;
            QString line;
            // Optional preparation just before the command; null when the case needs none.
            std::function<void()> setUp;
        };
        const Case cases[] = {
            {"decompressing a file that is not compressed", CMainFrame::ID_DECOMPRESS_SAVE_FILE,
             dir + "/notes.exp",
             QStringLiteral("Can only decompress files that were compressed with a header."),
             nullptr},
            {"a mode the codec refuses", CMainFrame::ID_COMPRESS_SAVE_FILE, dir + "/notes.qor",
             QStringLiteral("Error compressing input file."),
             [this] { View().Options().m_nPerfMode = 4; }},
        };
        for (const Case& c : cases) {
            View().ClearLines(true);
            QFile file(c.target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(old);
            // Closing flushes the old contents to disk before the job can touch the file.
            file.close();
            if (c.setUp) {
                c.setUp();
            }
            Run(c.command, {text});
            // Reset before the checks, since a failing check returns at once and would leave the
            // refused mode in force for the tests that follow.
            View().Options() = CCompressOptions();
            QCOMPARE(Log().size(), 2);
            QCOMPARE(Log()[1], c.line);
            QCOMPARE(ReadAll(c.target), old);
            // The target and the input are all that may be there; hidden files are listed too, so
            // a leftover temporary file would show. Sorted because entryList sorts by name.
            QStringList expected{QFileInfo(c.target).fileName(), "notes.txt"};
            expected.sort();
            QCOMPARE(QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System), expected);
            // Both cases share the folder, so a target left here would be an extra file in the
            // next case's listing.
            QVERIFY(QFile::remove(c.target));
        }
    }

    // Measure Performance sums the compressor's time at the clock's full resolution: with every
    // codec call lasting 0.05 ms, the line shows the speed of all the calls together.
    void measuredTimeIsTheSumAtFullResolution() {
        const QString input = Work(QStringLiteral("timed/lcet10.txt"));
        CopyTo("long-text", input);
        uint64_t readings = 0;
        View().Codec().SetClock([&readings] { return readings++ * 50000; });
        Run(CMainFrame::ID_MEASURE_PERFORMANCE, {input});
        // The clock lambda refers to a local variable, so it must be taken out before this
        // function returns.
        View().Codec().SetClock(nullptr);
        // Each codec call is timed by two readings, one before and one after it.
        const uint64_t calls = readings / 2;
        // More than 20 calls make at least 21 * 0.05 = 1.05 ms, enough for one whole millisecond.
        QVERIFY(calls > 20);
        // Rounded down once, after summing: 70 calls give 3.5 ms and so 3. Rounding each call to
        // milliseconds first would give 0.
        const uint32_t ms = uint32_t(calls * 50000 / 1000000);
        QVERIFY(ms > 0);
        QCOMPARE(View().Codec().LastJob().milliseconds, ms);
        // The speed line of that many milliseconds, as the driver formats it.
        struct Sink : ICodecMessageSink {
            // Keeps the latest line only, which is enough as a single line is asked for below.
            long OnCodecMessage(unsigned, uintptr_t, intptr_t) override {
                line = QString::fromUtf8(codec->MessageText());
                return 0;
            }
            CFileCodec* codec = nullptr;
            QString line;
        } sink;
        CCompressOptions options;
        CFileCodec reference(&options, &sink);
        // Needed before ShowSpeed, which delivers its line through the sink.
        sink.codec = &reference;
        // A second codec formats the expected line from the same name, size and time, so the test
        // checks the measured time and not the wording.
        reference.ShowSpeed(QFile::encodeName(input).constData(), uint64_t(Size(input)), ms);
        QCOMPARE(Log(), (QStringList{kSettings, sink.line}));
    }

    // A cancelled file dialog logs nothing at all, and neither does a cancelled Options dialog.
    void cancellingLeavesTheLogUntouched() {
        // With a line already present, a log that was wrongly cleared can be told from one left
        // alone.
        View().AppendCopy("earlier line");
        const QStringList before = Log();
        const int ids[] = {CMainFrame::ID_COMPRESS_SAVE_FILE,
                           CMainFrame::ID_COMPRESS_MULTIPLE_FILES,
                           CMainFrame::ID_DECOMPRESS_SAVE_FILE, CMainFrame::ID_MEASURE_PERFORMANCE};
        for (int id : ids) {
            Run(id, {});
            QCOMPARE(Log(), before);
        }
        // Shows that each of the four commands really reached its file dialog.
        QCOMPARE(m_prompts.m_asked.size(), 4);

        bool seen = false;
        OnNextModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<COptionsDialog*>(modal);
            seen = dialog != nullptr;
            if (dialog) {
                // Changes a field before rejecting, so that the test would notice if a cancelled
                // dialog still stored its values.
                dialog->LevelEdit()->setText(QStringLiteral("99"));
                dialog->reject();
            } else {
                // Any other dialog has to be closed as well, or the trigger below would never
                // return.
                modal->close();
            }
        });
        Action(CMainFrame::ID_OPTIONS)->trigger();
        QVERIFY(seen);
        QCOMPARE(Log(), before);
        // Still the level in force before the dialog, not 99.
        QCOMPARE(int(View().Options().m_nPerfLevel), 7);
    }

    // Options through its action: the next batch's settings line shows the new values.
    void optionsShapeTheNextBatch() {
        OnNextModal([](QWidget* modal) {
            auto* dialog = qobject_cast<COptionsDialog*>(modal);
            if (!dialog) {
                modal->close();
                return;
            }
            dialog->LevelEdit()->setText(QStringLiteral("3"));
            dialog->ModeEdit()->setText(QStringLiteral("1"));
            dialog->FixedBlockCheck()->setChecked(true);
            dialog->BlockSizeEdit()->setText(QStringLiteral("8192"));
            // Clicks the real button, so the values travel the way a user's would: from the fields
            // through OK into the view's options.
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("okButton")),
                              Qt::LeftButton);
        });
        Action(CMainFrame::ID_OPTIONS)->trigger();
        // Accepting the dialog logs nothing; the new values show when a batch writes its settings
        // line.
        QVERIFY(Log().isEmpty());

        const QString input = Work(QStringLiteral("opts/alice29.txt"));
        CopyTo("text", input);
        Run(CMainFrame::ID_COMPRESS_SAVE_FILE, {input});
        QCOMPARE(Log().value(0),
                 QStringLiteral("Perf Level = 3, Perf Mode = 1, Fixed Block = 8192"));
        // The header's last byte is 1 here, where a file compressed under the default options has
        // 0.
        QCOMPARE(ReadAll(Work("opts/alice29.qor")).left(6), QByteArray("kWiP\0\1", 6));

        // Back to the defaults for the other tests.
        CCompressOptions defaults;
        // The options belong to the view and init does not reset them.
        View().Options() = defaults;
    }

    // Clear Display, from its toolbar button, empties the log and the scroll range.
    void clearDisplayResetsTheScrollExtents() {
        // A folder name of 150 letters makes the ratio lines wider than the viewport, so that
        // there is a horizontal range to reset.
        const QString input = Work(QString(150, QLatin1Char('d')) + "/alice29.txt");
        CopyTo("text", input);
        Run(CMainFrame::ID_COMPRESS_MULTIPLE_FILES, {input, input});
        const QSize line = View().LineSize();
        qsizetype longest = 0;
        for (const QString& text : Log()) {
            longest = std::max(longest, text.size());
        }
        QVERIFY(longest > 150);
        // As wide as the longest line in character cells, and four lines high: settings, the same
        // file twice and the overall ratio. With 200 characters of 8 pixels the width would be
        // 1600.
        QCOMPARE(View().TotalSize(), QSize(int(longest) * line.width(), 4 * line.height()));
        QCOMPARE(View().horizontalScrollBar()->maximum(),
                 int(longest) * line.width() - View().viewport()->width());

        // Looks up the button the toolbar made for the action, so the click goes through the
        // toolbar and not straight to the action.
        auto* button = qobject_cast<QToolButton*>(
            Frame().ToolBar()->widgetForAction(Action(CMainFrame::ID_CLEAR_DISPLAY)));
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(Log().isEmpty());
        QCOMPARE(View().TotalSize(), QSize(0, 0));
        QCOMPARE(View().horizontalScrollBar()->maximum(), 0);
        QCOMPARE(View().verticalScrollBar()->maximum(), 0);
    }

    void compDecompCompareNeedsTestFile() {
        // The current directory belongs to the whole process, so it is put back at the end of the
        // test.
        const QString before = QDir::currentPath();
        const QString dir = Work(QStringLiteral("roundtrip"));
        QDir().mkpath(dir);
        QVERIFY(QDir::setCurrent(dir));

        // The new folder has no _Test yet, so the command shows its message and starts no batch.
        Trigger(CMainFrame::ID_COMP_DECOMP_COMPARE);
        QCOMPARE(m_prompts.m_messages,
                 QStringList{"This temporary test item requires a file named _Test in the "
                             "current directory."});
        QCOMPARE(m_prompts.m_messageOwners.value(0), &Frame());
        QVERIFY(Log().isEmpty());

        CopyTo("text", dir + "/_Test");
        Trigger(CMainFrame::ID_COMP_DECOMP_COMPARE);
        const qint64 size = Size(dir + "/_Test");
        // The compressed size without the six header bytes, used in both lines below.
        const qint64 body = Size(dir + "/_TComp") - 6;
        QCOMPARE(Log(), (QStringList{kSettings, RatioLine("_Test", size, body),
                                     DecompressionLine("_TComp", "_TDecomp", body, size),
                                     "_Test and _TDecomp compare OK."}));
        // Still the one message from the first attempt; the second run showed none.
        QCOMPARE(m_prompts.m_messages.size(), 1);
        QVERIFY(QDir::setCurrent(before));
    }

    // Compress Directory lists the directory given with --list-dir, then its subdirectories.
    void compressDirectoryListsTheListDir() {
        Trigger(CMainFrame::ID_COMPRESS_DIRECTORY);
        const QStringList log = Log();
        // The log shows the resolved path, which differs from the given one where the temporary
        // folder is reached through a symbolic link.
        const QString root = QFileInfo(m_listDir).canonicalFilePath();
        // Settings, "Recursive", the root, its two files, the subdirectory, its one file and the
        // overall line.
        QCOMPARE(log.size(), 8);
        QCOMPARE(log[0], kSettings);
        QCOMPARE(log[1], QStringLiteral("Recursive"));
        QCOMPARE(log[2], root);
        // Compared as a set because the order of files within a directory is left open; both must
        // still come before the subdirectory.
        QCOMPARE((QSet<QString>{log[3], log[4]}), (QSet<QString>{"one", "two.txt"}));
        QCOMPARE(log[5], root + "/sub");
        QCOMPARE(log[6], QStringLiteral("three"));
        // The files are listed and not compressed, so there are no byte counts and the ratio is
        // zero.
        QCOMPARE(log[7], QStringLiteral("   Overall Compression Ratio =  0.00:1"));
        // This batch announces itself like the others, but without the busy cursor.
        QCOMPARE(m_busyAtStart, QList<bool>{false});
    }

    void aboutBox() {
        QString title;
        QStringList texts;
        bool hasIcon = false;
        OnNextModal([&](QWidget* modal) {
            title = modal->windowTitle();
            for (QLabel* label : modal->findChildren<QLabel*>()) {
                // The icon's label has no text and is skipped here; it is found by its pixmap
                // instead.
                if (!label->text().isEmpty()) {
                    texts << label->text();
                }
                hasIcon = hasIcon || !label->pixmap().isNull();
            }
            auto* ok = modal->findChild<QPushButton*>();
            if (ok && ok->text() == QStringLiteral("OK")) {
                QTest::mouseClick(ok, Qt::LeftButton);
            } else {
                // Closes a dialog without the expected button, so that the trigger can return and
                // the checks below can fail.
                modal->close();
            }
        });
        // Returns once the dialog is closed, so the locals captured by reference are still alive
        // and already filled in.
        Action(CMainFrame::ID_APP_ABOUT)->trigger();
        QCOMPARE(title, QStringLiteral("About WinQor"));
        QCOMPARE(texts, QStringList{"WinQor Version 1.0"});
        QVERIFY(hasIcon);
        QVERIFY(Log().isEmpty());
    }

    // Runs last: Exit closes the window without asking anything.
    void exitClosesWithoutPrompt() {
        // The shared window is closed after this, so tests that need it must be declared above.
        Action(CMainFrame::ID_APP_EXIT)->trigger();
        QVERIFY(!Frame().isVisible());
        QVERIFY(m_prompts.m_messages.isEmpty());
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }
};

int main(int argc, char** argv) {
    // The directory that Compress Directory lists: two files, and a subdirectory with one.
    QTemporaryDir listDir;
    for (const char* path : {"one", "two.txt", "sub/three"}) {
        // Creates the parent folder, which matters for "sub/three"; the file itself is closed at
        // the end of each round.
        QDir(listDir.path()).mkpath(QFileInfo(listDir.filePath(path)).path());
        QFile file(listDir.filePath(path));
        if (!file.open(QIODevice::WriteOnly)) {
            return 2;
        }
        file.write("x");
    }
    FakePrompts prompts;
    // The argument array points into these buffers, so they are named variables that outlive the
    // application object.
    QByteArray dir = listDir.path().toUtf8();
    char program[] = "winqor";
    char extended[] = "--extended-menu";
    char option[] = "--list-dir";
    QByteArray named = listDir.filePath("two.txt").toUtf8();
    char* arguments[] = {program, extended, option, dir.data(), named.data(), nullptr};
    // Does not count the closing null pointer. Qt's application classes keep a reference to the
    // count, so it must live as long as the application.
    int count = 5;
    // The program gets this fixed command line, while the real arguments go to Qt Test below; its
    // options therefore never reach the program.
    CWinQorApp app(count, arguments, &prompts);
    if (!app.InitInstance()) {
        return 2;
    }
    // Declared after the application and so destroyed before it, as it holds references to it.
    MainWindowTest test(app, prompts, listDir.path());
    return QTest::qExec(&test, argc, argv);
}

#include "test_main_window.moc"
