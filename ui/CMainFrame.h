#pragma once

#include <QMainWindow>
#include <map>

#include "CBatchRunner.h"
#include "CKeyLockState.h"

class CWinQorView;
class IUserPrompts;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolBar;

// The main window: menu, toolbar, status bar, and the log view as its client area. While the
// view's work runs, a bar of its own above the status bar shows its progress and a Cancel
// button, so that the status bar's prompts keep their room, and the commands that would start
// more work are disabled. Files dropped on the window are handed to the view.
class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    // Command numbers of the menu items and toolbar buttons.
    enum CommandId : int {
        ID_OPTIONS = 32771,
        ID_DECOMPRESS_SAVE_FILE = 32778,
        ID_COMPRESS_SAVE_FILE = 32779,
        ID_MEASURE_PERFORMANCE = 32781,
        ID_CLEAR_DISPLAY = 32782,
        ID_COMPRESS_MULTIPLE_FILES = 32784,
        ID_COMP_DECOMP_COMPARE = 32789,
        ID_COMPRESS_DIRECTORY = 32790,
        ID_APP_ABOUT = 57664,
        ID_APP_EXIT = 57665,
    };

    // extendedMenu: offer the two test items in the File menu; listDir: the directory that
    // Compress Directory lists.
    CMainFrame(IUserPrompts& prompts, bool extendedMenu, const QString& listDir,
               QWidget* parent = nullptr);
    ~CMainFrame() override;

    // The one action of a command, shared by its menu item and toolbar button.
    QAction* Action(int id) const;
    CWinQorView* View() const { return m_pView; }
    QToolBar* ToolBar() const { return m_pToolBar; }
    // Progress of running work: which file of how many ("File 2 of 3"; "Listing" for work on
    // no files, "Cancelling" once asked to stop), and the bytes of the current file (per mille).
    QToolBar* ProgressBar() const { return m_pProgressBar; }
    QLabel* FileCounter() const { return m_pFileCounter; }
    QProgressBar* FileProgressBar() const { return m_pFileProgress; }
    QPushButton* CancelButton() const { return m_pCancelButton; }
    // Cancels the running batch; its shortcut is Esc.
    QAction* CancelAction() const { return m_pCancelAction; }

    // Shows the keyboard's lock state in the CAP, NUM and SCRL panes.
    void UpdateIndicators();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // During a batch, asks whether to cancel it and quit; the window then closes once the batch
    // has stopped.
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateActions();
    void CreateMenus(bool extendedMenu);
    void CreateToolBar();
    void CreateStatusBar();
    void CreateProgressBar();
    void OnCancel();
    void OnBatchStarted(int fileCount);
    void OnBatchProgress(const CBatchRunner::Progress& progress);
    void OnBatchFinished();

    IUserPrompts& m_prompts;
    CWinQorView* m_pView;
    QToolBar* m_pProgressBar = nullptr;
    QLabel* m_pFileCounter = nullptr;
    QProgressBar* m_pFileProgress = nullptr;
    int m_nFileCount = 0;  // of the running work
    QPushButton* m_pCancelButton = nullptr;
    QAction* m_pCancelAction = nullptr;
    bool m_bCloseWhenStopped = false;
    QToolBar* m_pToolBar = nullptr;
    QLabel* m_pIndicators[3] = {};
    std::map<int, QAction*> m_actions;
    CKeyLockState m_lockState;
};
