#include "CWinQorDoc.h"

CWinQorDoc::CWinQorDoc() = default;

CWinQorDoc::~CWinQorDoc() = default;

bool CWinQorDoc::OnNewDocument() {
    m_bModified = false;
    return true;
}
