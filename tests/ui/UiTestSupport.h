#pragma once

// Helpers shared by the desktop program's tests: corpus files, file contents and the log.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include "CWinQorView.h"

// The settings line of the default options.
inline const QString kSettings = QStringLiteral("Perf Level = 7, Perf Mode = 2");

inline QString Corpus(const char* name) {
    return QStringLiteral(QOR_CORPUS_DIR "/") + QString::fromLatin1(name);
}

inline QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Places a copy of a corpus file at path, making its directories.
inline bool CopyCorpusFile(const char* corpusName, const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    return QFile::copy(Corpus(corpusName), path);
}

// The lines of the log, in order.
inline QStringList LogLines(const CWinQorView& view) {
    const std::vector<QString>& lines = view.Lines();
    return QStringList(lines.begin(), lines.end());
}
