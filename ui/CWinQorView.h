#pragma once

#include <qor/driver/compress_options.h>
#include <qor/driver/file_codec.h>
#include <qor/driver/message_sink.h>

#include <QAbstractScrollArea>
#include <QFont>
#include <QList>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "CBatchController.h"
#include "CBatchRunner.h"

class IUserPrompts;

// The client area of the main window: a read-only log of text lines in a fixed-pitch font.
// It owns the run's settings and file codec, receives every line the codec reports, and takes
// the File commands: it asks for the files and hands the work to its CBatchController, which
// runs the jobs on a worker thread and hands their lines back here, in order, on the GUI thread.
class CWinQorView : public QAbstractScrollArea, public ICodecMessageSink {
    Q_OBJECT
public:
    using JobKind = CBatchController::JobKind;
    using OutputNames = CBatchController::OutputNames;
    // How many files the open-file dialog admits.
    enum class Selection { Single, Multiple };

    CWinQorView(IUserPrompts& prompts, const QString& listDir, QWidget* parent = nullptr);
    // A batch still running is cancelled first; its remaining lines are dropped.
    ~CWinQorView() override;

    void AppendLine(const QString& text);
    void AppendCopy(const char* text);
    void AppendOptionsDescription();
    void AppendOverallRatio();
    void ClearLines(bool redraw);
    // Recomputes the scroll sizes and hands them to the scroll bars at once.
    void UpdateScrollSizes();
    // Shows the lines appended since the last refresh and their scroll range now instead of at
    // the next frame.
    void Refresh();

    const std::vector<QString>& Lines() const { return m_lines; }
    CCompressOptions& Options() { return *m_pOptions; }
    // The run's file codec, for tools and tests that look at its jobs; idle between batches.
    CFileCodec& Codec() { return *m_pCodec; }
    const QFont& LogFont() const { return m_logFont; }
    // The scroll sizes last set: the whole log, one page, one line step.
    QSize TotalSize() const { return m_totalSize; }
    QSize PageSize() const { return m_pageSize; }
    QSize LineSize() const { return m_lineSize; }
    // Lines drawn by the last paint.
    int LinesPainted() const { return m_nLinesPainted; }
    // Lines have been appended that the next refresh draws.
    bool IsRefreshPending() const { return m_refreshTimer.isActive(); }
    // The time between two refreshes: one frame of the screen.
    int RefreshInterval() const { return m_refreshTimer.interval(); }

    // True from the start of a command's work until batchFinished().
    bool IsBatchRunning() const { return m_pBatch->IsRunning(); }
    // Asks the running work to stop at its next line or codec call.
    void CancelBatch();
    CBatchController& Batch() { return *m_pBatch; }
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
    void RunFileBatch(JobKind kind, Selection selection, OutputNames names, const char* suffix);
    // Draws the area a dialog covered, then starts the batch.
    void StartBatch(const QList<CBatchController::BatchJob>& jobs);
    void ComputeScrollSizes();
    void ApplyScrollSizes();

    IUserPrompts& m_prompts;
    const QString m_listDir;
    // Declared before the codec, which keeps a pointer to it: destroyed after the codec.
    std::unique_ptr<CCompressOptions> m_pOptions;
    std::unique_ptr<CFileCodec> m_pCodec;
    // Uses the codec and the settings: destroyed before them.
    std::unique_ptr<CBatchController> m_pBatch;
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
    // Lines from here on are not drawn yet (-1: none); the timer draws them.
    qsizetype m_nFirstUnshownLine = -1;
    QTimer m_refreshTimer;
};
