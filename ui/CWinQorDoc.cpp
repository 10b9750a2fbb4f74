/*
 * Both ways to start a document clear the modified flag, opening only once the file has proved
 * readable.
 */
#include "CWinQorDoc.h"

#include <QFile>

CWinQorDoc::CWinQorDoc() = default;

CWinQorDoc::~CWinQorDoc() = default;

bool CWinQorDoc::OnNewDocument() {
    m_bModified = false;
    return true;
}

bool CWinQorDoc::OnOpenDocument(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot open %1: %2.").arg(path, file.errorString());
        // A failed open leaves the modified flag as it was.
        return false;
    }
    m_bModified = false;
    return true;
}
