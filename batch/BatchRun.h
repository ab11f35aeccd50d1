// One run of quorvel-batch: the same steps the window takes for a Start and a save (index the
// corpus, generate and count the frames, copy them into the results database under the filters,
// export the table), or a break-down, driven through CorpusCreator, NGramProcessor and
// SqliteActions on the calling thread, without any widget.
#pragma once

#include "BatchOptions.h"

class BatchRun
{
public:
    enum ExitStatus { Success = 0, Failure = 1, UsageError = 2 };

    explicit BatchRun(const BatchOptions &options);

    // Runs the whole job and gives the exit status. Results go to --output or to standard output;
    // progress, warnings, the counts and errors go to standard error. The lines that the program's
    // classes print on standard output for themselves (database reports) are sent to standard error
    // for the run, so that standard output carries the results alone.
    int exec();

private:
    const BatchOptions options_;
};
