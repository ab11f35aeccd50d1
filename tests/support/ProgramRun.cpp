// Running a built program and collecting its exit status and output.
#include "support/ProgramRun.h"

#include <QFileInfo>
#include <QProcess>

// Starts a program, waits for its end and returns its exit code with both streams; on a failed
// start or a timeout the status stays -1 and err says why.
ProgramRun runProgram(const QString &program, const QStringList &args, const QProcessEnvironment &env, int timeoutMs)
{
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(program, args);
    ProgramRun run;
    // On a timeout the early return destroys p, and QProcess's destructor kills a process that is
    // still running.
    if (!p.waitForStarted(30000) || !p.waitForFinished(timeoutMs)) {
        run.err = QFileInfo(program).fileName().toUtf8() + " did not run: " + p.errorString().toUtf8();
        return run;
    }
    run.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    run.out = p.readAllStandardOutput();
    run.err = p.readAllStandardError();
    return run;
}
