#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

#include "CBatchRunner.h"

class CCompressOptions;
class CFileCodec;

// The work behind the File commands and the two test items: the job list and its output names,
// the lines that frame a batch, the worker thread that runs the jobs, and stopping it. Not a
// widget: lines reach the log through the function it is given, on the GUI thread, in the
// order the jobs report them, so that it runs (and is tested) without painting.
class CBatchController : public QObject {
    Q_OBJECT
public:
    enum class JobKind { Compress, Decompress, Measure };
    // Whether each job of a batch writes an output file named after its input.
    enum class OutputNames { None, Made };
    // Whether a batch ends with the overall compression ratio.
    enum class OverallLine { None, After };
    // What the pointer shows while the work runs.
    enum class Cursor { Normal, Busy };
    // Whether the work's checks for cancellation wait until the log shows every line sent, or
    // the work may run ahead of the log (by at most the runner's queue).
    enum class LinePace { ShownBeforeChecks, AheadOfLog };

    // One job of a batch; output empty for jobs without an output file.
    struct BatchJob {
        JobKind kind;
        QString input;
        QString output;
    };

    using LineSink = std::function<void(const QString&)>;

    // codec and options are the view's; appendLine adds one line to the log.
    CBatchController(CFileCodec& codec, CCompressOptions& options, LineSink appendLine,
                     QObject* parent = nullptr);
    // Work still running is stopped first; its remaining lines are dropped.
    ~CBatchController() override;

    // The output file of a path: the path with its file name cut at the first dot, then the
    // suffix (if any).
    static QString OutputName(const QString& path, const char* suffix);
    // One job of kind per path, in order, with output names when names is Made.
    static QList<BatchJob> MakeJobs(JobKind kind, const QStringList& paths, OutputNames names,
                                    const char* suffix);
    // Dropped files: ".qor" files are decompressed into ".exp" files, all others compressed into
    // ".qor" files.
    static QList<BatchJob> JobsForDroppedFiles(const QStringList& paths);
    // "   Overall Compression Ratio = %5.2f:1"
    static QString OverallRatioLine(double ratio);

    // True from the start of the work until finished().
    bool IsRunning() const { return m_runner.IsRunning(); }

    // The settings line, totals reset, then the jobs on the worker; the overall line after them
    // when asked for, unless the batch was cancelled. Nothing happens while work is running.
    void StartBatch(const QList<BatchJob>& jobs, OverallLine overall);
    // The round-trip test item on the three fixed names: the settings line, then the three jobs.
    void StartRoundTrip(const QString& source, const QString& compressed, const QString& restored);
    // The directory listing item: the settings line, totals reset, "Recursive", the listing, and
    // the overall line unless cancelled.
    void StartListing(const QString& dir);

    // Asks the running work to stop at its next line or codec call.
    void Cancel();
    // Stops the running work and waits for it; finished() is not emitted.
    void Stop();

    // Any thread, during the codec's report of a line: the text is copied before this returns
    // and reaches the log in order.
    void TakeLine(const char* text);

signals:
    // fileCount: the files the work runs jobs on; 0 for the listing, which opens none.
    void started(int fileCount);
    void progressChanged(const CBatchRunner::Progress& progress);
    void finished();

private:
    void StartWork(int fileCount, Cursor cursor, LinePace pace, std::function<void()> work);
    void OnRunnerFinished();
    // Worker thread.
    void RunJobs(const QList<BatchJob>& jobs, OverallLine overall);
    bool LastJobCancelled() const;
    // Worker thread: waits until every line sent so far is in the log.
    void WaitForLines();

    CFileCodec& m_codec;
    CCompressOptions& m_options;
    LineSink m_appendLine;
    CBatchRunner m_runner;
    bool m_bBusyCursor = false;
    // Whether a check for cancellation first waits until the log shows every line sent; see
    // the constructor.
    std::atomic<bool> m_bLinesBeforeChecks{true};
};
