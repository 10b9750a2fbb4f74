#pragma once

#include <QObject>
#include <QString>

// The program's one document. It holds no data, is never modified, and closing the program
// therefore never asks to save anything.
class CWinQorDoc : public QObject {
    Q_OBJECT
public:
    CWinQorDoc();
    ~CWinQorDoc() override;

    bool OnNewDocument();
    // Opens the file at path as the document: nothing is read from it, the document stays
    // empty. False, with the reason in *error, when the file cannot be opened for reading.
    bool OnOpenDocument(const QString& path, QString* error);
    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool modified) { m_bModified = modified; }

private:
    bool m_bModified = false;
};
