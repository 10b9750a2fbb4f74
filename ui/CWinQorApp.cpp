/*
 * Starts the program and owns its two main objects. InitInstance() parses the command line, opens
 * the document and only then builds the window, so a document that fails leaves no window behind.
 * The prompts chosen in the constructor are shared with the window.
 */
#include "CWinQorApp.h"

#include <QCommandLineParser>
#include <QDir>
#include <QIcon>

#include "CAboutDialog.h"
#include "CMainFrame.h"
#include "CWinQorDoc.h"
#include "CWinQorView.h"

// Prompts passed in are not owned and must outlive the application object.
CWinQorApp::CWinQorApp(int& argc, char** argv, IUserPrompts* prompts)
    : QApplication(argc, argv), m_pPrompts(prompts ? prompts : &m_dialogPrompts) {
    setApplicationName(AppName());
    setApplicationVersion(QStringLiteral("1.0.0.1"));
}

// The window goes first, while the application is still alive: its destructor uses qApp.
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
        QStringLiteral("file"),
        QStringLiteral("Opened as the program's document, which holds nothing: the program starts "
                       "as without it, and nothing of the file is read."),
        QStringLiteral("[file]"));
    // Ends the process itself for help, version or an unknown option.
    parser.process(arguments());

    // A file named on the command line is opened as the document, whose loading reads nothing;
    // one that cannot be opened ends the start-up.
    m_pDocument = std::make_unique<CWinQorDoc>();
    const QStringList named = parser.positionalArguments();
    if (named.isEmpty()) {
        if (!m_pDocument->OnNewDocument()) {
            return false;
        }
    } else {
        QString error;
        // Only the first name is used; further ones are ignored.
        if (!m_pDocument->OnOpenDocument(named.first(), &error)) {
            m_pPrompts->MessageBox(nullptr, error);
            return false;
        }
    }

    // A relative directory is taken from where the program was started.
    const QString dir = parser.isSet(listDir) ? parser.value(listDir) : QStringLiteral(".");
    m_pMainFrame = std::make_unique<CMainFrame>(*m_pPrompts, parser.isSet(extendedMenu),
                                                QDir(dir).absolutePath());
    // The window leaves this action unconnected, as the answer belongs to the application.
    connect(m_pMainFrame->Action(CMainFrame::ID_APP_ABOUT), &QAction::triggered, this,
            &CWinQorApp::OnAppAbout);

    setWindowIcon(QIcon(QStringLiteral(":/icons/winqor.svg")));
    m_pMainFrame->setWindowTitle(AppName());
    m_pMainFrame->show();
    return true;
}

void CWinQorApp::OnAppAbout() {
    CAboutDialog dialog(m_pMainFrame.get());
    // Modal: returns when the dialog is closed.
    dialog.exec();
}
