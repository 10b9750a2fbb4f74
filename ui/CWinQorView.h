#pragma once

#include <qor/driver/compress_options.h>
#include <qor/driver/file_codec.h>
#include <qor/driver/message_sink.h>

#include <QAbstractScrollArea>
#include <QFont>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "CBatchRunner.h"

class IUserPrompts;

// The client area of the main window: a read-only log of text lines in a fixed-pitch font.
// It owns the run's settings and file codec, receives every line the codec reports, and
// carries out the File commands. The jobs of a command run on a worker thread; each line they
// report is appended here, on the GUI thread, before the job goes on.
class CWinQorView : public QAbstractScrollArea, public ICodecMessageSink {
    Q_OBJECT
public:
    enum class JobKind { Compress, Decompress, Measure };
    // One job of a batch; output empty for jobs without an output file.
    struct BatchJob {
        JobKind kind;
        QString input;
        QString output;
    };

    CWinQorView(IUserPrompts& prompts, const QString& listDir, QWidget* parent = nullptr);
    // A batch still running is cancelled first; its remaining lines are dropped.
    ~CWinQorView() override;

    void AppendLine(const QString& text);
    void AppendCopy(const char* text);
    void AppendOptionsDescription();
    void AppendOverallRatio();
    void ClearLines(bool redraw);
    void UpdateScrollSizes();

    const std::vector<QString>& Lines() const { return m_lines; }
    CCompressOptions& Options() { return *m_pOptions; }
    const QFont& LogFont() const { return m_logFont; }
    // The scroll sizes last set: the whole log, one page, one line step.
    QSize TotalSize() const { return m_totalSize; }
    QSize PageSize() const { return m_pageSize; }
    QSize LineSize() const { return m_lineSize; }
    // Lines drawn by the last paint.
    int LinesPainted() const { return m_nLinesPainted; }

    // True from the start of a command's work until batchFinished().
    bool IsBatchRunning() const { return m_batch.IsRunning(); }
    // Whether the running work stops when asked (the test items do not).
    bool IsBatchCancellable() const { return m_bCancellable; }
    // Asks the running batch to stop before its next codec call.
    void CancelBatch();
    // Files dropped on the program: ".qor" files are decompressed into ".exp" files, all others
    // compressed into ".qor" files, as one batch.
    void RunFiles(const QStringList& paths);

    // The codec has a line ready in its message text (message WM_CODEC_MESSAGE).
    long OnCodecMessage(unsigned messageId, uintptr_t wParam, intptr_t lParam) override;

public slots:
    void OnCompressSaveFile();
    void OnCompressMultipleFiles();
    void OnDecompressSaveFile();
    void OnMeasurePerformance();
    void OnOptions();
    void OnClearDisplay();
    void OnCompDecompCompare();
    void OnCompressDirectory();

    // Room for 80 columns and 25 lines: the size the main window opens with.
    QSize sizeHint() const override;

signals:
    // A line has been added to the log and painted.
    void lineAppended(const QString& text);
    void batchStarted(int fileCount);
    void batchProgress(const CBatchRunner::Progress& progress);
    void batchFinished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void RunFileBatch(JobKind kind, bool multipleSelection, bool makeOutputNames,
                      const char* suffix);
    // Settings line, totals reset, then the jobs on the worker thread; the overall line after
    // them unless the batch was cancelled.
    void StartBatch(const QList<BatchJob>& jobs, bool overallLine);
    // Runs work on the worker thread as a batch of fileCount files, under the busy cursor if
    // busyCursor is set.
    void StartWork(int fileCount, bool cancellable, bool busyCursor, std::function<void()> work);
    void OnBatchFinished();
    // Worker thread.
    void RunJobs(const QList<BatchJob>& jobs, bool overallLine);

    IUserPrompts& m_prompts;
    const QString m_listDir;
    // Declared before the codec, which keeps a pointer to it: destroyed after the codec.
    std::unique_ptr<CCompressOptions> m_pOptions;
    std::unique_ptr<CFileCodec> m_pCodec;
    CBatchRunner m_batch;
    bool m_bCancellable = false;
    bool m_bWaitCursor = false;
    std::vector<QString> m_lines;
    QFont m_logFont;
    int m_nLineHeight = 1;
    int m_nCharWidth = 1;
    int m_nAscent = 0;
    qsizetype m_nMaxLineLength = 0;
    QSize m_totalSize;
    QSize m_pageSize;
    QSize m_lineSize;
    int m_nLinesPainted = 0;
};
