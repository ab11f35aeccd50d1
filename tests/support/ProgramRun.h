// Runs one of the built programs (quorvel-batch, the help tool) as a process and keeps what it gave.
#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

struct ProgramRun
{
    int status = -1; // exit code; -2 after a crash; -1 when it did not start or end in time
    QByteArray out;
    QByteArray err; // standard error, or why the program did not run
};

// Runs program with args in env (this process's environment when empty) and waits up to
// timeoutMs for its end.
ProgramRun runProgram(const QString &program, const QStringList &args,
                      const QProcessEnvironment &env = QProcessEnvironment(), int timeoutMs = 300000);
