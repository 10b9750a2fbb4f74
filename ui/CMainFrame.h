#pragma once

#include <QMainWindow>
#include <map>

#include "CKeyLockState.h"

class CWinQorView;
class IUserPrompts;
class QLabel;
class QToolBar;

// The main window: menu, toolbar, status bar, and the log view as its client area.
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

    // Shows the keyboard's lock state in the CAP, NUM and SCRL panes.
    void UpdateIndicators();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateActions();
    void CreateMenus(bool extendedMenu);
    void CreateToolBar();
    void CreateStatusBar();

    CWinQorView* m_pView;
    QToolBar* m_pToolBar = nullptr;
    QLabel* m_pIndicators[3] = {};
    std::map<int, QAction*> m_actions;
    CKeyLockState m_lockState;
};
