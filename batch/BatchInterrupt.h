// Ctrl-C, a hang-up or a termination request during a run of quorvel-batch: the temporary folder
// that holds the working files (gigabytes for a large corpus) is removed before the process ends,
// as it is at a normal end. A --work-dir folder is the user's and is kept.
#pragma once

#include <QString>
#include <QTemporaryDir>

#include <memory>

namespace BatchInterrupt {

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread, and so in every thread made after it, and
// starts the thread that waits for them; ignores SIGPIPE, so that a closed standard output is a
// failed write. Call it in main() before anything starts a thread.
void install();

// The status to end the process with: status itself, unless a signal is being handled, in which case
// it does not return and the process ends with the signal's status once the clean-up is done.
int finish(int status);

// Makes the run's temporary folder from templatePath and makes it the folder to remove when such a
// signal comes, in one step: a signal that arrives meanwhile waits, so the folder is never made and
// left unknown. Check isValid() of what comes back.
std::unique_ptr<QTemporaryDir> makeTemporaryFolder(const QString &templatePath);
// The output file that the run itself made (empty until the results are in it), removed as well.
void setOutputToRemove(const QString &path);

} // namespace BatchInterrupt
