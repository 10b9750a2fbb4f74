// The batch orchestration on its own, without a window: output names, the jobs of a batch, the
// lines that frame it, their order, and stopping between two files.
#include <qor/driver/compress_options.h>
#include <qor/driver/file_codec.h>

#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "CBatchController.h"
#include "UiTestSupport.h"

namespace {

using Controller = CBatchController;

// Stands for the view: collects the codec's lines through the controller, and the lines the
// controller adds itself.
class Log : public ICodecMessageSink {
public:
    // Ignores the message arguments and fetches the text from the codec, then hands it to the
    // controller, which passes it on to the log function it was built with. Both pointers must be
    // set before the codec sends its first message.
    long OnCodecMessage(unsigned, uintptr_t, intptr_t) override {
        controller->TakeLine(codec->MessageText());
        return 0;
    }
    // Null at first because the codec needs the sink and the controller needs the codec, so the
    // links back can be made only once all three exist.
    CFileCodec* codec = nullptr;
    Controller* controller = nullptr;
    QStringList lines;
};

}  // namespace

class BatchControllerTest : public QObject {
    Q_OBJECT

private slots:
    void outputNames_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("output");
        QTest::newRow("extension") << "/d/report.txt"
                                   << ".qor"
                                   << "/d/report.qor";
        // The cut is at the first dot of the file name, so nothing of ".tar.gz" survives.
        QTest::newRow("first dot") << "/d/archive.tar.gz"
                                   << ".qor"
                                   << "/d/archive.qor";
        QTest::newRow("no dot") << "/d/README"
                                << ".qor"
                                << "/d/README.qor";
        // The dot in the folder must not count: cutting the whole path at its first dot would give
        // "/v1.qor".
        QTest::newRow("dot in a folder") << "/v1.2/notes"
                                         << ".qor"
                                         << "/v1.2/notes.qor";
        QTest::newRow("restored") << "report.qor"
                                  << ".exp"
                                  << "report.exp";
        // With the dot in front nothing is left before it, so the output name is the suffix alone.
        QTest::newRow("leading dot") << "/d/.hidden"
                                     << ".qor"
                                     << "/d/.qor";
    }
    void outputNames() {
        QFETCH(QString, path);
        QFETCH(QString, suffix);
        QFETCH(QString, output);
        QCOMPARE(Controller::OutputName(path, suffix.toLatin1().constData()), output);
    }

    void jobLists() {
        const QStringList paths{"/a/x.txt", "/a/y.qor"};
        const QList<Controller::BatchJob> made = Controller::MakeJobs(
            Controller::JobKind::Compress, paths, Controller::OutputNames::Made, ".qor");
        QCOMPARE(made.size(), 2);
        QCOMPARE(made[0].output, QStringLiteral("/a/x.qor"));
        // The made name may equal the input path; MakeJobs still returns that job unchanged.
        QCOMPARE(made[1].output, QStringLiteral("/a/y.qor"));
        const QList<Controller::BatchJob> none = Controller::MakeJobs(
            Controller::JobKind::Measure, paths, Controller::OutputNames::None, nullptr);
        QVERIFY(none[0].output.isEmpty() && none[1].output.isEmpty());
        QVERIFY(none[1].kind == Controller::JobKind::Measure);
        const QList<Controller::BatchJob> dropped = Controller::JobsForDroppedFiles(paths);
        QVERIFY(dropped[0].kind == Controller::JobKind::Compress);
        QCOMPARE(dropped[0].output, QStringLiteral("/a/x.qor"));
        // Dropped files get their kind one by one: y.qor becomes a decompression with the suffix
        // .exp, while x.txt beside it is compressed.
        QVERIFY(dropped[1].kind == Controller::JobKind::Decompress);
        QCOMPARE(dropped[1].output, QStringLiteral("/a/y.exp"));
    }

    // A batch gives the settings line, each job's lines in order and the overall line; Cancel
    // while a job's line is shown stops the batch before the next file, with no overall line.
    void batchLinesAndCancel() {
        QTemporaryDir dir;
        QStringList inputs;
        for (const char* name : {"text", "other-text", "long-text"}) {
            inputs << dir.filePath(QString::fromLatin1(name) + ".txt");
            QVERIFY(WriteSample(name, inputs.last()));
        }
        CCompressOptions options;
        Log log;
        CFileCodec codec(&options, &log);
        Controller controller(codec, options, [&log](const QString& line) { log.lines << line; });
        // Closes the circle between sink, codec and controller before StartBatch, since lines need
        // both pointers.
        log.codec = &codec;
        log.controller = &controller;

        const QList<Controller::BatchJob> jobs = Controller::MakeJobs(
            Controller::JobKind::Compress, inputs, Controller::OutputNames::None, nullptr);
        // The spies must be in place before StartBatch, which emits started before it returns.
        QSignalSpy started(&controller, &Controller::started);
        QSignalSpy finished(&controller, &Controller::finished);
        controller.StartBatch(jobs, Controller::OverallLine::After);
        QVERIFY(controller.IsRunning());
        QCOMPARE(started.size(), 1);
        QCOMPARE(started[0][0].toInt(), 3);
        // The wait succeeds only for a signal that arrives while it runs, so this also shows that
        // the batch goes on from the event loop and not inside StartBatch.
        QVERIFY(finished.wait(120000));
        // One settings line, three job lines and one overall line.
        QCOMPARE(log.lines.size(), 5);
        QCOMPARE(log.lines[0], kSettings);
        for (int i = 0; i < 3; ++i) {
            QVERIFY2(log.lines[1 + i].endsWith("  " + inputs[i]), qPrintable(log.lines[1 + i]));
        }
        QCOMPARE(log.lines[4], Controller::OverallRatioLine(codec.OverallRatio()));

        // A second controller takes the codec over, with a log that cancels at the first
        // file's line.
        QStringList seen;
        Controller cancelling(codec, options, [&](const QString& line) {
            seen << line;
            if (line.endsWith("  " + inputs[0])) {
                log.controller->Cancel();
            }
        });
        // From here the codec's lines go to the second controller, and Cancel reaches it too.
        // Without this line the first controller would take the lines and seen would stay without
        // them.
        log.controller = &cancelling;
        QSignalSpy cancelledFinished(&cancelling, &Controller::finished);
        cancelling.StartBatch(jobs, Controller::OverallLine::After);
        QVERIFY(cancelledFinished.wait(120000));
        // The settings line, the first file's line and the cancel note, which names the file that
        // was next. A cancelled batch still emits finished.
        QCOMPARE(seen.size(), 3);
        QCOMPARE(seen[2], "Cancelled before processing " + inputs[1] + ".");
    }
};

// A QGuiApplication is enough as no widget is created here; it supplies the event loop that the
// batch and the waits need. The exit code is the number of failed tests.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    BatchControllerTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_batch_controller.moc"
