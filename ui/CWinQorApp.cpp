#include "CWinQorApp.h"

#include <QCommandLineParser>
#include <QDir>
#include <QIcon>

#include "CAboutDialog.h"
#include "CMainFrame.h"
#include "CWinQorDoc.h"
#include "CWinQorView.h"

CWinQorApp::CWinQorApp(int& argc, char** argv, IUserPrompts* prompts)
    : QApplication(argc, argv), m_pPrompts(prompts ? prompts : &m_dialogPrompts) {
    setApplicationName(AppName());
    setApplicationVersion(QStringLiteral("1.0.0.1"));
}

CWinQorApp::~CWinQorApp() {
    m_pMainFrame.reset();
    m_pDocument.reset();
}

QString CWinQorApp::AppName() { return QStringLiteral("WinQor"); }

bool CWinQorApp::InitInstance() {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("WinQor Application"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption extendedMenu(
        QStringLiteral("extended-menu"),
        QStringLiteral("Offer the test items Compress Directory and Comp/Decomp/Compare."));
    const QCommandLineOption listDir(
        QStringLiteral("list-dir"),
        QStringLiteral("Directory listed by Compress Directory (default: the current directory)."),
        QStringLiteral("DIR"));
    parser.addOption(extendedMenu);
    parser.addOption(listDir);
    parser.addPositionalArgument(
        QStringLiteral("files"),
        QStringLiteral("Files to work on after start-up: .qor files are decompressed into .exp "
                       "files, others compressed into .qor files."),
        QStringLiteral("[file...]"));
    parser.process(arguments());

    // Absolute, so that their lines read like those of files chosen in the dialog.
    QStringList files;
    for (const QString& file : parser.positionalArguments()) {
        files << QDir::cleanPath(QDir::current().absoluteFilePath(file));
    }

    m_pDocument = std::make_unique<CWinQorDoc>();
    if (!m_pDocument->OnNewDocument()) {
        return false;
    }

    // A relative directory is taken from where the program was started.
    const QString dir = parser.isSet(listDir) ? parser.value(listDir) : QStringLiteral(".");
    m_pMainFrame = std::make_unique<CMainFrame>(*m_pPrompts, parser.isSet(extendedMenu),
                                                QDir(dir).absolutePath());
    connect(m_pMainFrame->Action(CMainFrame::ID_APP_ABOUT), &QAction::triggered, this,
            &CWinQorApp::OnAppAbout);

    setWindowIcon(QIcon(QStringLiteral(":/icons/winqor.svg")));
    m_pMainFrame->setWindowTitle(AppName());
    m_pMainFrame->show();
    if (!files.isEmpty()) {
        // Once the window is up and the event loop runs.
        QMetaObject::invokeMethod(
            m_pMainFrame->View(), [view = m_pMainFrame->View(), files] { view->RunFiles(files); },
            Qt::QueuedConnection);
    }
    return true;
}

void CWinQorApp::OnAppAbout() {
    CAboutDialog dialog(m_pMainFrame.get());
    dialog.exec();
}
