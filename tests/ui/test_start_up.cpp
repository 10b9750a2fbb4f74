// Start-up with a file named on the command line that cannot be opened: a message, and the
// program ends without a main window.
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

#include "CMainFrame.h"
#include "CWinQorApp.h"
#include "FakePrompts.h"

namespace {

class StartUpTest : public QObject {
    Q_OBJECT
public:
    StartUpTest(CWinQorApp& app, FakePrompts& prompts, const QString& missing)
        : m_app(app), m_prompts(prompts), m_missing(missing) {}

private slots:
    void aFileThatCannotBeOpenedEndsTheStartUp() {
        QVERIFY(!m_app.InitInstance());
        QCOMPARE(m_app.MainFrame(), nullptr);
        QCOMPARE(m_prompts.m_messages,
                 QStringList{"Cannot open " + m_missing + ": No such file or directory."});
        QCOMPARE(m_prompts.m_messageOwners, QList<QWidget*>{nullptr});
    }

private:
    CWinQorApp& m_app;
    FakePrompts& m_prompts;
    const QString m_missing;
};

}  // namespace

int main(int argc, char** argv) {
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing.txt");
    FakePrompts prompts;
    QByteArray named = missing.toUtf8();
    char program[] = "winqor";
    char* arguments[] = {program, named.data(), nullptr};
    int count = 2;
    CWinQorApp app(count, arguments, &prompts);
    StartUpTest test(app, prompts, missing);
    // The test's own arguments: the program's are the application's.
    return QTest::qExec(&test, argc, argv);
}

#include "test_start_up.moc"
