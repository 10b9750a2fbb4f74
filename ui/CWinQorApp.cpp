#include "CWinQorApp.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QIcon>

#include "CAboutDialog.h"
#include "CMainFrame.h"
#include "CWinQorDoc.h"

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
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("A document to open (its content is not used)."),
                                 QStringLiteral("[file]"));
    parser.process(arguments());

    // A document named on the command line holds nothing of interest, but it must be readable.
    const QStringList files = parser.positionalArguments();
    if (!files.isEmpty()) {
        QFile document(files.first());
        if (!document.open(QIODevice::ReadOnly)) {
            m_pPrompts->MessageBox(
                nullptr, QStringLiteral("Cannot open the document %1.").arg(files.first()));
            return false;
        }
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
    return true;
}

void CWinQorApp::OnAppAbout() {
    CAboutDialog dialog(m_pMainFrame.get());
    dialog.exec();
}
