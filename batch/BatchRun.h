// One run of quorvel-batch: the same steps the window takes for a Start and a save (index the
// corpus, generate and count the frames, copy them into the results database under the filters,
// export the table), or a break-down, driven through the run session on the calling thread, without
// any widget.
#pragma once

#include "Settings.h"
#include "batch/BatchOptions.h"
#include "helpers/RunInputs.h"
#include "store/StoreRows.h"

#include <QString>

#include <memory>

class BatchProgress;
class QJsonObject;
class RunSession;
class QTemporaryDir;
class QTemporaryFile;
class WorkFolder;

class BatchRun
{
public:
    // OutputClosed: the status a shell shows for a program ended by SIGPIPE.
    // RowsLeftOut: the workbook was written, but its sheet could not hold every row.
    enum ExitStatus { Success = 0, Failure = 1, UsageError = 2, RowsLeftOut = 3, OutputClosed = 128 + 13 };

    explicit BatchRun(const BatchOptions &options);
    ~BatchRun();

    // Runs the whole job and gives the exit status. Results go to --output or to standard output;
    // progress, warnings, the counts and errors go to standard error, and so do the lines that the
    // program's classes report for themselves (database reports), so that standard output carries
    // the results alone.
    int exec();

private:
    // The steps of a run in their order. Each gives false when the run must end; status_ then holds
    // the exit status and the reason has been written.
    bool checkQuery();
    bool collectCorpus();
    bool keepCorpusSafe();
    // The reference corpus of --reference, walked as the corpus; refused when empty or sharing a file with it.
    bool collectReference();
    bool indexReference();
    // The run options and files a concordance searches: the corpus's, or the reference's.
    RunOptions concordanceRun() const;
    QStringList concordanceFiles() const;
    bool probeOutput();
    bool keepOutputApart();
    bool prepareWorkFolder();
    void readInputs();
    bool index();
    bool process();
    // withoutDatabase: the rows go from the working store (or savedRows_, when set) to the file (see
    // savesWithoutDatabase).
    bool saveResults(bool withoutDatabase = false);
    // Whether a run's results are saved without the results database: nobody sees the database of
    // a run without a work folder (see RunSession::savesWithoutDatabase).
    bool savesWithoutDatabase() const;
    // Whether saveResults counts the frames as well (see RunSession::countAndSave).
    bool countingToo_ = false;
    // Copies a finished file of the work folder to standard output and removes it.
    bool copyToStandardOutput(const QString &file);
    // Ends the run after a failed write of the results to shown.
    bool writeFailed(bool toStandardOutput, const QString &shown, const QString &reason);
    bool saveBreakdown();
    bool saveConcordance();
    // The hits of the query in each corpus file, as tab-separated text.
    bool saveDispersion();
    // How many frames each pair of minimums keeps, as tab-separated text.
    bool saveCutOffs();
    // The plot's file can be written (tried before the work) and is not the output.
    bool probePlot();
    // A concordance in CSV or as a workbook: the lines through a file in the work folder.
    bool saveConcordanceTable();
    // A run split by frame: the counted rows of one share into its part, or the parts of every
    // share merged into the results database and saved as the whole run saves them.
    bool writePart();
    bool mergeParts();
    void reportCounts();
    // Writes the run manifest to --manifest, with the failure or the cut that ends the run and its
    // exit status; false (exit 1, the path named) when it cannot.
    bool writeManifest(const QString &failure, int status);
    QJsonObject outputOptions() const;
    // The rows of tables a workbook holds and leaves out.
    void countSheetRows(const QStringList &tables);
    // The end of a run that failed: its manifest when it had started; gives the exit status.
    int ended();
    bool openPart(QTemporaryFile &part);

    bool fail(int status, const QString &message);
    // As failOutput, for a step that writes in the work folder (see fileSystemReason).
    bool failWork(const QString &message);
    // As fail, and removes an output file that the run itself made.
    bool failOutput(int status, const QString &message);
    void note(const QString &message);

    class HeldReports;
    HeldReports *reports_ = nullptr; // the report lines of the run, while it runs
    const BatchOptions options_;
    QString query_; // the concordance's query as the corpus is indexed
    bool started_ = false;
    QString failure_;               // the first failure reported
    RunSession *session_ = nullptr; // the run's session, once its results database is open
    qint64 concordanceLines_ = -1;
    qint64 rowsWritten_ = 0;
    qint64 rowsLeftOut_ = 0;
    QString output_; // the output file; empty for standard output
    std::unique_ptr<BatchProgress> progress_;
    int status_ = Success;
    QStringList files_;
    int unreadableFolders_ = 0; // sub-folders whose files the corpus lacks
    bool removeOutputOnFailure_ = false;
    std::unique_ptr<QTemporaryDir> temporary_;
    QString work_;
    std::unique_ptr<WorkFolder> workFolder_; // held for the run when it is --work-dir
    ResultRowSource savedRows_;              // the merged rows of the parts, for a save without the database
    // The settings the run reads its inputs from: the panel's values that the options stand for and
    // the process's general values with the working files in the work folder.
    SettingsGroup controllers_;
    SettingsGroup general_;
    IndexingOptions indexing_;
    QStringList referenceFiles_;
    IndexingOptions reference_; // the corpus's token settings over the reference files and their own store
    RunOptions run_;
    Filters filters_;
    ViewOptions view_;
};
