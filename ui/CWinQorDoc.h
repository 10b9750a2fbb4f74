#pragma once

#include <QObject>

// The program's one document. It holds no data, is never modified, and closing the program
// therefore never asks to save anything.
class CWinQorDoc : public QObject {
    Q_OBJECT
public:
    CWinQorDoc();
    ~CWinQorDoc() override;

    bool OnNewDocument();
    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool modified) { m_bModified = modified; }

private:
    bool m_bModified = false;
};
