#include "CBatchController.h"

#include <qor/driver/compress_options.h>
#include <qor/driver/file_codec.h>

#include <QCursor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <cstdio>

namespace {

// Size of a regular file, for the progress of its job; 0 for anything else.
uint64_t FileSize(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() ? static_cast<uint64_t>(info.size()) : 0;
}

}  // namespace

CBatchController::CBatchController(CFileCodec& codec, CCompressOptions& options,
                                   LineSink appendLine, QObject* parent)
    : QObject(parent), m_codec(codec), m_options(options), m_appendLine(std::move(appendLine)) {
    // The codec asks between two codec calls and between two lines of a listing. A job's lines
    // come at its end, so a check after one waits until the log shows it: Cancel clicked while
    // a line is shown then stops the work right there, and costs nothing while a file is
    // compressed. The listing, all lines, does not wait: it may run up to the runner's queue
    // ahead of the log.
    m_codec.SetCancelCheck([this] {
        if (m_bLinesBeforeChecks && m_runner.HasUndeliveredLines()) {
            WaitForLines();
        }
        return m_runner.CancelRequested();
    });
    m_codec.SetProgressCallback([this](uint64_t bytesDone) { m_runner.ReportBytes(bytesDone); });
    m_runner.SetLineReceiver(m_appendLine);
    connect(&m_runner, &CBatchRunner::progressChanged, this, &CBatchController::progressChanged);
    connect(&m_runner, &CBatchRunner::finished, this, &CBatchController::OnRunnerFinished);
}

CBatchController::~CBatchController() {
    Stop();
    m_codec.SetCancelCheck(nullptr);
    m_codec.SetProgressCallback(nullptr);
}

QString CBatchController::OutputName(const QString& path, const char* suffix) {
    QString name = path;
    const qsizetype fileStart = name.lastIndexOf(QLatin1Char('/')) + 1;
    const qsizetype dot = name.indexOf(QLatin1Char('.'), fileStart);
    if (dot >= 0) {
        name.truncate(dot);
    }
    if (suffix) {
        name += QLatin1String(suffix);
    }
    return name;
}

QList<CBatchController::BatchJob> CBatchController::MakeJobs(JobKind kind, const QStringList& paths,
                                                             OutputNames names,
                                                             const char* suffix) {
    QList<BatchJob> jobs;
    for (const QString& path : paths) {
        jobs.append(
            {kind, path, names == OutputNames::Made ? OutputName(path, suffix) : QString()});
    }
    return jobs;
}

QList<CBatchController::BatchJob> CBatchController::JobsForDroppedFiles(const QStringList& paths) {
    QList<BatchJob> jobs;
    for (const QString& path : paths) {
        if (QFileInfo(path).fileName().endsWith(QLatin1String(".qor"))) {
            jobs.append({JobKind::Decompress, path, OutputName(path, ".exp")});
        } else {
            jobs.append({JobKind::Compress, path, OutputName(path, ".qor")});
        }
    }
    return jobs;
}

QString CBatchController::OverallRatioLine(double ratio) {
    char line[80];
    std::snprintf(line, sizeof line, "   Overall Compression Ratio = %5.2f:1", ratio);
    return QString::fromLatin1(line);
}

void CBatchController::StartBatch(const QList<BatchJob>& jobs, OverallLine overall) {
    if (IsRunning() || jobs.isEmpty()) {
        return;
    }
    m_appendLine(QString::fromUtf8(m_options.Description()));
    m_codec.ResetTotals();
    StartWork(static_cast<int>(jobs.size()), Cursor::Busy, LinePace::ShownBeforeChecks,
              [this, jobs, overall] { RunJobs(jobs, overall); });
}

void CBatchController::StartRoundTrip(const QString& source, const QString& compressed,
                                      const QString& restored) {
    if (IsRunning()) {
        return;
    }
    m_appendLine(QString::fromUtf8(m_options.Description()));
    // Three jobs in one call of the codec, which stops at the step that is cancelled; the
    // totals are not reset and no overall line follows.
    StartWork(1, Cursor::Busy, LinePace::ShownBeforeChecks,
              [this, source = QFile::encodeName(source), compressed = QFile::encodeName(compressed),
               restored = QFile::encodeName(restored), size = FileSize(source)] {
                  m_runner.BeginFile(0, 1, size);
                  m_codec.RoundTripTest(source.constData(), compressed.constData(),
                                        restored.constData());
                  WaitForLines();
                  m_runner.BeginFile(1, 1, 0);
              });
}

void CBatchController::StartListing(const QString& dir) {
    if (IsRunning()) {
        return;
    }
    m_appendLine(QString::fromUtf8(m_options.Description()));
    m_codec.ResetTotals();
    m_appendLine(QStringLiteral("Recursive"));
    // No busy cursor. The listing changes the working directory for its duration, while every
    // command that could depend on it is disabled.
    StartWork(0, Cursor::Normal, LinePace::AheadOfLog, [this, dir = QFile::encodeName(dir)] {
        m_codec.ListDirectory(dir.constData(), true);
        if (!LastJobCancelled()) {
            m_runner.RunOnGuiThread(
                [this] { m_appendLine(OverallRatioLine(m_codec.OverallRatio())); });
        }
    });
}

void CBatchController::StartWork(int fileCount, Cursor cursor, LinePace pace,
                                 std::function<void()> work) {
    m_bLinesBeforeChecks = pace == LinePace::ShownBeforeChecks;
    // The window stays usable, so the pointer shows work in the background.
    if (cursor == Cursor::Busy) {
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        m_bBusyCursor = true;
    }
    emit started(fileCount);
    m_runner.Start(std::move(work));
}

void CBatchController::OnRunnerFinished() {
    if (m_bBusyCursor) {
        QGuiApplication::restoreOverrideCursor();
        m_bBusyCursor = false;
    }
    emit finished();
}

void CBatchController::Cancel() {
    if (IsRunning()) {
        m_runner.RequestCancel();
    }
}

void CBatchController::Stop() {
    // The worker uses the codec and hands lines to the log: it ends first.
    m_runner.Stop();
    if (m_bBusyCursor) {
        QGuiApplication::restoreOverrideCursor();
        m_bBusyCursor = false;
    }
}

void CBatchController::TakeLine(const char* text) { m_runner.PostLine(QString::fromUtf8(text)); }

bool CBatchController::LastJobCancelled() const {
    return m_codec.LastJob().outcome == JobOutcome::Cancelled;
}

void CBatchController::WaitForLines() {
    m_runner.RunOnGuiThread([] {});
}

void CBatchController::RunJobs(const QList<BatchJob>& jobs, OverallLine overall) {
    const int count = static_cast<int>(jobs.size());
    int done = 0;
    bool cancelled = false;
    for (const BatchJob& job : jobs) {
        const QByteArray input = QFile::encodeName(job.input);
        if (m_runner.CancelRequested()) {
            m_codec.ShowFileError("Cancelled before processing", input.constData());
            cancelled = true;
            break;
        }
        m_runner.BeginFile(done, count, FileSize(job.input));
        const QByteArray output = QFile::encodeName(job.output);
        const char* outputPath = job.output.isEmpty() ? nullptr : output.constData();
        switch (job.kind) {
            case JobKind::Compress:
                m_codec.CompressFile(input.constData(), outputPath);
                break;
            case JobKind::Decompress:
                m_codec.DecompressFile(input.constData(), outputPath);
                break;
            case JobKind::Measure:
                m_codec.MeasureSpeed(input.constData());
                break;
        }
        // The job's lines are in the log before the next job begins, so that what the log
        // shows and what the bars and Cancel act on stay together.
        WaitForLines();
        if (LastJobCancelled()) {
            // The codec has removed the job's temporary output; a file of the name stays as it
            // was.
            cancelled = true;
            break;
        }
        ++done;
    }
    m_runner.BeginFile(done, count, 0);
    if (overall == OverallLine::After && !cancelled) {
        m_runner.RunOnGuiThread([this] { m_appendLine(OverallRatioLine(m_codec.OverallRatio())); });
    }
}
