#pragma once

// Runs the built program as an administrator would: on a program folder of
// its own, without a display, so every box goes to the console.
#include "TestSupport.h"

#include <QProcess>
#include <QProcessEnvironment>

struct TRun {
    int exitCode = -1;
    QString out;
    QString err;
};

inline TRun RunProgram(const QString& programDir, const QStringList& args,
                       const QList<std::pair<QString, QString>>& extraEnv = {}, const QString& workingDir = {}) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    env.insert("ORBANA_PROGRAM_DIR", programDir);
    for (const auto& [name, value] : extraEnv)
        env.insert(name, value);
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workingDir.isEmpty() ? programDir : workingDir);
    p.start(QStringLiteral(ORBANA_EXE), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    TRun r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}
