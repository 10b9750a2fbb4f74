// Work running on the worker thread, seen by the user: progress, Cancel and Esc, the window
// staying usable, closing during a batch and files dropped on the window. No test depends on speed:
// where a job must be caught in the middle, its input is a pipe that the test feeds.
#include <fcntl.h>
#include <pthread.h>
#include <qor/driver/file_codec.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QUrl>
#include <QtTest>
#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "CMainFrame.h"
#include "CWinQorApp.h"
#include "CWinQorView.h"
#include "FakePrompts.h"
#include "UiTestSupport.h"

namespace {

const int kTimeout = 120000;
const int kPiece = 16384;  // what the codec's driver reads at a time

// Text that compresses about as well as prose: words drawn from a small vocabulary.
QByteArray GeneratedText(qsizetype size) {
    static const char* const kWords[] = {"alpha ", "beta ", "gamma ", "delta ", "epsilon ",
                                         "zeta ",  "eta ",  "theta ", "iota ",  "kappa\n"};
    QByteArray text;
    text.reserve(size);
    uint32_t state = 12345;
    while (text.size() < size) {
        state = state * 1103515245u + 12345u;
        text.append(kWords[(state >> 16) % 10]);
    }
    text.truncate(size);
    return text;
}

// The lines a batch gives when the same jobs run one after another on this thread, with a codec
// of their own: the settings line, each job's lines, the overall line after more than one
// compression.
struct Job {
    bool decompress;
    QString input;
    QString output;
};

class LineCollector : public ICodecMessageSink {
public:
    long OnCodecMessage(unsigned, uintptr_t, intptr_t) override {
        lines << QString::fromUtf8(codec->MessageText());
        return 0;
    }
    CFileCodec* codec = nullptr;
    QStringList lines;
};

QStringList SingleThreadedLines(const QList<Job>& jobs) {
    CCompressOptions options;
    LineCollector collector;
    CFileCodec codec(&options, &collector);
    collector.codec = &codec;
    collector.lines << QString::fromUtf8(options.Description());
    int compressions = 0;
    for (const Job& job : jobs) {
        const QByteArray in = QFile::encodeName(job.input);
        const QByteArray out = QFile::encodeName(job.output);
        if (job.decompress) {
            codec.DecompressFile(in.constData(), out.constData());
        } else {
            codec.CompressFile(in.constData(), out.constData());
            ++compressions;
        }
    }
    if (compressions > 1) {
        collector.lines << QString::asprintf("   Overall Compression Ratio = %5.2f:1",
                                             codec.OverallRatio());
    }
    return collector.lines;
}

// Feeds a named pipe: a first part, then, once released, as much as the reader takes until it
// closes its end. A job reading the pipe thus waits, mid-file, for as long as the test wants.
class PipeFeeder {
public:
    PipeFeeder(const QString& path, qsizetype firstPart) : m_path(QFile::encodeName(path)) {
        if (mkfifo(m_path.constData(), 0600) != 0) {
            return;
        }
        m_thread = std::thread([this, firstPart] {
            // A reader that has gone shows as an error of write, not as a signal.
            sigset_t pipeSignal;
            sigemptyset(&pipeSignal);
            sigaddset(&pipeSignal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
            const int fd = ::open(m_path.constData(), O_WRONLY);
            if (fd < 0) {
                m_bDone = true;
                return;
            }
            const QByteArray data = GeneratedText(firstPart + kPiece);
            WriteAll(fd, data.constData(), firstPart);
            {
                std::unique_lock lock(m_mutex);
                m_released.wait(lock, [this] { return m_bReleased; });
            }
            // Until the reader has gone (EPIPE) or the test ends.
            while (!m_bStop && WriteAll(fd, data.constData() + firstPart, kPiece)) {
            }
            ::close(fd);
            m_bDone = true;
        });
    }
    ~PipeFeeder() {
        m_bStop = true;
        Release();
        // A reader of our own lets a writer still waiting in open through, and it drains the pipe
        // so that a writer in the middle of a piece is not left blocked on a full pipe.
        const int fd = ::open(m_path.constData(), O_RDONLY | O_NONBLOCK);
        if (m_thread.joinable()) {
            char drain[4096];
            while (!m_bDone) {
                if (fd < 0 || ::read(fd, drain, sizeof drain) <= 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            }
            m_thread.join();
        }
        if (fd >= 0) {
            ::close(fd);
        }
        ::unlink(m_path.constData());
    }
    void Release() {
        {
            const std::lock_guard lock(m_mutex);
            m_bReleased = true;
        }
        m_released.notify_all();
    }

private:
    static bool WriteAll(int fd, const char* data, qsizetype size) {
        while (size > 0) {
            const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
            if (n <= 0) {
                return false;
            }
            data += n;
            size -= n;
        }
        return true;
    }

    QByteArray m_path;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_bReleased = false;
    std::atomic<bool> m_bStop{false};
    std::atomic<bool> m_bDone{false};
};

}  // namespace

class BatchTest : public QObject {
    Q_OBJECT
public:
    BatchTest(CWinQorApp& app, FakePrompts& prompts, const QString& dir)
        : m_app(app), m_prompts(prompts), m_dir(dir) {}

private:
    CWinQorApp& m_app;
    FakePrompts& m_prompts;
    const QString m_dir;
    CBatchRunner::Progress m_lastProgress;
    QList<CBatchRunner::Progress> m_progress;

    CMainFrame& Frame() { return *m_app.MainFrame(); }
    CWinQorView& View() { return *Frame().View(); }
    QAction* Action(int id) { return Frame().Action(id); }
    QString Path(const QString& relative) { return m_dir + "/" + relative; }
    QStringList Log() { return LogLines(View()); }
    static QStringList Files(const QString& dir) {
        QStringList names = QDir(dir).entryList(QDir::Files | QDir::System | QDir::Hidden);
        names.sort();
        return names;
    }
    bool WaitUntilIdle() {
        QSignalSpy finished(&View(), &CWinQorView::batchFinished);
        return !View().IsBatchRunning() || finished.wait(kTimeout);
    }
    static void SendDrop(QWidget& target, const QList<QUrl>& urls, bool* enterAccepted,
                         bool* dropAccepted) {
        QMimeData data;
        data.setUrls(urls);
        const QPoint at = target.rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&target, &enter);
        *enterAccepted = enter.isAccepted();
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        drop.setAccepted(false);
        QApplication::sendEvent(&target, &drop);
        *dropAccepted = drop.isAccepted();
    }
    // The File commands and Options: disabled during a batch; Exit and About never.
    QList<QAction*> WorkActions() {
        QList<QAction*> actions;
        for (int id : {CMainFrame::ID_COMPRESS_SAVE_FILE, CMainFrame::ID_COMPRESS_MULTIPLE_FILES,
                       CMainFrame::ID_DECOMPRESS_SAVE_FILE, CMainFrame::ID_MEASURE_PERFORMANCE,
                       CMainFrame::ID_OPTIONS, CMainFrame::ID_CLEAR_DISPLAY,
                       CMainFrame::ID_COMP_DECOMP_COMPARE, CMainFrame::ID_COMPRESS_DIRECTORY}) {
            actions << Action(id);
        }
        return actions;
    }

private slots:
    void initTestCase() {
        connect(&View(), &CWinQorView::batchProgress, this,
                [this](const CBatchRunner::Progress& progress) {
                    m_lastProgress = progress;
                    m_progress << progress;
                });
        QVERIFY(QTest::qWaitForWindowExposed(&Frame()));
    }

    void init() {
        QVERIFY(WaitUntilIdle());
        View().ClearLines(true);
        m_prompts.m_asked.clear();
        m_prompts.m_questions.clear();
        m_prompts.m_messageOwners.clear();
        m_progress.clear();
    }

    // Dropped files: ".qor" decompressed, the others compressed, in the order dropped, with
    // the lines (and files) that the same jobs give one after another on one thread.
    void droppedFilesRunAsOneBatch() {
        const QString dir = Path("drop");
        QVERIFY(WriteSample("text", dir + "/a.txt"));
        QVERIFY(WriteSample("records", dir + "/b.tar.gz"));
        QVERIFY(WriteSample("long-text", dir + "/d"));
        {
            CCompressOptions options;
            CFileCodec codec(&options, nullptr);
            QVERIFY(WriteSample("other-text", dir + "/c.txt"));
            codec.CompressFile(QFile::encodeName(dir + "/c.txt").constData(),
                               QFile::encodeName(dir + "/c.qor").constData());
            QVERIFY(QFile::remove(dir + "/c.txt"));
        }
        const QList<Job> jobs = {{false, dir + "/a.txt", dir + "/a.qor"},
                                 {false, dir + "/b.tar.gz", dir + "/b.qor"},
                                 {true, dir + "/c.qor", dir + "/c.exp"},
                                 {false, dir + "/d", dir + "/d.qor"}};
        const QStringList expected = SingleThreadedLines(jobs);
        QStringList written;
        QList<QByteArray> contents;
        for (const char* name : {"a.qor", "b.qor", "c.exp", "d.qor"}) {
            written << name;
            contents << ReadAll(dir + "/" + name);
            QVERIFY(QFile::remove(dir + "/" + name));
        }
        QCOMPARE(expected.size(), 6);

        QList<QUrl> urls;
        for (const Job& job : jobs) {
            urls << QUrl::fromLocalFile(job.input);
        }
        bool entered = false;
        bool dropped = false;
        SendDrop(Frame(), urls, &entered, &dropped);
        QVERIFY(entered);
        QVERIFY(dropped);
        QVERIFY(WaitUntilIdle());
        QCOMPARE(Log(), expected);
        for (int i = 0; i < written.size(); ++i) {
            QCOMPARE(ReadAll(dir + "/" + written[i]), contents[i]);
        }
        QCOMPARE(ReadAll(dir + "/c.exp"), Sample("other-text"));

        // Only local files are taken; a drop of nothing else is refused and runs nothing.
        View().ClearLines(true);
        SendDrop(Frame(), {QUrl(QStringLiteral("https://example.invalid/x.txt"))}, &entered,
                 &dropped);
        QVERIFY(!entered);
        QVERIFY(!dropped);
        QVERIFY(!View().IsBatchRunning());
        QVERIFY(Log().isEmpty());
    }

    // A large file: the bars follow its bytes and the files of the batch, and the lines arrive
    // in the order of the jobs. At each ratio line the job that sent it waits, so the bars
    // show exactly that file's end then.
    void progressOverLargeFiles() {
        const QString dir = Path("large");
        QDir().mkpath(dir);
        const qsizetype sizes[] = {6 * 1024 * 1024 + 123, 3 * 1024 * 1024};
        const QString paths[] = {dir + "/one.txt", dir + "/two.txt"};
        for (int i = 0; i < 2; ++i) {
            QFile file(paths[i]);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(GeneratedText(sizes[i]));
        }
        QList<std::pair<int, QString>> barsAtLines;  // (file bar, counter) when a line arrives
        QList<bool> visibleAtLines;
        const auto connection = connect(&View(), &CWinQorView::lineAppended, this, [&] {
            barsAtLines << std::pair{Frame().FileProgressBar()->value(),
                                     Frame().FileCounter()->text()};
            visibleAtLines << (Frame().FileProgressBar()->isVisible() &&
                               Frame().FileCounter()->isVisible() &&
                               Frame().CancelButton()->isVisible());
        });
        QSignalSpy started(&View(), &CWinQorView::batchStarted);
        m_prompts.AnswerFiles({paths[0], paths[1]});
        Action(CMainFrame::ID_COMPRESS_MULTIPLE_FILES)->trigger();
        QCOMPARE(started.size(), 1);
        QCOMPARE(started[0][0].toInt(), 2);
        QVERIFY(WaitUntilIdle());
        disconnect(connection);

        const QStringList log = Log();
        QCOMPARE(log.size(), 4);
        QCOMPARE(log[0], kSettings);
        QVERIFY2(log[1].endsWith("  " + paths[0]), qPrintable(log[1]));
        QVERIFY2(log[2].endsWith("  " + paths[1]), qPrintable(log[2]));
        QVERIFY(log[3].startsWith("   Overall Compression Ratio = "));
        QCOMPARE(barsAtLines.size(), 4);
        // The settings line comes before any work; each ratio line when its file is read to the
        // end and the files before it are done.
        QCOMPARE(barsAtLines[1], (std::pair{1000, QStringLiteral("File 1 of 2")}));
        QCOMPARE(barsAtLines[2], (std::pair{1000, QStringLiteral("File 2 of 2")}));
        QCOMPARE(barsAtLines[3], (std::pair{1000, QStringLiteral("File 2 of 2")}));
        // The settings line comes just before the bars appear.
        QCOMPARE(visibleAtLines, (QList<bool>{false, true, true, true}));
        // The progress has a row of its own, which leaves the status bar's room to its prompts.
        QVERIFY(!Frame().statusBar()->isAncestorOf(Frame().FileProgressBar()));

        // What the bars were given: bytes never beyond the file, never going back within it.
        QVERIFY(!m_progress.isEmpty());
        uint64_t last = 0;
        int file = 0;
        for (const CBatchRunner::Progress& step : std::as_const(m_progress)) {
            QCOMPARE(step.fileCount, 2);
            QVERIFY(step.filesDone >= file);
            if (step.filesDone > file) {
                file = step.filesDone;
                last = 0;
            }
            if (file < 2) {
                QCOMPARE(step.fileSize, uint64_t(sizes[file]));
            }
            QVERIFY(step.bytesDone >= last && step.bytesDone <= uint64_t(sizes[std::min(file, 1)]));
            last = step.bytesDone;
        }
        QCOMPARE(file, 2);
        // Done: the bars and Cancel are gone, the commands are back.
        QVERIFY(!Frame().ProgressBar()->isVisible());
        QVERIFY(!Frame().CancelButton()->isVisible());
        for (QAction* action : WorkActions()) {
            QVERIFY(action->isEnabled());
        }
        QVERIFY(!Frame().CancelAction()->isEnabled());
    }

    // Esc in the middle of a file: the job stops at its next codec call, its output is removed,
    // and one line tells. Meanwhile the window paints, scrolls and resizes, and nothing that
    // would start more work is available.
    void escapeCancelsMidFile() {
        const QString dir = Path("pipe");
        QDir().mkpath(dir);
        const QString feed = dir + "/feed.data";
        PipeFeeder feeder(feed, 4 * kPiece);
        m_prompts.AnswerFiles({feed});
        Action(CMainFrame::ID_COMPRESS_SAVE_FILE)->trigger();
        QVERIFY(View().IsBatchRunning());
        // The job has read the first part and waits in its next read.
        QTRY_COMPARE_WITH_TIMEOUT(m_lastProgress.bytesDone, uint64_t(4 * kPiece), kTimeout);
        QCOMPARE(m_lastProgress.filesDone, 0);
        // The output is being written beside its name, which it takes only once it is whole.
        QVERIFY(!QFileInfo::exists(dir + "/feed.qor"));
        QCOMPARE(Files(dir).size(), 2);

        for (QAction* action : WorkActions()) {
            QVERIFY2(!action->isEnabled(), qPrintable(action->text()));
        }
        QVERIFY(Action(CMainFrame::ID_APP_EXIT)->isEnabled());
        QVERIFY(Action(CMainFrame::ID_APP_ABOUT)->isEnabled());
        QVERIFY(Frame().CancelButton()->isVisible() && Frame().CancelButton()->isEnabled());
        QCOMPARE(Frame().FileCounter()->text(), QStringLiteral("File 1 of 1"));
        // A pipe has no size to measure against: the file bar only shows that work goes on.
        QCOMPARE(Frame().FileProgressBar()->maximum(), 0);
        // A disabled command does nothing, and no drop is taken.
        m_prompts.AnswerFiles({feed});
        Action(CMainFrame::ID_COMPRESS_SAVE_FILE)->trigger();
        QVERIFY(m_prompts.m_asked.size() == 1);
        bool entered = true;
        bool dropped = true;
        SendDrop(Frame(), {QUrl::fromLocalFile(Path("drop/a.txt"))}, &entered, &dropped);
        QVERIFY(!entered && !dropped);

        // The window answers: it resizes, its scroll sizes follow, it paints.
        const QSize before = View().viewport()->size();
        Frame().resize(Frame().width() + 40, Frame().height() + 30);
        QTRY_VERIFY_WITH_TIMEOUT(View().viewport()->size() != before, kTimeout);
        QCOMPARE(View().PageSize().height(),
                 View().LineSize().height() *
                     (View().viewport()->height() / View().LineSize().height()));
        View().viewport()->repaint();
        QCOMPARE(View().LinesPainted(), 1);

        QSignalSpy finished(&View(), &CWinQorView::batchFinished);
        Frame().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&Frame()));
        QTest::keyClick(&Frame(), Qt::Key_Escape);
        feeder.Release();
        QVERIFY(finished.wait(kTimeout));
        QCOMPARE(Log(), (QStringList{kSettings, "Cancelled while processing " + feed + "."}));
        QCOMPARE(Files(dir), QStringList{"feed.data"});
        QVERIFY(!Frame().FileProgressBar()->isVisible());
        for (QAction* action : WorkActions()) {
            QVERIFY(action->isEnabled());
        }
    }

    // Cancel between two files: the finished file stays, the next is not begun (its old output,
    // if any, untouched), one line tells, and no overall line follows.
    void cancelButtonBetweenFiles() {
        const QString dir = Path("between");
        QVERIFY(WriteSample("text", dir + "/first.txt"));
        QVERIFY(WriteSample("other-text", dir + "/second.txt"));
        QVERIFY(WriteSample("long-text", dir + "/third.txt"));
        QFile old(dir + "/second.qor");
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("earlier output");
        old.close();

        // While the first file's line is being appended, its job waits: Cancel is clicked then.
        const auto connection =
            connect(&View(), &CWinQorView::lineAppended, this, [this](const QString& line) {
                if (line.endsWith("first.txt")) {
                    QTest::mouseClick(Frame().CancelButton(), Qt::LeftButton);
                }
            });
        bool entered = false;
        bool dropped = false;
        SendDrop(Frame(),
                 {QUrl::fromLocalFile(dir + "/first.txt"), QUrl::fromLocalFile(dir + "/second.txt"),
                  QUrl::fromLocalFile(dir + "/third.txt")},
                 &entered, &dropped);
        QVERIFY(dropped);
        QVERIFY(WaitUntilIdle());
        disconnect(connection);

        const QStringList log = Log();
        QCOMPARE(log.size(), 3);
        QCOMPARE(log[0], kSettings);
        QVERIFY(log[1].endsWith("  " + dir + "/first.txt"));
        QCOMPARE(log[2], "Cancelled before processing " + dir + "/second.txt.");
        QCOMPARE(Files(dir),
                 (QStringList{"first.qor", "first.txt", "second.qor", "second.txt", "third.txt"}));
        QCOMPARE(ReadAll(dir + "/second.qor"), QByteArray("earlier output"));
    }

    // Closing during a batch asks; No keeps both running, Yes cancels and closes once stopped.
    void closeDuringBatchAsks() {
        FakePrompts prompts;
        CMainFrame frame(prompts, false, m_dir);
        frame.show();
        const QString dir = Path("close");
        QDir().mkpath(dir);
        const QString feed = dir + "/feed.data";
        PipeFeeder feeder(feed, 2 * kPiece);
        QSignalSpy progress(frame.View(), &CWinQorView::batchProgress);
        prompts.AnswerFiles({feed});
        frame.Action(CMainFrame::ID_COMPRESS_SAVE_FILE)->trigger();
        QVERIFY(frame.View()->IsBatchRunning());
        QTRY_VERIFY_WITH_TIMEOUT(
            !progress.isEmpty() && progress.last()[0].value<CBatchRunner::Progress>().bytesDone ==
                                       uint64_t(2 * kPiece),
            kTimeout);

        const QString question = QStringLiteral(
            "A batch is still running. Cancel it and quit "
            "WinQor?");
        prompts.m_yesNoAnswers = {false};
        QVERIFY(!frame.close());
        QCOMPARE(prompts.m_questions, QStringList{question});
        QCOMPARE(prompts.m_messageOwners.value(0), &frame);
        QVERIFY(frame.isVisible());
        QVERIFY(frame.View()->IsBatchRunning());

        QSignalSpy finished(frame.View(), &CWinQorView::batchFinished);
        prompts.m_yesNoAnswers = {true};
        frame.close();
        QCOMPARE(prompts.m_questions.size(), 2);
        feeder.Release();
        QVERIFY(finished.wait(kTimeout));
        QVERIFY(!frame.isVisible());
        QCOMPARE(frame.View()->Lines().back(), QString("Cancelled while processing " + feed + "."));
        QCOMPARE(Files(dir), QStringList{"feed.data"});
        // Idle, the window closes without a question.
        frame.show();
        QVERIFY(frame.close());
        QCOMPARE(prompts.m_questions.size(), 2);
    }

    // The batch ends while the question is open: No keeps the window and its log, Yes closes
    // it at once.
    void batchEndingDuringTheQuestion() {
        const QString dir = Path("ending");
        QDir().mkpath(dir);
        const QString feed = dir + "/feed.data";
        for (const bool yes : {false, true}) {
            FakePrompts prompts;
            CMainFrame frame(prompts, false, m_dir);
            frame.show();
            auto feeder = std::make_unique<PipeFeeder>(feed, 2 * kPiece);
            QSignalSpy progress(frame.View(), &CWinQorView::batchProgress);
            prompts.AnswerFiles({feed});
            frame.Action(CMainFrame::ID_COMPRESS_SAVE_FILE)->trigger();
            QTRY_VERIFY_WITH_TIMEOUT(
                !progress.isEmpty() &&
                    progress.last()[0].value<CBatchRunner::Progress>().bytesDone ==
                        uint64_t(2 * kPiece),
                kTimeout);
            // While the question is open the pipe ends, and with it the job.
            prompts.m_whileAsking = [&] {
                QSignalSpy finished(frame.View(), &CWinQorView::batchFinished);
                feeder.reset();
                QVERIFY(finished.wait(kTimeout));
            };
            prompts.m_yesNoAnswers = {yes};
            QCOMPARE(frame.close(), yes);
            QCOMPARE(prompts.m_questions.size(), 1);
            QVERIFY(!frame.View()->IsBatchRunning());
            QCOMPARE(frame.isVisible(), !yes);
            const QStringList log = LogLines(*frame.View());
            QCOMPARE(log.size(), 2);
            QVERIFY2(log[1].endsWith("  " + feed), qPrintable(log[1]));
            if (!yes) {
                // Idle now: the window closes without a question.
                prompts.m_whileAsking = nullptr;
                QVERIFY(frame.close());
                QCOMPARE(prompts.m_questions.size(), 1);
            }
            QFile::remove(dir + "/feed.qor");
        }
    }

    // Quitting during a test item stops it at its next line or codec call, and the window
    // closes. The round trip's lines are shown before its next check, so the one line that
    // follows the line being shown is the one that tells; the listing runs ahead of the log by
    // at most the runner's queue of lines, so a listing longer than that stops in the middle.
    void quitDuringTheTestItems() {
        QVERIFY(WriteSample("text", Path("_Test")));
        const QString listDir = Path("listed");
        const int names = 4 * int(CBatchRunner::kMaxQueuedLines);
        QVERIFY(QDir().mkpath(listDir + "/sub"));
        for (int i = 0; i < names; ++i) {
            QFile file(listDir + QStringLiteral("/f%1").arg(i));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        struct Case {
            const char* name;
            int command;
            std::function<bool(const QString&)> quitAt;  // the line during which it closes
            QString stopped;
            qsizetype mostAfterQuit;  // lines after the quit line, the last telling
            QString counter;          // what the progress shows before the quit
        };
        const Case cases[] = {
            {"listing", CMainFrame::ID_COMPRESS_DIRECTORY,
             [](const QString& line) { return line.startsWith(QLatin1Char('f')); },
             "Cancelled while processing " + listDir + ".",
             2 * qsizetype(CBatchRunner::kMaxQueuedLines) + 1, QStringLiteral("Listing")},
            {"round trip, decompression", CMainFrame::ID_COMP_DECOMP_COMPARE,
             [](const QString& line) { return line.endsWith(QLatin1String(":1  _Test")); },
             QStringLiteral("Cancelled while processing _TComp."), 1,
             QStringLiteral("File 1 of 1")},
            {"round trip, comparison", CMainFrame::ID_COMP_DECOMP_COMPARE,
             [](const QString& line) { return line.startsWith(QLatin1String("_TComp --> ")); },
             QStringLiteral("Cancelled while processing _Test."), 1, QStringLiteral("File 1 of 1")},
        };
        for (const Case& c : cases) {
            QFile::remove(Path("_TComp"));
            QFile::remove(Path("_TDecomp"));
            FakePrompts prompts;
            prompts.m_yesNoAnswers = {true};
            CMainFrame frame(prompts, true, listDir);
            frame.show();
            QStringList log;
            int quitLine = -1;
            QStringList counter;  // before and after the quit
            connect(frame.View(), &CWinQorView::lineAppended, &frame, [&](const QString& line) {
                log << line;
                if (quitLine < 0 && c.quitAt(line)) {
                    quitLine = static_cast<int>(log.size()) - 1;
                    counter << frame.FileCounter()->text();
                    frame.close();
                    counter << frame.FileCounter()->text();
                }
            });
            QSignalSpy finished(frame.View(), &CWinQorView::batchFinished);
            frame.Action(c.command)->trigger();
            QVERIFY2(finished.wait(kTimeout), c.name);
            QVERIFY2(quitLine >= 0, c.name);
            const QStringList after = log.mid(quitLine + 1);
            QVERIFY2(!after.isEmpty() && after.size() <= c.mostAfterQuit,
                     qPrintable(QString::number(after.size())));
            QCOMPARE(after.last(), c.stopped);
            // The quit shows while the work stops.
            QCOMPARE(counter, (QStringList{c.counter, QStringLiteral("Quitting")}));
            QCOMPARE(prompts.m_questions.size(), 1);
            QVERIFY2(!frame.isVisible(), c.name);
        }
        QFile::remove(Path("_Test"));
        QFile::remove(Path("_TComp"));
        QFile::remove(Path("_TDecomp"));
    }

    // A window destroyed while its batch waits in a read: the batch is stopped, nothing hangs.
    void destroyedDuringBatch() {
        const QString dir = Path("destroy");
        QDir().mkpath(dir);
        const QString feed = dir + "/feed.data";
        PipeFeeder feeder(feed, kPiece);
        FakePrompts prompts;
        {
            CMainFrame frame(prompts, false, m_dir);
            QSignalSpy progress(frame.View(), &CWinQorView::batchProgress);
            prompts.AnswerFiles({feed});
            frame.Action(CMainFrame::ID_COMPRESS_SAVE_FILE)->trigger();
            QVERIFY(progress.wait(kTimeout));
            feeder.Release();
        }
        QCOMPARE(Files(dir), QStringList{"feed.data"});
    }
};

int main(int argc, char** argv) {
    QTemporaryDir dir;
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    if (!QDir::setCurrent(root)) {
        return 2;
    }
    FakePrompts prompts;
    QByteArray listDir = root.toUtf8();
    char program[] = "winqor";
    char option[] = "--list-dir";
    char* arguments[] = {program, option, listDir.data(), nullptr};
    int count = 3;
    CWinQorApp app(count, arguments, &prompts);
    QApplication::setQuitOnLastWindowClosed(false);
    if (!app.InitInstance()) {
        return 2;
    }
    BatchTest test(app, prompts, root);
    return QTest::qExec(&test, argc, argv);
}

#include "test_batch.moc"
