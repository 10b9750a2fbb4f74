#pragma once

#include <QAbstractFileIconProvider>
#include <QMimeDatabase>

// Icons and type names for the open-file dialog, chosen from a file's kind and the extension of
// its name alone. The dialog's own provider reads a file's first bytes to tell its type, on the
// GUI thread, and a file that never answers a read (/proc/kmsg, a pipe) then freezes the whole
// program; this one never opens a file.
class CFileIconProvider : public QAbstractFileIconProvider {
public:
    QIcon icon(IconType type) const override;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;

private:
    QMimeDatabase m_mimeTypes;
};
