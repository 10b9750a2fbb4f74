#include "CWinQorView.h"

#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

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

}  // namespace

CWinQorView::CWinQorView(IUserPrompts& prompts, const QString& listDir, QWidget* parent)
    : QAbstractScrollArea(parent),
      m_prompts(prompts),
      m_listDir(listDir),
      m_pOptions(std::make_unique<CCompressOptions>()),
      m_pCodec(std::make_unique<CFileCodec>(m_pOptions.get(), this, WM_CODEC_MESSAGE)),
      m_pBatch(std::make_unique<CBatchController>(
          *m_pCodec, *m_pOptions, [this](const QString& line) { AppendLine(line); })),
      m_logFont(MakeLogFont()) {
    // Block bodies with reset history are compressed and decoded on every core.
    m_pCodec->SetWorkerCount(0);
    connect(m_pBatch.get(), &CBatchController::started, this, &CWinQorView::batchStarted);
    connect(m_pBatch.get(), &CBatchController::progressChanged, this, &CWinQorView::batchProgress);
    // The end of the work is shown at once, not a frame later.
    connect(m_pBatch.get(), &CBatchController::finished, this, [this] {
        Refresh();
        emit batchFinished();
    });
    const QFontMetrics metrics(m_logFont);
    m_nLineHeight = std::max(1, metrics.height() + metrics.leading());
    // Where the platform still places characters at fractional advances, the width is rounded
    // up so that the end of the longest line can be scrolled into view.
    const double advance = QFontMetricsF(m_logFont).horizontalAdvance(QLatin1Char('x'));
    m_nCharWidth = std::max({1, metrics.averageCharWidth(), int(std::ceil(advance))});
    m_nAscent = metrics.ascent();
    // One refresh per frame of the screen the program starts on.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal rate = screen && screen->refreshRate() > 1 ? screen->refreshRate() : 60.0;
    m_refreshTimer.setInterval(std::max(1, int(1000.0 / rate)));
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_refreshTimer, &QTimer::timeout, this, &CWinQorView::Refresh);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    UpdateScrollSizes();
}

CWinQorView::~CWinQorView() {
    // The worker uses the codec and hands lines to this view: it ends first, while the
    // controller it reports to is still there.
    m_pBatch->Stop();
    m_pBatch.reset();
    // The codec before the settings it points to, then the lines.
    m_pCodec.reset();
    m_pOptions.reset();
    ClearLines(false);
}

void CWinQorView::AppendLine(const QString& text) {
    m_lines.push_back(text);
    m_nMaxLineLength = std::max(m_nMaxLineLength, text.size());
    ComputeScrollSizes();
    // The scroll bars and the new lines are drawn at the next refresh, at most once per frame
    // of the screen, however fast lines come.
    if (m_nFirstUnshownLine < 0) {
        m_nFirstUnshownLine = static_cast<qsizetype>(m_lines.size()) - 1;
    }
    if (!m_refreshTimer.isActive()) {
        m_refreshTimer.start();
    }
    emit lineAppended(text);
}

void CWinQorView::Refresh() {
    m_refreshTimer.stop();
    ApplyScrollSizes();
    if (m_nFirstUnshownLine >= 0) {
        // Only the new lines, where they meet the window: the rest is drawn already.
        const qsizetype top = m_nFirstUnshownLine * m_nLineHeight - verticalScrollBar()->value();
        const QRect fresh(0, static_cast<int>(std::clamp<qsizetype>(top, -1, INT_MAX)),
                          viewport()->width(), viewport()->height());
        const QRect area = fresh.intersected(viewport()->rect());
        if (!area.isEmpty()) {
            viewport()->update(area);
        }
        m_nFirstUnshownLine = -1;
    }
}

void CWinQorView::AppendCopy(const char* text) { AppendLine(QString::fromUtf8(text)); }

void CWinQorView::AppendOptionsDescription() { AppendCopy(m_pOptions->Description()); }

void CWinQorView::AppendOverallRatio() {
    AppendLine(CBatchController::OverallRatioLine(m_pCodec->OverallRatio()));
}

void CWinQorView::ClearLines(bool redraw) {
    m_lines.clear();
    m_lines.shrink_to_fit();
    m_nMaxLineLength = 0;
    m_nFirstUnshownLine = -1;
    ComputeScrollSizes();
    if (redraw) {
        viewport()->repaint();
        UpdateScrollSizes();
    }
}

void CWinQorView::UpdateScrollSizes() {
    ComputeScrollSizes();
    ApplyScrollSizes();
}

void CWinQorView::ComputeScrollSizes() {
    const int w = m_nCharWidth;
    const int h = m_nLineHeight;
    const QSize client = viewport()->size();
    m_totalSize = QSize(static_cast<int>(std::min<qsizetype>(m_nMaxLineLength * w, INT_MAX)),
                        static_cast<int>(std::min<qsizetype>(m_lines.size() * h, INT_MAX)));
    m_pageSize = QSize(w * (client.width() / w), h * (client.height() / h));
    m_lineSize = QSize(w, h);
}

void CWinQorView::ApplyScrollSizes() {
    const int w = m_nCharWidth;
    const QSize client = viewport()->size();

    // The range covers what does not fit in the window; a page of 0 (a window smaller than one
    // character or line) pages by a tenth of the whole.
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setRange(0, std::max(0, m_totalSize.width() - client.width()));
    horizontal->setPageStep(m_pageSize.width() > 0 ? m_pageSize.width()
                                                   : std::max(1, m_totalSize.width() / 10));
    horizontal->setSingleStep(w);
    const int h = m_nLineHeight;
    QScrollBar* vertical = verticalScrollBar();
    vertical->setRange(0, std::max(0, m_totalSize.height() - client.height()));
    vertical->setPageStep(m_pageSize.height() > 0 ? m_pageSize.height()
                                                  : std::max(1, m_totalSize.height() / 10));
    vertical->setSingleStep(h);
}

long CWinQorView::OnCodecMessage(unsigned /*messageId*/, uintptr_t /*wParam*/,
                                 intptr_t /*lParam*/) {
    // Copied now, appended on the GUI thread in order.
    m_pBatch->TakeLine(m_pCodec->MessageText());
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

void CWinQorView::RunFileBatch(JobKind kind, Selection selection, OutputNames names,
                               const char* suffix) {
    if (IsBatchRunning()) {
        return;
    }
    QStringList paths;
    if (selection == Selection::Multiple) {
        paths = m_prompts.GetOpenFileNames(window());
    } else if (QString path = m_prompts.GetOpenFileName(window()); !path.isEmpty()) {
        paths.append(path);
    }
    if (!paths.isEmpty()) {
        StartBatch(CBatchController::MakeJobs(kind, paths, names, suffix));
    }
}

void CWinQorView::RunFiles(const QStringList& paths) {
    if (!IsBatchRunning() && !paths.isEmpty()) {
        StartBatch(CBatchController::JobsForDroppedFiles(paths));
    }
}

void CWinQorView::StartBatch(const QList<CBatchController::BatchJob>& jobs) {
    // The area that the dialog covered is drawn again before the work starts.
    viewport()->repaint();
    // A batch of more than one compression ends with the overall ratio of them all.
    const auto compressions = std::count_if(
        jobs.begin(), jobs.end(), [](const auto& job) { return job.kind == JobKind::Compress; });
    m_pBatch->StartBatch(jobs, compressions > 1 ? CBatchController::OverallLine::After
                                                : CBatchController::OverallLine::None);
}

void CWinQorView::CancelBatch() { m_pBatch->Cancel(); }

void CWinQorView::OnCompressSaveFile() {
    RunFileBatch(JobKind::Compress, Selection::Single, OutputNames::Made, ".qor");
}

void CWinQorView::OnCompressMultipleFiles() {
    RunFileBatch(JobKind::Compress, Selection::Multiple, OutputNames::None, nullptr);
}

void CWinQorView::OnDecompressSaveFile() {
    RunFileBatch(JobKind::Decompress, Selection::Single, OutputNames::Made, ".exp");
}

void CWinQorView::OnMeasurePerformance() {
    RunFileBatch(JobKind::Measure, Selection::Single, OutputNames::None, nullptr);
}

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
    m_pBatch->StartRoundTrip(QStringLiteral("_Test"), QStringLiteral("_TComp"),
                             QStringLiteral("_TDecomp"));
}

void CWinQorView::OnCompressDirectory() {
    if (IsBatchRunning()) {
        return;
    }
    m_pBatch->StartListing(m_listDir);
}
