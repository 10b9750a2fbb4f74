// The open-file dialog of the File commands: what it admits, and that listing a folder never
// opens a file in it (a file that never answers a read would otherwise freeze the program).
#include <sys/inotify.h>
#include <unistd.h>

#include <QAbstractFileIconProvider>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include "CDialogPrompts.h"

namespace {

// The names of files opened in a folder since the last call, from the kernel's notifications.
class OpenWatch {
public:
    explicit OpenWatch(const QString& dir)
        : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)),
          m_watch(m_fd < 0 ? -1
                           : inotify_add_watch(m_fd, QFile::encodeName(dir).constData(),
                                               IN_OPEN | IN_ACCESS)) {}
    ~OpenWatch() {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    bool IsWatching() const { return m_watch >= 0; }
    // Files only: the folder itself is read to list it.
    QStringList OpenedFiles() {
        QStringList names;
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0) {
                return names;
            }
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && !(event->mask & IN_ISDIR)) {
                    names << QString::fromUtf8(event->name);
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int m_fd;
    int m_watch;
};

}  // namespace

class OpenDialogTest : public QObject {
    Q_OBJECT

private slots:
    void admitsExistingFilesOneOrSeveral() {
        CDialogPrompts prompts;
        for (const bool multiple : {false, true}) {
            const std::unique_ptr<QFileDialog> dialog = prompts.CreateOpenDialog(nullptr, multiple);
            QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
            QCOMPARE(dialog->fileMode(),
                     multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
            QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
            QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("All Files (*)")});
        }
    }

    // Showing a folder in every view mode gives each entry an icon and a type, and no file in
    // it is opened for that, whatever its name says or does not say about it.
    void listingAFolderOpensNoFile() {
        QTemporaryDir dir;
        for (const char* name : {"data", "notes.txt", "archive.qor", "no-extension-script"}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(name[0] == 'n' && name[1] == 'o' ? "#!/bin/sh\necho hi\n" : "\x89PNG\r\n");
        }
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
        OpenWatch watch(dir.path());
        QVERIFY(watch.IsWatching());

        CDialogPrompts prompts;
        const std::unique_ptr<QFileDialog> dialog = prompts.CreateOpenDialog(nullptr, true);
        auto* model = dialog->findChild<QFileSystemModel*>();
        QVERIFY(model);
        QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
        dialog->setDirectory(dir.path());
        dialog->setViewMode(QFileDialog::Detail);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
        QTRY_VERIFY(!loaded.isEmpty());
        const QModelIndex folder = model->index(dir.path());
        QTRY_COMPARE(model->rowCount(folder), 5);
        for (int row = 0; row < model->rowCount(folder); ++row) {
            const QModelIndex entry = model->index(row, 0, folder);
            const QByteArray name = entry.data().toString().toUtf8();
            QTRY_VERIFY2(!model->index(row, 2, folder).data().toString().isEmpty(), name);
            QVERIFY2(!entry.data(Qt::DecorationRole).value<QIcon>().isNull(), name);
        }
        dialog->setViewMode(QFileDialog::List);
        QCoreApplication::processEvents();
        QCOMPARE(model->data(model->index(dir.filePath(QStringLiteral("folder")), 2)).toString(),
                 QStringLiteral("Folder"));
        QCOMPARE(watch.OpenedFiles(), QStringList());
    }
};

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    OpenDialogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_open_dialog.moc"
