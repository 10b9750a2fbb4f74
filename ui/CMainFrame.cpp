/*
 * Builds the main window around the log view and keeps its controls in step with the view's work.
 * One table describes the commands; the actions made from it are shared by menus and toolbar, and
 * most trigger the view directly. The view answers with three signals, started, progress and
 * finished, which lock the commands, drive the progress bar and unlock the commands again.
 * Cancelling and quitting only ask the batch to stop; the window returns to normal, or closes,
 * when the finished signal arrives. An event filter on the application keeps the lock key panes
 * current.
 */
#include "CMainFrame.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEvent>
#include <QIcon>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <algorithm>

#include "CWinQorView.h"
#include "IUserPrompts.h"

namespace {

struct CommandText {
    // Also the key of the action in m_actions, so it must be unique in the table.
    int id;
    const char* menuText;
    const char* prompt;
    const char* tooltip;
    const char* image;  // toolbar image, or null for commands without a button
};

// Menu text, status prompt and tooltip of every command; the buttons in toolbar order first.
const CommandText kCommands[] = {
    {CMainFrame::ID_COMPRESS_SAVE_FILE, "&Compress/Save File...", "Compress and save a single file",
     "Compress/Save File", ":/icons/compress-save.svg"},
    {CMainFrame::ID_COMPRESS_MULTIPLE_FILES, "Compress Multiple Files...",
     "Compress multiple files without saving them", "Compress Multiple Files",
     ":/icons/compress-multiple.svg"},
    {CMainFrame::ID_DECOMPRESS_SAVE_FILE, "&Decompress/Save File...",
     "Decompress and save a single file", "Decompress/Save File", ":/icons/decompress-save.svg"},
    {CMainFrame::ID_MEASURE_PERFORMANCE, "Measure Performance...",
     "Measure Compression Performance", "Measure Performance", ":/icons/measure.svg"},
    {CMainFrame::ID_OPTIONS, "&Options...", "Set Compression options", "Options",
     ":/icons/options.svg"},
    {CMainFrame::ID_CLEAR_DISPLAY, "Clear Display", "Clear Display", "ClearDisplay",
     ":/icons/clear-display.svg"},
    {CMainFrame::ID_COMP_DECOMP_COMPARE, "Comp/Decomp/Compare",
     "Compress/Decompress/Compare Results", "Comp/Decomp/Compare", nullptr},
    {CMainFrame::ID_COMPRESS_DIRECTORY, "Compress Directory...", "Compress an entire directory",
     "Compress Directory", nullptr},
    {CMainFrame::ID_APP_EXIT, "E&xit", "Quit the application; prompts to save documents", "Exit",
     nullptr},
    {CMainFrame::ID_APP_ABOUT, "&About WinQor...", "Display program information and version number",
     "About", nullptr},
};

// The toolbar takes this many entries from the start of kCommands, now Compress/Save to Clear
// Display. A new button needs its entry among them and this number raised; an entry without an
// image put there would show as text.
const int kToolBarButtons = 6;

// The local files among dropped data; empty when there are none.
QStringList DroppedFiles(const QMimeData* data) {
    // Remote URLs are skipped, so a mixed drop yields just its local part. Directories are local
    // paths too and are kept.
    QStringList paths;
    if (data && data->hasUrls()) {
        for (const QUrl& url : data->urls()) {
            if (url.isLocalFile()) {
                paths << url.toLocalFile();
            }
        }
    }
    return paths;
}

}  // namespace

// The order of the calls matters. The view exists first because CreateActions connects to it;
// menus and toolbar look up the actions; the progress bar's button connects to the Cancel action.
// The event filter comes after CreateStatusBar, since it writes to the panes made there.
CMainFrame::CMainFrame(IUserPrompts& prompts, bool extendedMenu, const QString& listDir,
                       QWidget* parent)
    : QMainWindow(parent), m_prompts(prompts), m_pView(new CWinQorView(prompts, listDir, this)) {
    setWindowTitle(QStringLiteral("WinQor"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/winqor.svg")));
    setCentralWidget(m_pView);
    CreateActions();
    CreateMenus(extendedMenu);
    CreateToolBar();
    CreateStatusBar();
    CreateProgressBar();
    setAcceptDrops(true);
    connect(m_pView, &CWinQorView::batchStarted, this, &CMainFrame::OnBatchStarted);
    connect(m_pView, &CWinQorView::batchProgress, this, &CMainFrame::OnBatchProgress);
    connect(m_pView, &CWinQorView::batchFinished, this, &CMainFrame::OnBatchFinished);
    // The lock keys change with key presses, and while another window has the focus.
    qApp->installEventFilter(this);
    // Fills the panes once, as no key event may come for a while.
    UpdateIndicators();
}

// The filter goes first, so that no event reaches UpdateIndicators() while the window is being
// taken apart. This needs a live application object, so the window must be destroyed before it.
CMainFrame::~CMainFrame() { qApp->removeEventFilter(this); }

// Returns null for an id that has no entry in kCommands. The callers here don't test for it, so
// every id they name must be in the table.
QAction* CMainFrame::Action(int id) const {
    const auto it = m_actions.find(id);
    return it == m_actions.end() ? nullptr : it->second;
}

void CMainFrame::CreateActions() {
    for (const CommandText& command : kCommands) {
        auto* action = new QAction(QString::fromLatin1(command.menuText), this);
        action->setStatusTip(QString::fromLatin1(command.prompt));
        action->setToolTip(QString::fromLatin1(command.tooltip));
        action->setData(command.id);
        if (command.image) {
            action->setIcon(QIcon(QString::fromLatin1(command.image)));
        }
        m_actions[command.id] = action;
    }
    // About is not connected here: CWinQorApp::InitInstance does that once the window exists.
    CWinQorView* view = m_pView;
    connect(Action(ID_COMPRESS_SAVE_FILE), &QAction::triggered, view,
            &CWinQorView::OnCompressSaveFile);
    connect(Action(ID_COMPRESS_MULTIPLE_FILES), &QAction::triggered, view,
            &CWinQorView::OnCompressMultipleFiles);
    connect(Action(ID_DECOMPRESS_SAVE_FILE), &QAction::triggered, view,
            &CWinQorView::OnDecompressSaveFile);
    connect(Action(ID_MEASURE_PERFORMANCE), &QAction::triggered, view,
            &CWinQorView::OnMeasurePerformance);
    connect(Action(ID_OPTIONS), &QAction::triggered, view, &CWinQorView::OnOptions);
    connect(Action(ID_CLEAR_DISPLAY), &QAction::triggered, view, &CWinQorView::OnClearDisplay);
    connect(Action(ID_COMP_DECOMP_COMPARE), &QAction::triggered, view,
            &CWinQorView::OnCompDecompCompare);
    connect(Action(ID_COMPRESS_DIRECTORY), &QAction::triggered, view,
            &CWinQorView::OnCompressDirectory);
    // The document is never modified, so Exit closes without asking (but for a running batch).
    connect(Action(ID_APP_EXIT), &QAction::triggered, this, &QWidget::close);

    // Kept out of m_actions on purpose of its state: it is enabled while a batch runs, just when
    // the loops over m_actions have the other commands disabled.
    m_pCancelAction = new QAction(QStringLiteral("Cancel"), this);
    m_pCancelAction->setShortcut(QKeySequence(Qt::Key_Escape));
    m_pCancelAction->setShortcutContext(Qt::WindowShortcut);
    m_pCancelAction->setEnabled(false);
    // The action is in no menu, and a shortcut works only for an action attached to a widget;
    // without this line Esc would do nothing.
    addAction(m_pCancelAction);
    connect(m_pCancelAction, &QAction::triggered, this, &CMainFrame::OnCancel);
}

// Without extendedMenu the two test commands still have their actions, but neither a menu item nor
// a toolbar button leads to them.
void CMainFrame::CreateMenus(bool extendedMenu) {
    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(Action(ID_COMPRESS_SAVE_FILE));
    file->addAction(Action(ID_COMPRESS_MULTIPLE_FILES));
    if (extendedMenu) {
        file->addAction(Action(ID_COMPRESS_DIRECTORY));
    }
    file->addAction(Action(ID_DECOMPRESS_SAVE_FILE));
    file->addSeparator();
    file->addAction(Action(ID_MEASURE_PERFORMANCE));
    file->addAction(Action(ID_OPTIONS));
    file->addSeparator();
    file->addAction(Action(ID_CLEAR_DISPLAY));
    file->addSeparator();
    if (extendedMenu) {
        file->addAction(Action(ID_COMP_DECOMP_COMPARE));
        file->addSeparator();
    }
    file->addAction(Action(ID_APP_EXIT));

    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    help->addAction(Action(ID_APP_ABOUT));
}

void CMainFrame::CreateToolBar() {
    m_pToolBar = new QToolBar(QStringLiteral("Toolbar"), this);
    m_pToolBar->setObjectName(QStringLiteral("toolBar"));
    m_pToolBar->setAllowedAreas(Qt::AllToolBarAreas);
    for (int i = 0; i < kToolBarButtons; ++i) {
        m_pToolBar->addAction(Action(kCommands[i].id));
    }
    addToolBar(Qt::TopToolBarArea, m_pToolBar);
}

void CMainFrame::CreateStatusBar() {
    QStatusBar* bar = statusBar();
    // The message pane: "Ready" while no prompt is shown. A prompt hides it for as long as the
    // pointer rests on a button or menu item.
    auto* ready = new QLabel(QStringLiteral("Ready"));
    // Where the status bar draws its prompts.
    ready->setIndent(4);
    // An ordinary widget, which the status bar hides while it shows a prompt. The panes below are
    // added as permanent widgets and so stay visible. The stretch of 1 pushes them to the right
    // edge.
    bar->addWidget(ready, 1);

    // The same order as the array in UpdateIndicators(): caps, num, scroll.
    const char* labels[3] = {"CAP", "NUM", "SCRL"};
    for (int i = 0; i < 3; ++i) {
        auto* pane = new QLabel;
        pane->setObjectName(QString::fromLatin1(labels[i]));
        pane->setAlignment(Qt::AlignCenter);
        pane->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        // The width is fixed from below by the label text, so that a pane keeps its place when its
        // text is cleared.
        pane->setMinimumWidth(
            pane->fontMetrics().horizontalAdvance(QString::fromLatin1(labels[i])) + 12);
        // The label text, kept while the pane is blank, tells which key it stands for.
        pane->setAccessibleName(QString::fromLatin1(labels[i]));
        bar->addPermanentWidget(pane);
        m_pIndicators[i] = pane;
    }
}

void CMainFrame::CreateProgressBar() {
    // A row of its own at the bottom of the window, shown only while work runs.
    m_pProgressBar = new QToolBar(QStringLiteral("Progress"), this);
    m_pProgressBar->setObjectName(QStringLiteral("progressBar"));
    // This and the next three lines keep the user from moving, floating or toggling the bar;
    // showing and hiding it is left to the batch signals.
    m_pProgressBar->setMovable(false);
    m_pProgressBar->setFloatable(false);
    m_pProgressBar->toggleViewAction()->setEnabled(false);
    m_pProgressBar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_pFileCounter = new QLabel;
    m_pFileCounter->setObjectName(QStringLiteral("fileCounter"));
    m_pFileCounter->setIndent(4);
    // Room for the longest text, so that the bar beside it does not move.
    m_pFileCounter->setMinimumWidth(
        m_pFileCounter->fontMetrics().horizontalAdvance(QStringLiteral("File 8888 of 8888")) + 12);
    m_pFileProgress = new QProgressBar;
    m_pFileProgress->setObjectName(QStringLiteral("fileProgress"));
    m_pFileProgress->setFormat(QStringLiteral("%p%"));
    m_pFileProgress->setToolTip(QStringLiteral("Current file"));
    m_pCancelButton = new QPushButton(QStringLiteral("Cancel"));
    m_pCancelButton->setObjectName(QStringLiteral("cancelButton"));
    m_pCancelButton->setToolTip(QStringLiteral("Cancel the running work (Esc)"));
    // A click leaves the keyboard focus where it was.
    m_pCancelButton->setFocusPolicy(Qt::NoFocus);
    // Button and Esc share one action, so both end in OnCancel().
    connect(m_pCancelButton, &QPushButton::clicked, m_pCancelAction, &QAction::trigger);
    m_pProgressBar->addWidget(m_pFileCounter);
    m_pProgressBar->addWidget(m_pFileProgress);
    m_pProgressBar->addWidget(m_pCancelButton);
    addToolBar(Qt::BottomToolBarArea, m_pProgressBar);
    m_pProgressBar->hide();
}

// When the state is unknown all three panes are blank, the same as with all locks off. The text to
// show is taken from the accessible name set in CreateStatusBar().
void CMainFrame::UpdateIndicators() {
    const std::optional<CKeyLockState::Locks> locks = m_lockState.Read();
    const bool on[3] = {locks && locks->caps, locks && locks->num, locks && locks->scroll};
    for (int i = 0; i < 3; ++i) {
        m_pIndicators[i]->setText(on[i] ? m_pIndicators[i]->accessibleName() : QString());
    }
}

// Installed on the application, this sees the events of all its objects, so one key press may pass
// more than once; that only repeats the reading. Press and release both count, since a lock may
// switch at either. Nothing is swallowed here: the event goes on to the base class.
bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ApplicationActivate:
            UpdateIndicators();
            break;
        default:
            break;
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::OnBatchStarted(int fileCount) {
    // Nothing may start more work or change the settings meanwhile; Exit and About stay.
    for (const auto& [id, action] : m_actions) {
        if (id != ID_APP_EXIT && id != ID_APP_ABOUT) {
            action->setEnabled(false);
        }
    }
    // The count and the enabled Cancel button must be set before the call of OnBatchProgress(): a
    // count of 0 there means a listing, and a disabled button during a batch means cancelling. The
    // call replaces what the last run left in the bar before it is shown.
    m_nFileCount = fileCount;
    m_pCancelAction->setEnabled(true);
    m_pCancelButton->setEnabled(true);
    OnBatchProgress({0, fileCount, 0, 0});
    m_pProgressBar->show();
}

// Only requests the stop. The commands stay disabled until OnBatchFinished(), and the disabled
// Cancel button is the mark by which OnBatchProgress() knows that a stop was requested.
void CMainFrame::OnCancel() {
    if (!m_pView->IsBatchRunning()) {
        return;
    }
    m_pView->CancelBatch();
    // Asked once; the work stops at its next line or codec call.
    m_pCancelAction->setEnabled(false);
    m_pCancelButton->setEnabled(false);
    m_pFileCounter->setText(QStringLiteral("Cancelling"));
}

// Shows one of four states: cancelling, listing, a measured file or a file of unknown size. A
// range of 0 to 0 makes the bar a busy indicator, so each measured case sets the range again.
void CMainFrame::OnBatchProgress(const CBatchRunner::Progress& progress) {
    if (!m_pCancelButton->isEnabled() && m_pView->IsBatchRunning()) {
        // Cancelling: the bar shows only that the work goes on until it stops.
        m_pFileProgress->setRange(0, 0);
        // Returning here also keeps the text "Cancelling" or "Quitting" from being overwritten by
        // a file count.
        return;
    }
    if (m_nFileCount == 0) {
        // Work on no files: the listing.
        m_pFileCounter->setText(QStringLiteral("Listing"));
        m_pFileProgress->setRange(0, 0);
        return;
    }
    // The file being worked on, counted from 1; at the end, the last.
    m_pFileCounter->setText(QStringLiteral("File %1 of %2")
                                .arg(std::min(progress.filesDone + 1, progress.fileCount))
                                .arg(progress.fileCount));
    // Tested before the size, so that a finished run shows a full bar even if the last size was 0.
    if (progress.filesDone >= progress.fileCount) {
        m_pFileProgress->setRange(0, 1000);
        m_pFileProgress->setValue(1000);
    } else if (progress.fileSize == 0) {
        // No size to measure against (a pipe, say): the bar only shows that work goes on.
        m_pFileProgress->setRange(0, 0);
    } else {
        // Capped, so that a file which yields more bytes than its stated size stays at 100%. For
        // example, 512 of 2048 bytes give 512 * 1000 / 2048 = 250, shown as 25%.
        const uint64_t part = std::min(progress.bytesDone, progress.fileSize);
        m_pFileProgress->setRange(0, 1000);
        m_pFileProgress->setValue(static_cast<int>(part * 1000 / progress.fileSize));
    }
}

void CMainFrame::OnBatchFinished() {
    for (const auto& [id, action] : m_actions) {
        action->setEnabled(true);
    }
    m_pCancelAction->setEnabled(false);
    m_pProgressBar->hide();
    if (m_bCloseWhenStopped) {
        // Cleared before closing, so that a later close starts afresh. close() comes back through
        // closeEvent(), which lets the window go without a question only if IsBatchRunning() is
        // already false when the view sends its signal.
        m_bCloseWhenStopped = false;
        close();
    }
}

// With no batch the window closes at once. During a batch the close is refused and, after a yes,
// repeated by OnBatchFinished().
void CMainFrame::closeEvent(QCloseEvent* event) {
    if (m_pView->IsBatchRunning()) {
        // Asked once; the window closes when the batch has stopped (OnBatchFinished).
        if (m_bCloseWhenStopped) {
            event->ignore();
            return;
        }
        const bool quit = m_prompts.AskYesNo(
            this, QStringLiteral("A batch is still running. Cancel it and quit WinQor?"));
        // No keeps the program open, even if the batch ended while the question was open.
        if (!quit) {
            event->ignore();
            return;
        }
        // The batch may have ended while the question was open; then no finished signal is left to
        // wait for, and the window closes now.
        if (m_pView->IsBatchRunning()) {
            // Set before the request, so that OnBatchFinished() finds it however soon the batch
            // stops.
            m_bCloseWhenStopped = true;
            OnCancel();
            // After OnCancel(), which would otherwise replace this text with "Cancelling".
            m_pFileCounter->setText(QStringLiteral("Quitting"));
            event->ignore();
            return;
        }
    }
    QMainWindow::closeEvent(event);
}

void CMainFrame::dragEnterEvent(QDragEnterEvent* event) { dragMoveEvent(event); }

// Serves drag enter as well. A drag is accepted only if the drop could be used: no batch running
// and at least one local file.
void CMainFrame::dragMoveEvent(QDragMoveEvent* event) {
    if (!m_pView->IsBatchRunning() && !DroppedFiles(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

void CMainFrame::dropEvent(QDropEvent* event) {
    const QStringList paths = DroppedFiles(event->mimeData());
    // Checked again, as a batch may have started since the last move.
    if (m_pView->IsBatchRunning() || paths.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    m_pView->RunFiles(paths);
}
