// log_view_bench: how fast lines reach the desktop program's log through its real main window.
// Two figures: lines appended on the GUI thread, and lines sent by the codec from the worker
// thread during Compress Directory over a generated folder (each line handed over and copied
// before the job goes on). Run it under any Qt platform; QT_QPA_PLATFORM=offscreen needs no
// display.
//
//   log_view_bench [LINES] [ENTRIES]
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "CDialogPrompts.h"
#include "CMainFrame.h"
#include "CWinQorView.h"

namespace {

// Counts the paints of a widget.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return QObject::eventFilter(watched, event);
    }
};

void Report(const char* what, qsizetype lines, qint64 nanoseconds, int paints) {
    const double seconds = double(nanoseconds) / 1e9;
    std::printf("%-34s %9lld lines %8.3f s %10.0f lines/s %6d paints\n", what,
                static_cast<long long>(lines), seconds, double(lines) / seconds, paints);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const qsizetype lineCount = args.size() > 1 ? args[1].toLongLong() : 200000;
    const int entries = args.size() > 2 ? args[2].toInt() : 66000;

    QTemporaryDir dir;
    const QString listed = dir.filePath(QStringLiteral("listed"));
    QDir().mkpath(listed);
    for (int i = 0; i < entries; ++i) {
        QFile file(listed + QStringLiteral("/file-%1.dat").arg(i, 6, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(file.fileName()));
            return 1;
        }
    }

    // The listing alone, its lines copied into a list on its own thread: what the view adds to
    // the figure below is the rest.
    {
        struct Collector : ICodecMessageSink {
            long OnCodecMessage(unsigned, uintptr_t, intptr_t) override {
                lines.push_back(QString::fromUtf8(codec->MessageText()));
                return 0;
            }
            CFileCodec* codec = nullptr;
            std::vector<QString> lines;
        } collector;
        CCompressOptions options;
        CFileCodec codec(&options, &collector);
        collector.codec = &codec;
        QElapsedTimer timer;
        timer.start();
        codec.ListDirectory(QFile::encodeName(listed).constData(), true);
        Report("listing without a view", static_cast<qsizetype>(collector.lines.size()),
               timer.nsecsElapsed(), 0);
    }

    CDialogPrompts prompts;
    CMainFrame frame(prompts, true, listed);
    frame.show();
    CWinQorView& view = *frame.View();
    PaintCounter counter;
    view.viewport()->installEventFilter(&counter);
    QCoreApplication::processEvents();

    // On the GUI thread, as fast as they come; the time includes the paint that shows the last.
    char text[96];
    counter.paints = 0;
    QElapsedTimer timer;
    timer.start();
    for (qsizetype i = 0; i < lineCount; ++i) {
        std::snprintf(text, sizeof text, "%7lld-->%7lld  45%%  1.82:1  file-%06d.dat",
                      static_cast<long long>(i), static_cast<long long>(i / 2),
                      static_cast<int>(i % 1000000));
        view.AppendCopy(text);
    }
    view.Refresh();
    QCoreApplication::processEvents();
    Report("appended on the GUI thread", lineCount, timer.nsecsElapsed(), counter.paints);
    view.ClearLines(true);

    // From the worker, through the codec's line channel.
    QEventLoop loop;
    QObject::connect(&view, &CWinQorView::batchFinished, &loop, &QEventLoop::quit);
    counter.paints = 0;
    timer.start();
    frame.Action(CMainFrame::ID_COMPRESS_DIRECTORY)->trigger();
    loop.exec();
    QCoreApplication::processEvents();
    Report("Compress Directory (worker)", static_cast<qsizetype>(view.Lines().size()),
           timer.nsecsElapsed(), counter.paints);
    return 0;
}
