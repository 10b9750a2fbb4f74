#pragma once

#include <QApplication>
#include <memory>

#include "CDialogPrompts.h"

class CMainFrame;
class CWinQorDoc;

// The application: parses the command line, creates the document and the main window, and
// answers Help/About.
class CWinQorApp : public QApplication {
    Q_OBJECT
public:
    // prompts: the dialogs used for choosing files and showing messages; null means the
    // platform's own.
    CWinQorApp(int& argc, char** argv, IUserPrompts* prompts = nullptr);
    ~CWinQorApp() override;

    // The program's name: caption of its message boxes and of its main window.
    static QString AppName();

    // Start-up; false when the program must end without a main window.
    bool InitInstance();

    CMainFrame* MainFrame() const { return m_pMainFrame.get(); }

public slots:
    void OnAppAbout();

private:
    CDialogPrompts m_dialogPrompts;
    IUserPrompts* m_pPrompts;
    std::unique_ptr<CWinQorDoc> m_pDocument;
    std::unique_ptr<CMainFrame> m_pMainFrame;
};
