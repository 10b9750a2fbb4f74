#pragma once

// Helpers shared by the desktop program's tests: sample files, file contents and the log.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <cstring>

#include "CWinQorView.h"
#include "generated_inputs.h"

// The settings line of the default options.
inline const QString kSettings = QStringLiteral("Perf Level = 7, Perf Mode = 2");

// Generated file contents by name: "text" (152089 bytes), "other-text" (125179), "long-text"
// (426754, several of the jobs' read blocks) and "records" (118588 bytes of binary records).
inline QByteArray Sample(const char* name) {
    using qor_inputs::InputKind;
    const struct {
        const char* name;
        InputKind kind;
        size_t size;
        uint64_t variant;
    } samples[] = {{"text", InputKind::Text, 152089, 1},
                   {"other-text", InputKind::Text, 125179, 3},
                   {"long-text", InputKind::Text, 426754, 2},
                   {"records", InputKind::Records, 118588, 1}};
    for (const auto& sample : samples) {
        if (std::strcmp(sample.name, name) != 0) continue;
        const qor_inputs::Bytes bytes =
            qor_inputs::GenerateInput(sample.kind, sample.size, sample.variant);
        return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    }
    return QByteArray();  // null: no sample of that name
}

inline QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// Writes a sample's bytes at path, making its directories.
inline bool WriteSample(const char* sampleName, const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    const QByteArray bytes = Sample(sampleName);
    return !bytes.isNull() && file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// The lines of the log, in order.
inline QStringList LogLines(const CWinQorView& view) {
    const std::vector<QString>& lines = view.Lines();
    return QStringList(lines.begin(), lines.end());
}
