#pragma once

#include <qor/driver/compress_options.h>
#include <qor/driver/file_codec.h>
#include <qor/driver/message_sink.h>

#include <QAbstractScrollArea>
#include <QFont>
#include <QString>
#include <memory>
#include <vector>

class IUserPrompts;

// The client area of the main window: a read-only log of text lines in a fixed-pitch font.
// It owns the run's settings and file codec, receives every line the codec reports, and
// carries out the File commands.
class CWinQorView : public QAbstractScrollArea, public ICodecMessageSink {
    Q_OBJECT
public:
    CWinQorView(IUserPrompts& prompts, const QString& listDir, QWidget* parent = nullptr);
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

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    enum class JobKind { Compress, Decompress, Measure };

    void RunFileBatch(JobKind kind, bool multipleSelection, bool makeOutputNames,
                      const char* suffix);

    IUserPrompts& m_prompts;
    const QString m_listDir;
    // Declared before the codec, which keeps a pointer to it: destroyed after the codec.
    std::unique_ptr<CCompressOptions> m_pOptions;
    std::unique_ptr<CFileCodec> m_pCodec;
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
