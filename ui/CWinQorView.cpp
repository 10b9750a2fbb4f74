#include "CWinQorView.h"

#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "COptionsDialog.h"
#include "IUserPrompts.h"

namespace {

// Height of a character cell of the log font, in pixels.
const int kCellHeight = 16;

QFont MakeLogFont() {
    QFont font;
    if (QFontDatabase::families().contains(QStringLiteral("Courier New"))) {
        font = QFont(QStringLiteral("Courier New"));
    } else {
        font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    }
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    // Whole-pixel advances, so that a line is as wide as its characters times the character
    // width and the scroll range reaches its end.
    font.setHintingPreference(QFont::PreferFullHinting);
    // The largest size whose cell (ascent and descent) is at most kCellHeight pixels high.
    for (int size = kCellHeight; size > 1; --size) {
        font.setPixelSize(size);
        if (QFontMetrics(font).height() <= kCellHeight) {
            break;
        }
    }
    return font;
}

// The output file of a path: the path with its file name cut at the first dot, then the suffix.
QString OutputName(const QString& path, const char* suffix) {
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

// Size of a regular file, for the progress of its job; 0 for anything else.
uint64_t FileSize(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() ? static_cast<uint64_t>(info.size()) : 0;
}

}  // namespace

CWinQorView::CWinQorView(IUserPrompts& prompts, const QString& listDir, QWidget* parent)
    : QAbstractScrollArea(parent),
      m_prompts(prompts),
      m_listDir(listDir),
      m_pOptions(std::make_unique<CCompressOptions>()),
      m_pCodec(std::make_unique<CFileCodec>(m_pOptions.get(), this, WM_CODEC_MESSAGE)),
      m_logFont(MakeLogFont()) {
    // The codec asks between two codec calls; only work started as cancellable stops.
    m_pCodec->SetCancelCheck([this] { return m_bCancellable && m_batch.CancelRequested(); });
    m_pCodec->SetProgressCallback([this](uint64_t bytesDone) { m_batch.ReportBytes(bytesDone); });
    connect(&m_batch, &CBatchRunner::progressChanged, this, &CWinQorView::batchProgress);
    connect(&m_batch, &CBatchRunner::finished, this, &CWinQorView::OnBatchFinished);
    const QFontMetrics metrics(m_logFont);
    m_nLineHeight = std::max(1, metrics.height() + metrics.leading());
    // Where the platform still places characters at fractional advances, the width is rounded
    // up so that the end of the longest line can be scrolled into view.
    const double advance = QFontMetricsF(m_logFont).horizontalAdvance(QLatin1Char('x'));
    m_nCharWidth = std::max({1, metrics.averageCharWidth(), int(std::ceil(advance))});
    m_nAscent = metrics.ascent();
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    UpdateScrollSizes();
}

CWinQorView::~CWinQorView() {
    // The worker uses the codec and hands lines to this view: it ends first.
    m_batch.Stop();
    if (m_bWaitCursor) {
        QGuiApplication::restoreOverrideCursor();
    }
    // The codec before the settings it points to, then the lines.
    m_pCodec.reset();
    m_pOptions.reset();
    ClearLines(false);
}

void CWinQorView::AppendLine(const QString& text) {
    m_lines.push_back(text);
    m_nMaxLineLength = std::max(m_nMaxLineLength, text.size());
    // The new line is painted here and now, while the job that reported it waits. Only the
    // lines in view are ever painted, so this costs the same however long the log is.
    const int index = static_cast<int>(m_lines.size()) - 1;
    const QRect lineRect(0, index * m_nLineHeight - verticalScrollBar()->value(),
                         viewport()->width(), m_nLineHeight);
    if (lineRect.intersects(viewport()->rect())) {
        viewport()->repaint(lineRect);
    }
    UpdateScrollSizes();
    emit lineAppended(text);
}

void CWinQorView::AppendCopy(const char* text) { AppendLine(QString::fromUtf8(text)); }

void CWinQorView::AppendOptionsDescription() { AppendCopy(m_pOptions->Description()); }

void CWinQorView::AppendOverallRatio() {
    char line[80];
    std::snprintf(line, sizeof line, "   Overall Compression Ratio = %5.2f:1",
                  m_pCodec->OverallRatio());
    AppendCopy(line);
}

void CWinQorView::ClearLines(bool redraw) {
    m_lines.clear();
    m_lines.shrink_to_fit();
    m_nMaxLineLength = 0;
    if (redraw) {
        viewport()->repaint();
        UpdateScrollSizes();
    }
}

void CWinQorView::UpdateScrollSizes() {
    const int w = m_nCharWidth;
    const int h = m_nLineHeight;
    const QSize client = viewport()->size();
    m_totalSize = QSize(static_cast<int>(std::min<qsizetype>(m_nMaxLineLength * w, INT_MAX)),
                        static_cast<int>(std::min<qsizetype>(m_lines.size() * h, INT_MAX)));
    m_pageSize = QSize(w * (client.width() / w), h * (client.height() / h));
    m_lineSize = QSize(w, h);

    // The range covers what does not fit in the window; a page of 0 (a window smaller than one
    // character or line) pages by a tenth of the whole.
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setRange(0, std::max(0, m_totalSize.width() - client.width()));
    horizontal->setPageStep(m_pageSize.width() > 0 ? m_pageSize.width()
                                                   : std::max(1, m_totalSize.width() / 10));
    horizontal->setSingleStep(w);
    QScrollBar* vertical = verticalScrollBar();
    vertical->setRange(0, std::max(0, m_totalSize.height() - client.height()));
    vertical->setPageStep(m_pageSize.height() > 0 ? m_pageSize.height()
                                                  : std::max(1, m_totalSize.height() / 10));
    vertical->setSingleStep(h);
}

long CWinQorView::OnCodecMessage(unsigned /*messageId*/, uintptr_t /*wParam*/,
                                 intptr_t /*lParam*/) {
    // From the worker, the line is appended on the GUI thread while the job waits.
    m_batch.RunOnGuiThread([this] { AppendCopy(m_pCodec->MessageText()); });
    return 0;
}

QSize CWinQorView::sizeHint() const {
    const int frame = 2 * frameWidth();
    return QSize(80 * m_nCharWidth + frame, 25 * m_nLineHeight + frame);
}

void CWinQorView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    painter.setFont(m_logFont);
    const int x = -horizontalScrollBar()->value();
    const int top = verticalScrollBar()->value();
    const QRect area = event->rect();
    m_nLinesPainted = 0;
    // Only the lines that meet the area to be painted are drawn.
    const qsizetype count = static_cast<qsizetype>(m_lines.size());
    const qsizetype first = std::max<qsizetype>(0, (top + area.top()) / m_nLineHeight);
    const qsizetype end = std::min<qsizetype>(count - 1, (top + area.bottom()) / m_nLineHeight);
    for (qsizetype i = first; i <= end; ++i) {
        const int y = static_cast<int>(i * m_nLineHeight - top);
        painter.drawText(x, y + m_nAscent, m_lines[static_cast<size_t>(i)]);
        ++m_nLinesPainted;
    }
}

void CWinQorView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    UpdateScrollSizes();
}

void CWinQorView::scrollContentsBy(int dx, int dy) { viewport()->scroll(dx, dy); }

void CWinQorView::RunFileBatch(JobKind kind, bool multipleSelection, bool makeOutputNames,
                               const char* suffix) {
    if (IsBatchRunning()) {
        return;
    }
    QStringList paths;
    if (multipleSelection) {
        paths = m_prompts.GetOpenFileNames(window());
    } else if (QString path = m_prompts.GetOpenFileName(window()); !path.isEmpty()) {
        paths.append(path);
    }
    if (paths.isEmpty()) {
        return;
    }
    QList<BatchJob> jobs;
    for (const QString& path : std::as_const(paths)) {
        jobs.append({kind, path, makeOutputNames ? OutputName(path, suffix) : QString()});
    }
    StartBatch(jobs, kind == JobKind::Compress && jobs.size() > 1);
}

void CWinQorView::RunFiles(const QStringList& paths) {
    if (IsBatchRunning() || paths.isEmpty()) {
        return;
    }
    QList<BatchJob> jobs;
    int compressions = 0;
    for (const QString& path : paths) {
        if (QFileInfo(path).fileName().endsWith(QLatin1String(".qor"))) {
            jobs.append({JobKind::Decompress, path, OutputName(path, ".exp")});
        } else {
            jobs.append({JobKind::Compress, path, OutputName(path, ".qor")});
            ++compressions;
        }
    }
    StartBatch(jobs, compressions > 1);
}

void CWinQorView::StartBatch(const QList<BatchJob>& jobs, bool overallLine) {
    // The area that the dialog covered is drawn again before the work starts.
    viewport()->repaint();
    AppendOptionsDescription();
    m_pCodec->ResetTotals();
    StartWork(static_cast<int>(jobs.size()), true, true,
              [this, jobs, overallLine] { RunJobs(jobs, overallLine); });
}

void CWinQorView::StartWork(int fileCount, bool cancellable, bool busyCursor,
                            std::function<void()> work) {
    m_bCancellable = cancellable;
    // The window stays usable, so the pointer shows work in the background.
    if (busyCursor) {
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
        m_bWaitCursor = true;
    }
    emit batchStarted(fileCount);
    m_batch.Start(std::move(work));
}

void CWinQorView::OnBatchFinished() {
    if (m_bWaitCursor) {
        QGuiApplication::restoreOverrideCursor();
        m_bWaitCursor = false;
    }
    m_bCancellable = false;
    emit batchFinished();
}

void CWinQorView::CancelBatch() {
    if (IsBatchRunning() && m_bCancellable) {
        m_batch.RequestCancel();
    }
}

void CWinQorView::RunJobs(const QList<BatchJob>& jobs, bool overallLine) {
    const int count = static_cast<int>(jobs.size());
    int done = 0;
    bool cancelled = false;
    for (const BatchJob& job : jobs) {
        const QByteArray input = QFile::encodeName(job.input);
        if (m_batch.CancelRequested()) {
            m_pCodec->ShowFileError("Cancelled before processing", input.constData());
            cancelled = true;
            break;
        }
        m_batch.BeginFile(done, count, FileSize(job.input));
        const QByteArray output = QFile::encodeName(job.output);
        const char* outputPath = job.output.isEmpty() ? nullptr : output.constData();
        switch (job.kind) {
            case JobKind::Compress:
                m_pCodec->CompressFile(input.constData(), outputPath);
                break;
            case JobKind::Decompress:
                m_pCodec->DecompressFile(input.constData(), outputPath);
                break;
            case JobKind::Measure:
                m_pCodec->MeasureSpeed(input.constData());
                break;
        }
        if (m_pCodec->LastJob().outcome == JobOutcome::Cancelled) {
            // The codec has removed the job's temporary output; a file of the name stays as it was.
            cancelled = true;
            break;
        }
        ++done;
    }
    m_batch.BeginFile(done, count, 0);
    if (overallLine && !cancelled) {
        m_batch.RunOnGuiThread([this] { AppendOverallRatio(); });
    }
}

void CWinQorView::OnCompressSaveFile() { RunFileBatch(JobKind::Compress, false, true, ".qor"); }

void CWinQorView::OnCompressMultipleFiles() {
    RunFileBatch(JobKind::Compress, true, false, nullptr);
}

void CWinQorView::OnDecompressSaveFile() { RunFileBatch(JobKind::Decompress, false, true, ".exp"); }

void CWinQorView::OnMeasurePerformance() { RunFileBatch(JobKind::Measure, false, false, nullptr); }

void CWinQorView::OnOptions() {
    if (IsBatchRunning()) {
        return;
    }
    COptionsDialog dialog(*m_pOptions, m_prompts, window());
    dialog.exec();
}

void CWinQorView::OnClearDisplay() {
    if (!IsBatchRunning()) {
        ClearLines(true);
    }
}

void CWinQorView::OnCompDecompCompare() {
    if (IsBatchRunning()) {
        return;
    }
    if (!QFileInfo::exists(QStringLiteral("_Test"))) {
        m_prompts.MessageBox(
            window(),
            QStringLiteral(
                "This temporary test item requires a file named _Test in the current directory."));
        return;
    }
    AppendOptionsDescription();
    // Three jobs in one call of the codec, which stops at the step that is cancelled.
    StartWork(1, true, true, [this] {
        m_batch.BeginFile(0, 1, FileSize(QStringLiteral("_Test")));
        m_pCodec->RoundTripTest("_Test", "_TComp", "_TDecomp");
        m_batch.BeginFile(1, 1, 0);
    });
}

void CWinQorView::OnCompressDirectory() {
    if (IsBatchRunning()) {
        return;
    }
    AppendOptionsDescription();
    m_pCodec->ResetTotals();
    AppendCopy("Recursive");
    // No busy cursor; the listing stops between two lines when cancelled. It changes the
    // working directory for its duration, while every command that could depend on it is
    // disabled.
    StartWork(1, true, false, [this, dir = QFile::encodeName(m_listDir)] {
        m_pCodec->ListDirectory(dir.constData(), true);
        m_batch.BeginFile(1, 1, 0);
        if (m_pCodec->LastJob().outcome != JobOutcome::Cancelled) {
            m_batch.RunOnGuiThread([this] { AppendOverallRatio(); });
        }
    });
}
