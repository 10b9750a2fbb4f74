// The log view: line metrics, scroll extents, and painting of only the lines in view.
#include <QElapsedTimer>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QScrollBar>
#include <QtTest>
#include <memory>

#include "CWinQorView.h"
#include "FakePrompts.h"

namespace {

// Counts the paints of the widget it watches.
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

}  // namespace

class LogViewTest : public QObject {
    Q_OBJECT

private:
    FakePrompts m_prompts;

    std::unique_ptr<CWinQorView> MakeView() {
        auto view = std::make_unique<CWinQorView>(m_prompts, QDir::currentPath());
        view->resize(400, 300);
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get())) {
            qWarning("view not exposed");
        }
        return view;
    }

    static int LineHeight(const CWinQorView& view) {
        const QFontMetrics metrics(view.LogFont());
        return metrics.height() + metrics.leading();
    }
    static int CharWidth(const CWinQorView& view) { return view.LineSize().width(); }
    // Lines are drawn, and the scroll bars set, at the next refresh after they arrive.
    static void WaitForRefresh(CWinQorView& view) {
        QTRY_VERIFY(!view.IsRefreshPending());
        QCoreApplication::processEvents();
    }

private slots:
    void fontIsFixedPitch() {
        auto view = MakeView();
        QVERIFY(QFontInfo(view->LogFont()).fixedPitch());
        if (QFontDatabase::families().contains(QStringLiteral("Courier New"))) {
            QCOMPARE(QFontInfo(view->LogFont()).family(), QStringLiteral("Courier New"));
        }
        // A character cell of at most 16 pixels.
        QVERIFY(QFontMetrics(view->LogFont()).height() <= 16);
        QVERIFY(QFontMetrics(view->LogFont()).height() >= 12);
    }

    void emptyLogHasNoScrollRange() {
        auto view = MakeView();
        QCOMPARE(view->TotalSize(), QSize(0, 0));
        QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
        QCOMPARE(view->verticalScrollBar()->maximum(), 0);
        QCOMPARE(view->LineSize().height(), LineHeight(*view));
        // The character width is the fixed pitch of the font.
        QVERIFY(CharWidth(*view) >= QFontMetrics(view->LogFont()).averageCharWidth());
    }

    void extentsFollowTheLongestLine() {
        auto view = MakeView();
        const int w = CharWidth(*view);
        const int h = LineHeight(*view);
        const QSize client = view->viewport()->size();

        view->AppendCopy("abc");
        QCOMPARE(view->TotalSize(), QSize(3 * w, h));
        WaitForRefresh(*view);
        QCOMPARE(view->horizontalScrollBar()->maximum(), 0);

        const QByteArray longLine(200, 'x');
        view->AppendCopy(longLine.constData());
        QCOMPARE(view->TotalSize(), QSize(200 * w, 2 * h));
        WaitForRefresh(*view);
        // The horizontal range covers what does not fit; the viewport may have lost the height
        // of the scroll bar that appeared.
        QCOMPARE(view->horizontalScrollBar()->maximum(), 200 * w - view->viewport()->width());

        // The end of the longest line can be scrolled into view: the line is no wider than the
        // extent.
        QVERIFY(QFontMetricsF(view->LogFont()).horizontalAdvance(QString::fromLatin1(longLine)) <=
                view->TotalSize().width());

        view->AppendCopy("short");
        QCOMPARE(view->TotalSize(), QSize(200 * w, 3 * h));
        WaitForRefresh(*view);

        const QSize now = view->viewport()->size();
        QCOMPARE(view->PageSize(), QSize(w * (now.width() / w), h * (now.height() / h)));
        QCOMPARE(view->horizontalScrollBar()->pageStep(), view->PageSize().width());
        QCOMPARE(view->verticalScrollBar()->pageStep(), view->PageSize().height());
        QCOMPARE(view->horizontalScrollBar()->singleStep(), w);
        QCOMPARE(view->verticalScrollBar()->singleStep(), h);
        QVERIFY(now.width() <= client.width());

        // Many lines: the vertical range follows the line count.
        for (int i = 0; i < 100; ++i) {
            view->AppendCopy("line");
        }
        QCOMPARE(view->TotalSize().height(), 103 * h);
        WaitForRefresh(*view);
        QCOMPARE(view->verticalScrollBar()->maximum(), 103 * h - view->viewport()->height());

        view->ClearLines(true);
        QVERIFY(view->Lines().empty());
        QCOMPARE(view->TotalSize(), QSize(0, 0));
        QCOMPARE(view->horizontalScrollBar()->maximum(), 0);
        QCOMPARE(view->verticalScrollBar()->maximum(), 0);

        // After clearing, a short line is the longest again.
        view->AppendCopy("abcd");
        QCOMPARE(view->TotalSize(), QSize(4 * w, h));
    }

    void scrollPositionStaysWhenLinesArrive() {
        auto view = MakeView();
        for (int i = 0; i < 200; ++i) {
            view->AppendCopy("some line");
        }
        WaitForRefresh(*view);
        view->verticalScrollBar()->setValue(10 * LineHeight(*view));
        view->AppendCopy("one more");
        WaitForRefresh(*view);
        QCOMPARE(view->verticalScrollBar()->value(), 10 * LineHeight(*view));
    }

    // Painting draws the lines in view only, so its cost does not grow with the log.
    void paintsOnlyTheLinesInView() {
        auto view = MakeView();
        const int h = LineHeight(*view);
        for (int i = 0; i < 10; ++i) {
            view->AppendCopy("ten");
        }
        WaitForRefresh(*view);
        view->viewport()->repaint();
        QCOMPARE(view->LinesPainted(), 10);

        // An appended line that is in view is painted on its own, at the next refresh.
        QSignalSpy appended(view.get(), &CWinQorView::lineAppended);
        view->AppendCopy("eleventh");
        QCOMPARE(appended.size(), 1);
        QCOMPARE(view->LinesPainted(), 10);
        QVERIFY(view->IsRefreshPending());
        WaitForRefresh(*view);
        QCOMPARE(view->LinesPainted(), 1);

        for (int i = 0; i < 100000; ++i) {
            view->AppendCopy("a hundred thousand");
        }
        WaitForRefresh(*view);
        view->viewport()->repaint();
        const int rows = view->viewport()->height() / h + 2;
        QVERIFY2(view->LinesPainted() <= rows, qPrintable(QString::number(view->LinesPainted())));
        QVERIFY(view->LinesPainted() > 0);

        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        view->viewport()->repaint();
        QVERIFY(view->LinesPainted() <= rows);
        QVERIFY(view->LinesPainted() > 0);
    }

    // Lines that come faster than the screen shows frames, with the event loop turning between
    // them as it does while a batch runs, are drawn at most once per frame.
    void repaintsAtMostOncePerFrame() {
        auto view = MakeView();
        PaintCounter counter;
        view->viewport()->installEventFilter(&counter);
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < 3000; ++i) {
            view->AppendCopy("a line among many");
            QCoreApplication::processEvents();
        }
        WaitForRefresh(*view);
        const qint64 frames = timer.elapsed() / view->RefreshInterval() + 2;
        QVERIFY2(
            counter.paints >= 1 && counter.paints <= frames,
            qPrintable(QStringLiteral("%1 paints in %2 frames").arg(counter.paints).arg(frames)));
        QCOMPARE(view->Lines().size(), size_t(3000));
    }

    // A view scrolled down shows exactly what a view holding only the lines from there shows.
    void scrolledViewDrawsTheRightLines() {
        auto full = MakeView();
        auto tail = MakeView();
        for (auto* view : {full.get(), tail.get()}) {
            view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        }
        for (int i = 0; i < 1000; ++i) {
            const QByteArray text = "line " + QByteArray::number(i) + QByteArray(i % 13, '#');
            full->AppendCopy(text.constData());
            if (i >= 500) {
                tail->AppendCopy(text.constData());
            }
        }
        WaitForRefresh(*full);
        WaitForRefresh(*tail);
        full->verticalScrollBar()->setValue(500 * LineHeight(*full));
        QCoreApplication::processEvents();
        const QImage a = full->viewport()->grab().toImage();
        const QImage b = tail->viewport()->grab().toImage();
        QCOMPARE(a.size(), b.size());
        QVERIFY(a == b);
        // And it shows something.
        const QImage empty = [&] {
            tail->ClearLines(true);
            return tail->viewport()->grab().toImage();
        }();
        QVERIFY(a != empty);
    }
};

QTEST_MAIN(LogViewTest)
#include "test_log_view.moc"
