// One run of quorvel-batch (see BatchRun.h).
#include "batch/BatchRun.h"

#include "Settings.h"
#include "SettingsKeys.h"
#include "SqliteActions.h"
#include "batch/BatchConcordance.h"
#include "batch/BatchCorpus.h"
#include "batch/BatchInterrupt.h"
#include "batch/BatchParts.h"
#include "batch/BatchProgress.h"
#include "engine/RowsAhead.h"
#include "helpers/AtomicSave.h"
#include "helpers/ReportSink.h"
#include "helpers/RunManifest.h"
#include "helpers/TableExport.h"
#include "helpers/WorkFolder.h"
#include "helpers/helper_FileIO.h"
#include "plot/DispersionPlot.h"
#include "session/RunSession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QSaveFile>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#endif

namespace {

// From this many rows on, the export reads the results through an index on the sort key: sorting
// them would take temporary files as large as the table (1.5 GB for 15 million rows), the index a
// tenth of that, at the price of reading the rows out of table order.
constexpr qint64 exportIndexRows()
{
    return qint64(1) << 22;
}

QString quoted(const QString &path)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(path) + QLatin1Char('"');
}

QString quotedText(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// The default connection to the results database, opened as the main window opens it, and
// removed at the end (after every query on it has gone).
class DefaultConnection
{
public:
    ~DefaultConnection()
    {
        query.reset();
        {
            QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
            if (db.isValid())
                db.close();
        }
        if (added_)
            QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
    }

    // Returns the failure, or the empty text; placeholder failures go to notes, to be reported.
    QString open(const QString &path, QStringList &notes)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
        added_ = true;
        db.setDatabaseName(path);
        if (!db.isValid() || !db.open())
            return QStringLiteral("cannot open the results database %1: %2").arg(quoted(path), db.lastError().text());
        SqliteActions::configure_connection(db);
        query = std::make_unique<QSqlQuery>(db);
        notes = SqliteActions::create_placeholder_table(*query);
        return QString();
    }

    std::unique_ptr<QSqlQuery> query;

private:
    bool added_ = false;
};

// Why folder cannot be written in, in the system's words ("Read-only file system" is not a matter
// of permissions); empty when it can.
QString unwritableReason(const QString &folder)
{
#ifdef Q_OS_UNIX
    if (::access(QFile::encodeName(folder).constData(), W_OK | X_OK) == 0)
        return QString();
    const int code = errno;
    return code == EACCES ? QStringLiteral("permission denied") : QString::fromLocal8Bit(std::strerror(code));
#else
    return QFileInfo(folder).isWritable() ? QString() : QStringLiteral("permission denied");
#endif
}

// The system's reason when the file system of folder takes no more writes: read-only, or (nearly)
// full, for the user who runs the program; empty otherwise.
QString fileSystemReason(const QString &folder)
{
#ifdef Q_OS_UNIX
    constexpr qint64 nearlyFull = qint64(1) << 20;
    struct statvfs fs;
    if (folder.isEmpty() || ::statvfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return QString();
    if (fs.f_flag & ST_RDONLY)
        return QString::fromLocal8Bit(std::strerror(EROFS));
    const qint64 free = qint64(::geteuid() == 0 ? fs.f_bfree : fs.f_bavail) * qint64(fs.f_frsize);
    if (free < nearlyFull)
        return QString::fromLocal8Bit(std::strerror(ENOSPC));
#else
    Q_UNUSED(folder);
#endif
    return QString();
}

// Makes sure folder exists and is a writable folder; gives the reason when not.
QString prepareFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.exists()) {
        if (!info.isDir())
            return QStringLiteral("cannot create the work folder %1: a file of that name exists").arg(quoted(folder));
        const QString reason = unwritableReason(folder);
        if (!reason.isEmpty())
            return QStringLiteral("cannot write in the work folder %1: %2").arg(quoted(folder), reason);
        return QString();
    }
    if (QDir().mkpath(folder))
        return QString();
    // Name the reason by the nearest folder that exists.
    QFileInfo parent(info.absolutePath());
    while (!parent.exists() && parent.absoluteFilePath() != parent.absolutePath())
        parent = QFileInfo(parent.absolutePath());
    const QString unwritable = parent.isDir() ? unwritableReason(parent.absoluteFilePath()) : QString();
    const QString reason = !unwritable.isEmpty() ? unwritable
                           : !parent.isDir()     ? QStringLiteral("%1 is not a folder").arg(quoted(parent.filePath()))
                                                 : QStringLiteral("the folder could not be made");
    return QStringLiteral("cannot create the work folder %1: %2").arg(quoted(folder), reason);
}

// Copies a finished export file into out; false with reason on a read or write failure.
bool appendFile(const QString &path, QIODevice &out, bool skipFirstLine, QString &reason)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        reason = QStringLiteral("cannot read %1: %2").arg(quoted(path), in.errorString());
        return false;
    }
    if (skipFirstLine)
        in.readLine();
    while (!in.atEnd()) {
        const QByteArray block = in.read(1 << 16);
        if (block.isEmpty() && in.error() != QFileDevice::NoError) {
            reason = QStringLiteral("cannot read %1: %2").arg(quoted(path), in.errorString());
            return false;
        }
        if (out.write(block) != block.size()) {
            reason = out.errorString();
            return false;
        }
    }
    return true;
}

} // namespace

// Holds the program's own report lines for the life of a run and sends them to standard error
// before the run's next message and at its end, unless a full or read-only file system explains a
// failure: their lines would only repeat it in the words of the parts that failed.
class BatchRun::HeldReports
{
public:
    HeldReports()
    {
#ifdef Q_OS_UNIX
        stream_ = ::open_memstream(&data_, &size_);
#endif
        previous_ = ReportSink::setStream(stream_ ? stream_ : stderr);
    }
    ~HeldReports()
    {
        release();
        ReportSink::setStream(previous_);
        if (stream_)
            std::fclose(stream_);
        std::free(data_);
    }
    HeldReports(const HeldReports &) = delete;
    HeldReports &operator=(const HeldReports &) = delete;

    // Writes the lines held so far to standard error, or forgets them.
    void release(bool drop = false)
    {
#ifdef Q_OS_UNIX
        if (!stream_)
            return;
        // Lines of other threads wait until these have gone and the buffer is empty again.
        ::flockfile(stream_);
        if (std::fflush(stream_) == 0) {
            if (!drop && size_ > 0) {
                std::fwrite(data_, 1, size_, stderr);
                std::fflush(stderr);
            }
            std::fseek(stream_, 0, SEEK_SET);
            std::fflush(stream_);
        }
        ::funlockfile(stream_);
#else
        Q_UNUSED(drop);
#endif
    }

private:
    std::FILE *stream_ = nullptr;
    std::FILE *previous_ = nullptr;
    char *data_ = nullptr;
    std::size_t size_ = 0;
};

namespace {

// Opens file on the process's standard output (left open when the file is closed).
bool openStandardOutput(QFile &file)
{
    std::fflush(stdout);
    return file.open(stdout, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
}

// Where the rows of a break-down or a concordance go: the output file, replaced only when complete
// (a failure keeps what it held before), or the standard output when no file is named.
class OutputTarget
{
public:
    explicit OutputTarget(const QString &path)
        : toStandardOutput_(path.isEmpty()),
          shown_(toStandardOutput_ ? QStringLiteral("the standard output") : quoted(path)), file_(path)
    {}
    bool open() { return toStandardOutput_ ? openStandardOutput(standardOutput_) : file_.open(); }
    QIODevice &device() { return toStandardOutput_ ? static_cast<QIODevice &>(standardOutput_) : file_.device(); }
    // Flushes the standard output, or puts the complete file in place.
    bool finish() { return toStandardOutput_ ? standardOutput_.flush() : file_.commit(); }
    // The reason of a failed write, or of the failed open or commit.
    QString errorString()
    {
        if (toStandardOutput_)
            return standardOutput_.errorString();
        return file_.errorString().isEmpty() ? file_.device().errorString() : file_.errorString();
    }
    bool toStandardOutput() const { return toStandardOutput_; }
    // The target as messages name it.
    const QString &shown() const { return shown_; }

private:
    bool toStandardOutput_;
    QString shown_;
    QFile standardOutput_;
    AtomicSave file_;
};

// Whether path names the file that standard output is.
bool isStandardOutput(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat given;
    struct stat out;
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &given) == 0 &&
           ::fstat(STDOUT_FILENO, &out) == 0 && given.st_dev == out.st_dev && given.st_ino == out.st_ino;
#else
    Q_UNUSED(path);
    return false;
#endif
}

// Whether standard output is a pipe or socket whose reading end is gone.
bool standardOutputClosed()
{
#ifdef Q_OS_UNIX
    pollfd out{STDOUT_FILENO, POLLOUT, 0};
    return ::poll(&out, 1, 0) == 1 && (out.revents & POLLERR) != 0;
#else
    return false;
#endif
}

} // namespace

BatchRun::BatchRun(const BatchOptions &options) : options_(options), output_(options.output)
{
    // A name of the standard output's own file (/dev/fd/1, /proc/self/fd/1, the terminal, the file
    // it was sent to) is written as standard output is: opening it again would start it anew.
    if (isStandardOutput(output_))
        output_.clear();
}

BatchRun::~BatchRun() = default;

int BatchRun::exec()
{
    HeldReports reports;
    reports_ = &reports;
    const auto forget = qScopeGuard([this] { reports_ = nullptr; });
    progress_ = std::make_unique<BatchProgress>(stderr, !options_.quiet && BatchProgress::standardErrorIsTerminal());
    Settings::loadForProcess();
    // A seam for the tests: a sheet of a few rows shows what a full one does.
    const qint64 sheetRows = qEnvironmentVariableIntValue("QUORVEL_TEST_SHEET_ROWS");
    if (sheetRows > 0)
        TableExport::setSheetRowLimit(sheetRows);
    if (!checkQuery() || !collectCorpus() || !collectReference() || !keepCorpusSafe() || !probeOutput() ||
        !probePlot() || !keepOutputApart() || !prepareWorkFolder())
        return status_;
    readInputs();
    started_ = true; // from here on a failed run is described in its manifest
    if (workFolder_) {
        for (const QString &line : workFolder_->prepare(run_.databasePath, indexing_.storePath, work_))
            progress_->message(QStringLiteral("quorvel-batch: ") + line);
    }

    // Nothing else reads the run's results database while it writes.
    SqliteActions::setSingleProcess(true);
    DefaultConnection connection;
    QStringList placeholderNotes;
    const QString dbProblem = connection.open(run_.databasePath, placeholderNotes);
    // On a full or read-only file system they would only foretell the failure that names it.
    if (fileSystemReason(work_).isEmpty()) {
        for (const QString &line : placeholderNotes)
            progress_->message(line);
    }
    if (!dbProblem.isEmpty()) {
        failWork(dbProblem);
        return ended();
    }
    RunSession session(connection.query.get());
    const auto leave = qScopeGuard([this] { session_ = nullptr; });
    session_ = &session;
    if (!options_.mergeParts && !index())
        return ended();
    if (!referenceFiles_.isEmpty() && !indexReference())
        return ended();

    session.beginRun(run_);
    QObject::connect(
        &session, &RunSession::progressSignal, &session, [&](int percent) { progress_->setPercent(percent); },
        Qt::DirectConnection);
    QObject::connect(
        &session, &RunSession::progressBusySignal, &session, [&](bool busy) { progress_->setBusy(busy); },
        Qt::DirectConnection);
    if (options_.hasConcordance ? !saveConcordance() : options_.hasDispersion ? !saveDispersion() : !process())
        return ended();
    BatchInterrupt::setOutputToRemove(QString()); // the results are complete: kept from here on
    progress_->clear();
    if (!options_.hasConcordance && !options_.hasDispersion)
        reportCounts();
    // The results stand as written, but they lack the files of unreadable folders (said after the
    // manifest has recorded it), or the rows that did not fit in the sheet.
    QString ending;
    int status = Success;
    if (unreadableFolders_ > 0) {
        ending = QStringLiteral("%1 folder(s) or file(s) could not be read; the results were written without them")
                     .arg(unreadableFolders_);
        status = Failure;
    } else if (rowsLeftOut_ > 0) {
        status = RowsLeftOut;
    }
    // A cut is no failure: the manifest records the rows, and the save has told the user already.
    if (!options_.manifest.isEmpty() && !writeManifest(status == RowsLeftOut ? QString() : ending, status))
        return status_;
    if (status == Failure)
        fail(status, ending);
    return status;
}

int BatchRun::ended()
{
    // The manifest of a run that failed after it started says why, so that the run can be told
    // apart from one that found nothing; a manifest that cannot be written is named as well.
    if (started_ && !options_.manifest.isEmpty() && status_ != Success) {
        const int status = status_;
        writeManifest(failure_, status);
        status_ = status;
    }
    return status_;
}

bool BatchRun::fail(int status, const QString &message)
{
    if (reports_)
        reports_->release();
    progress_->message(QStringLiteral("quorvel-batch: ") + message);
    status_ = status;
    if (failure_.isEmpty())
        failure_ = message;
    return false;
}

bool BatchRun::failOutput(int status, const QString &message)
{
    if (removeOutputOnFailure_)
        QFile::remove(output_);
    return fail(status, message);
}

bool BatchRun::failWork(const QString &message)
{
    // A step that writes in the work folder failed: a full or read-only file system is named as
    // such, once, in place of the engine's account of the write that failed.
    const QString reason = fileSystemReason(work_);
    if (reason.isEmpty())
        return failOutput(Failure, message);
    if (reports_)
        reports_->release(true);
    return failOutput(Failure, QStringLiteral("cannot write in the work folder %1: %2").arg(quoted(work_), reason));
}

void BatchRun::note(const QString &message)
{
    if (reports_)
        reports_->release();
    if (!options_.quiet)
        progress_->message(message);
}

bool BatchRun::checkQuery()
{
    if (!options_.hasConcordance && !options_.hasDispersion)
        return true;
    // The query is asked as the corpus is indexed (blanks, case, numbers), and one that cannot
    // match under the run's settings is refused before any work, rather than answered with an
    // empty table.
    const QString option = options_.hasDispersion ? QStringLiteral("--dispersion") : QStringLiteral("--concordance");
    SettingsGroup controllers;
    controllers.replaceAll(options_.controllerValues());
    const IndexingOptions indexing = IndexingOptions::read(controllers, Settings::General());
    RunOptions run = RunOptions::read(controllers, Settings::General());
    query_ = Concordance::normalisedQuery(options_.hasDispersion ? options_.dispersion : options_.concordance, indexing,
                                          run.joiningCharacter);
    if (query_.isEmpty())
        return fail(UsageError, option + QStringLiteral(" needs a frame text, such as \"in the * of\""));
    const QString problem =
        Concordance(run, {}).queryProblem(query_, QStringLiteral("--max-length"), QStringLiteral("--min-length"));
    return problem.isEmpty() || fail(UsageError, option + QLatin1Char(' ') + problem);
}

bool BatchRun::probePlot()
{
    // Tried before the work, as the output is, without touching a file that is there.
    if (options_.plot.isEmpty())
        return true;
    if (QFileInfo(options_.plot).isDir())
        return failOutput(Failure, QStringLiteral("cannot write %1: it is a folder").arg(quoted(options_.plot)));
    if (!output_.isEmpty() && QFileInfo(output_).absoluteFilePath() == QFileInfo(options_.plot).absoluteFilePath())
        return failOutput(UsageError,
                          QStringLiteral("--plot %1 is the output; give another --plot").arg(quoted(options_.plot)));
    QSaveFile probe(options_.plot);
    if (!probe.open(QIODevice::WriteOnly))
        return failOutput(Failure,
                          QStringLiteral("cannot write %1: %2").arg(quoted(options_.plot), probe.errorString()));
    probe.cancelWriting();
    return true;
}

bool BatchRun::keepOutputApart()
{
    // The manifest never goes where the results go: two writers on one file would leave one of
    // the two. The output file exists by now (probeOutput made it), so links and other names of
    // it are known by its device and inode.
    if (options_.manifest.isEmpty())
        return true;
    const QString results = options_.hasPartOutput ? options_.partOutput : output_;
    const bool resultsToStandardOutput =
        results.isEmpty() || results == QLatin1String("-") || isStandardOutput(results);
    if (resultsToStandardOutput && isStandardOutput(options_.manifest)) {
        return failOutput(UsageError, QStringLiteral("--manifest %1 is the standard output, which the results go to; "
                                                     "give another --manifest")
                                          .arg(quoted(options_.manifest)));
    }
    const bool same = !resultsToStandardOutput &&
                      (QFileInfo(results).absoluteFilePath() == QFileInfo(options_.manifest).absoluteFilePath() ||
                       !FileIO::sameFileAmong(options_.manifest, {results}).isEmpty());
    if (same) {
        return failOutput(UsageError, QStringLiteral("--manifest %1 is the output %2; give another --manifest")
                                          .arg(quoted(options_.manifest), quoted(results)));
    }
    return true;
}

bool BatchRun::collectCorpus()
{
    if (options_.mergeParts) {
        files_ = options_.paths; // the parts, read when the rows are merged
        return true;
    }
    const QStringList extensions = Settings::Files().list(SettingsKeys::kValidExtensions);
    const BatchCorpus corpus = BatchCorpus::collect(options_.paths, extensions);
    if (!corpus.error.isEmpty())
        return fail(Failure, corpus.error);
    // Named also with --quiet: the results will lack their files.
    for (const FileIO::FileWalk::Skipped &entry : corpus.unreadableFolders) {
        progress_->message(
            QStringLiteral("quorvel-batch: cannot read %1: %2; left out").arg(quoted(entry.path), entry.reason));
    }
    unreadableFolders_ = int(corpus.unreadableFolders.size());
    for (const FileIO::FileWalk::Skipped &entry : corpus.passedOver)
        note(QStringLiteral("quorvel-batch: skipped %1: %2").arg(quoted(entry.path), entry.reason));
    for (const QString &path : corpus.skipped) {
        note(QStringLiteral("quorvel-batch: skipped %1: the corpus list takes only %2 files")
                 .arg(quoted(path), extensions.join(QStringLiteral(", "))));
    }
    if (corpus.files.isEmpty()) {
        return fail(UsageError, QStringLiteral("No Corpus Files: no corpus file was given and no .txt or .TXT file "
                                               "was found in the given folders"));
    }
    files_ = corpus.files;
    return true;
}

bool BatchRun::collectReference()
{
    // A merge takes the reference's figures from the parts.
    if (options_.references.isEmpty() || options_.mergeParts)
        return true;
    const QStringList extensions = Settings::Files().list(SettingsKeys::kValidExtensions);
    const BatchCorpus reference = BatchCorpus::collect(options_.references, extensions);
    if (!reference.error.isEmpty())
        return fail(Failure, reference.error);
    for (const FileIO::FileWalk::Skipped &entry : reference.unreadableFolders) {
        progress_->message(
            QStringLiteral("quorvel-batch: cannot read %1: %2; left out").arg(quoted(entry.path), entry.reason));
    }
    unreadableFolders_ += int(reference.unreadableFolders.size());
    for (const QString &path : reference.skipped) {
        note(QStringLiteral("quorvel-batch: skipped %1: the reference takes only %2 files")
                 .arg(quoted(path), extensions.join(QStringLiteral(", "))));
    }
    if (reference.files.isEmpty()) {
        return fail(UsageError, QStringLiteral("--reference: no reference file was given and no .txt or .TXT file was "
                                               "found in the given folders"));
    }
    // A file in both corpora would be compared with itself.
    for (const QString &file : reference.files) {
        const QString refusal = RunSession::corpusFileRefusal(file, files_);
        if (!refusal.isEmpty())
            return fail(UsageError,
                        QStringLiteral("--reference %1; a reference file cannot be a corpus file").arg(refusal));
    }
    referenceFiles_ = reference.files;
    return true;
}

bool BatchRun::indexReference()
{
    RunSession &session = *session_;
    progress_->setStep(QStringLiteral("Indexing the reference"));
    if (session.indexReference(reference_))
        return true;
    // As for the corpus: files that are not UTF-8 are named and left out; another problem ends the run.
    const TaskError *ending = nullptr;
    for (const TaskError &problem : session.indexingProblems()) {
        if (problem.kind == TaskError::Kind::BadEncoding)
            progress_->message(problem.message);
        else if (!ending)
            ending = &problem;
    }
    if (session.indexingProblems().isEmpty() && session.lastError().isError())
        return failWork(session.errorString().simplified());
    if (!ending)
        return true;
    return failWork(QString(ending->message).replace(QLatin1Char('\n'), QLatin1Char(' ')));
}

RunOptions BatchRun::concordanceRun() const
{
    RunOptions run = run_;
    if (options_.concordanceReference)
        run.storePath = reference_.storePath;
    return run;
}

QStringList BatchRun::concordanceFiles() const
{
    return options_.concordanceReference ? referenceFiles_ : files_;
}

bool BatchRun::keepCorpusSafe()
{
    if (options_.mergeParts)
        return true; // the runs of the shares checked the corpus
    // An output or a work folder that is a corpus file would overwrite it: refused before any work.
    const auto refuse = [this](const QString &option, const QString &given) {
        const QString refusal = RunSession::corpusFileRefusal(given, files_);
        return refusal.isEmpty() || fail(UsageError, QStringLiteral("%1 %2; give another %1").arg(option, refusal));
    };
    return refuse(QStringLiteral("--output"), output_) && refuse(QStringLiteral("--work-dir"), options_.workDir) &&
           refuse(QStringLiteral("--manifest"), options_.manifest) && refuse(QStringLiteral("--plot"), options_.plot);
}

bool BatchRun::probeOutput()
{
    // The output file is tried before the work, so that a wrong path costs nothing; a file made by
    // this try is removed again when the run fails.
    if (output_.isEmpty() || options_.hasPartOutput)
        return true;
    const QFileInfo info(output_);
    if (info.isDir())
        return fail(Failure, QStringLiteral("cannot write %1: it is a folder").arg(quoted(output_)));
    QFile probe(output_);
    removeOutputOnFailure_ = !probe.exists();
    // A device or a pipe is not opened twice; writing to it tells.
    const bool plainFile = removeOutputOnFailure_ || info.isFile();
    if (plainFile && !probe.open(QIODevice::WriteOnly | QIODevice::Append))
        return fail(Failure, QStringLiteral("cannot write %1: %2").arg(quoted(output_), probe.errorString()));
    probe.close();
    if (removeOutputOnFailure_)
        BatchInterrupt::setOutputToRemove(QFileInfo(output_).absoluteFilePath());
    return true;
}

bool BatchRun::prepareWorkFolder()
{
    // The working files: in --work-dir, kept; else in a temporary folder removed at the end.
    if (options_.workDir.isEmpty()) {
        temporary_ = BatchInterrupt::makeTemporaryFolder(QDir::tempPath() + QStringLiteral("/quorvel-batch-XXXXXX"));
        if (!temporary_->isValid()) {
            return failOutput(Failure, QStringLiteral("cannot create a temporary folder in %1: %2")
                                           .arg(quoted(QDir::tempPath()), temporary_->errorString()));
        }
        work_ = temporary_->path();
        return true;
    }
    work_ = QDir::cleanPath(QFileInfo(options_.workDir).absoluteFilePath());
    const QString problem = prepareFolder(work_);
    if (!problem.isEmpty())
        return failOutput(Failure, problem);
    // A folder that another run uses is left alone; in one of its own the run starts clean.
    workFolder_ = std::make_unique<WorkFolder>(work_);
    if (workFolder_->hold() == WorkFolder::Hold::InUse) {
        return failOutput(Failure,
                          QStringLiteral("the work folder %1 is in use by another run of Quorvel or quorvel-batch")
                              .arg(quoted(work_)));
    }
    return true;
}

void BatchRun::readInputs()
{
    // The run's own copy of the settings, read by the same readers as the window's.
    QHash<QString, QVariant> general;
    const SettingsGroup &process = Settings::General();
    for (const QString &key : process.keys())
        general.insert(key, process.value(key));
    general.insert(QLatin1String(SettingsKeys::kH5Db), QString(work_ + QStringLiteral("/h5_db.h5")));
    general.insert(QLatin1String(SettingsKeys::kSqliteDb), QString(work_ + QStringLiteral("/sqlite_db.db")));
    general.insert(QLatin1String(SettingsKeys::kIndexTempPath), QString(work_ + QLatin1Char('/')));
    general.insert(QLatin1String(SettingsKeys::kCorpusFiles), options_.mergeParts ? QStringList() : files_);
    general_.replaceAll(general);
    controllers_.replaceAll(options_.controllerValues());
    indexing_ = IndexingOptions::read(controllers_, general_);
    run_ = RunOptions::read(controllers_, general_);
    run_.share.index = options_.shareIndex;
    run_.share.count = options_.shareCount;
    filters_ = Filters::read(controllers_);
    filters_.minLl = options_.minLl;
    reference_ = indexing_;
    reference_.files = referenceFiles_;
    reference_.storePath = work_ + QStringLiteral("/h5_ref.h5");
    view_ = ViewOptions::read(controllers_);
    view_.format = options_.format;
    // The workbook's sheet is named as the window's tab: the main results, or the frame broken down.
    view_.sheetName =
        TableExport::sheetName(options_.hasBreakdown ? options_.breakdown : QStringLiteral("Main Results"));
}

bool BatchRun::index()
{
    RunSession &session = *session_;
    const QMetaObject::Connection percent = QObject::connect(
        &session, &RunSession::indexingProgressSignal, &session, [&](int value) { progress_->setPercent(value); },
        Qt::DirectConnection);
    const QMetaObject::Connection warning = QObject::connect(
        &session, &RunSession::tokenPatternWarning, &session,
        [&](const QString &message) { progress_->message(message); }, Qt::DirectConnection);
    const auto unhook = qScopeGuard([&] {
        QObject::disconnect(percent);
        QObject::disconnect(warning);
    });
    if (!session.clearCorpus(indexing_.storePath))
        return failWork(session.errorString());
    progress_->setStep(QStringLiteral("Indexing"));
    if (session.index(indexing_))
        return true;
    // Files that are not UTF-8 are named (also with --quiet: they are left out of the results) and
    // the run goes on; the first other problem ends it. A rejected pattern is a usage error.
    const TaskError *ending = nullptr;
    for (const TaskError &problem : session.indexingProblems()) {
        if (problem.kind == TaskError::Kind::BadEncoding)
            progress_->message(problem.message);
        else if (!ending)
            ending = &problem;
    }
    if (!ending)
        return true;
    const int status = ending->kind == TaskError::Kind::PatternInvalid ? UsageError : Failure;
    const QString message = QString(ending->message).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return status == Failure ? failWork(message) : failOutput(status, message);
}

bool BatchRun::process()
{
    RunSession &session = *session_;
    // A step that fails ends the run with the engine's message on one line.
    const auto failed = [&]() { return failWork(session.errorString().simplified()); };
    if (options_.mergeParts)
        return mergeParts();
    progress_->setStep(QStringLiteral("Generating"));
    // A plain run that keeps nothing counts its frames and saves them in one step.
    if (!options_.hasBreakdown && referenceFiles_.isEmpty() && !options_.hasPartOutput && !options_.cutoffs &&
        savesWithoutDatabase()) {
        countingToo_ = true;
        return saveResults(true);
    }
    // Only a break-down reads grams again: without one, the occurrences go from the sort straight
    // to the statistics.
    if (options_.hasBreakdown) {
        if (!session.generateFrames())
            return failed();
    } else if (!session.countFrames([this] { progress_->setStep(QStringLiteral("Counting")); })) {
        return failed();
    }
    if (!referenceFiles_.isEmpty()) {
        progress_->setStep(QStringLiteral("Counting the reference"));
        if (!session.countReference(reference_)) {
            if (session.lastError().kind == TaskError::Kind::BadReference)
                return failOutput(UsageError, QStringLiteral("--reference: ") + session.errorString());
            return failed();
        }
    }
    if (options_.hasPartOutput)
        return writePart();
    if (options_.cutoffs)
        return saveCutOffs();
    if (options_.hasBreakdown) {
        progress_->setStep(QStringLiteral("Counting"));
        if (!session.gatherStatistics())
            return failed();
    } else if (savesWithoutDatabase()) {
        return saveResults(true);
    }
    progress_->setStep(QStringLiteral("Copying"));
    if (!session.applyFilters(filters_))
        return failed();
    // The database kept in the work folder has the rows; tab-separated text is written from the
    // working store all the same, the same bytes sooner than the database's sort.
    if (!options_.hasBreakdown)
        return saveResults(options_.format == ExportFormat::Tsv);
    progress_->setStep(QStringLiteral("Breaking down"));
    if (!session.breakDown(options_.breakdown, filters_))
        return failed();
    // A spreadsheet takes the slot tables under one header in one go.
    return options_.format == ExportFormat::Tsv ? saveBreakdown() : saveResults();
}

bool BatchRun::openPart(QTemporaryFile &part)
{
    // An export on its way to standard output or between slot tables goes to a file of a new name
    // in the work folder, never to one that may be the user's, and is removed after its copy.
    part.setFileTemplate(work_ + QStringLiteral("/quorvel-export-XXXXXX.txt"));
    if (!part.open()) {
        return failOutput(
            Failure,
            QStringLiteral("cannot create a file in the work folder %1: %2").arg(quoted(work_), part.errorString()));
    }
    part.close();
    return true;
}

bool BatchRun::writeFailed(bool toStandardOutput, const QString &shown, const QString &reason)
{
    // A reader that stopped early (quorvel-batch ... | head) ends the run as the signal would have,
    // but after the clean-up: the temporary folder goes with the run.
    if (toStandardOutput && standardOutputClosed())
        return fail(OutputClosed, QStringLiteral("the standard output was closed before all results were written"));
    return failOutput(Failure, QStringLiteral("cannot write %1: %2").arg(shown, reason));
}

bool BatchRun::savesWithoutDatabase() const
{
    return RunSession::savesWithoutDatabase(view_, workFolder_ != nullptr);
}

bool BatchRun::saveResults(bool withoutDatabase)
{
    RunSession &session = *session_;
    if (!countingToo_)
        progress_->setStep(QStringLiteral("Saving"));
    const bool toStandardOutput = output_.isEmpty();
    QTemporaryFile part;
    if (toStandardOutput && !openPart(part))
        return false;
    const QString target = toStandardOutput ? part.fileName() : output_;
    QStringList slotTables;
    for (int slot = 0; options_.hasBreakdown && slot < options_.openSlots; ++slot)
        slotTables << QStringLiteral("results%1").arg(slot);
    if (slotTables.isEmpty() && !withoutDatabase)
        SqliteActions::index_for_export(QSqlDatabase::database(), QStringLiteral("results"), view_.sortKey,
                                        exportIndexRows());
    const bool saved = countingToo_
                           ? session.countAndSave(target, filters_, view_,
                                                  [this] { progress_->setStep(QStringLiteral("Counting and saving")); })
                       : withoutDatabase      ? session.saveWithoutDatabase(target, filters_, view_, savedRows_)
                       : slotTables.isEmpty() ? session.save(target, QStringLiteral("results"), view_)
                                              : session.saveTables(target, slotTables, view_);
    if (!saved) {
        // On its way to standard output the file is in the work folder.
        const QString message = session.errorString().simplified();
        return toStandardOutput ? failWork(message) : failOutput(Failure, message);
    }
    if (!session.saveNote().isEmpty())
        progress_->message(QStringLiteral("quorvel-batch: ") + session.saveNote());
    if (options_.format == ExportFormat::Xlsx)
        countSheetRows(slotTables.isEmpty() ? QStringList{QStringLiteral("results")} : slotTables);
    if (!toStandardOutput)
        return true;
    // The results start on a line of their own, not after the progress bar on a shared terminal.
    progress_->clear();
    return copyToStandardOutput(target);
}

bool BatchRun::copyToStandardOutput(const QString &file)
{
    QFile out;
    QString reason;
    const bool copied = openStandardOutput(out) && appendFile(file, out, false, reason) && out.flush();
    QFile::remove(file);
    if (!copied)
        return writeFailed(true, QStringLiteral("the standard output"), reason.isEmpty() ? out.errorString() : reason);
    return true;
}

bool BatchRun::saveBreakdown()
{
    // One export per slot table, as the slot tabs save them; the rows follow one header.
    progress_->setStep(QStringLiteral("Saving"));
    OutputTarget target(output_);
    if (!target.open())
        return failOutput(Failure, QStringLiteral("cannot write %1: %2").arg(target.shown(), target.errorString()));
    for (int slot = 0; slot < options_.openSlots; ++slot) {
        QTemporaryFile partFile;
        if (!openPart(partFile))
            return false;
        const QString part = partFile.fileName();
        const bool saved = session_->save(part, QStringLiteral("results%1").arg(slot), view_);
        QString reason;
        if (target.toStandardOutput())
            progress_->clear();
        const bool copied = saved && appendFile(part, target.device(), slot > 0, reason);
        QFile::remove(part);
        if (!saved)
            return failWork(session_->errorString().simplified());
        if (!copied)
            return writeFailed(target.toStandardOutput(), target.shown(), reason);
    }
    if (!target.finish())
        return writeFailed(target.toStandardOutput(), target.shown(), target.errorString());
    return true;
}

bool BatchRun::saveConcordance()
{
    // The lines are written as they are found, after the same header whether any is found or not.
    progress_->setStep(QStringLiteral("Finding"));
    if (options_.format != ExportFormat::Tsv)
        return saveConcordanceTable();
    OutputTarget target(output_);
    if (!target.open())
        return failOutput(Failure, QStringLiteral("cannot write %1: %2").arg(target.shown(), target.errorString()));
    if (target.toStandardOutput())
        progress_->clear();
    BatchConcordance concordance(*session_, concordanceRun(), concordanceFiles());
    const bool written = concordance.write(query_, options_.contextWidth, target.device());
    concordanceLines_ = concordance.lines();
    if (!written) {
        if (concordance.writeFailed())
            return writeFailed(target.toStandardOutput(), target.shown(), target.errorString());
        return failOutput(Failure, concordance.errorString().simplified());
    }
    if (!target.finish())
        return writeFailed(target.toStandardOutput(), target.shown(), target.errorString());
    const QString note = concordance.rebuiltNote();
    if (!note.isEmpty())
        progress_->message(QStringLiteral("quorvel-batch: ") + note);
    return true;
}

bool BatchRun::saveDispersion()
{
    // The hits are counted before anything is written: the table is short (a row per file).
    progress_->setStep(QStringLiteral("Finding"));
    std::vector<DispersionRow> rows;
    if (!session_->dispersion(run_, files_, query_, rows))
        return failOutput(Failure, session_->errorString().simplified());
    // The plot first: when it cannot be written, neither is the table.
    if (!options_.plot.isEmpty()) {
        QString error;
        const DispersionPlot plot(query_, files_, rows);
        if (!plot.save(options_.plot, error))
            return failOutput(Failure, QStringLiteral("cannot write %1: %2").arg(quoted(options_.plot), error));
    }
    QByteArray table = Dispersion::tsvHeader();
    for (std::size_t i = 0; i < rows.size(); ++i)
        table += Dispersion::tsvRow(files_.value(int(i)), rows[i]);
    OutputTarget target(output_);
    if (!target.open())
        return failOutput(Failure, QStringLiteral("cannot write %1: %2").arg(target.shown(), target.errorString()));
    if (target.toStandardOutput())
        progress_->clear();
    if (target.device().write(table) != table.size() || !target.finish())
        return writeFailed(target.toStandardOutput(), target.shown(), target.errorString());
    const QString note = session_->concordanceNote();
    if (!note.isEmpty())
        progress_->message(QStringLiteral("quorvel-batch: ") + note);
    if (std::all_of(rows.begin(), rows.end(), [](const DispersionRow &row) { return row.hits == 0; }))
        this->note(QStringLiteral("\"%1\" occurs in no corpus file").arg(query_));
    return true;
}

bool BatchRun::saveCutOffs()
{
    std::vector<CutOffRow> rows;
    if (!session_->cutOffs(filters_, rows))
        return failWork(session_->errorString().simplified());
    QByteArray table = CutOffs::tsvHeader();
    for (const CutOffRow &row : rows)
        table += CutOffs::tsvRow(row);
    OutputTarget target(output_);
    if (!target.open())
        return failOutput(Failure, QStringLiteral("cannot write %1: %2").arg(target.shown(), target.errorString()));
    if (target.toStandardOutput())
        progress_->clear();
    if (target.device().write(table) != table.size() || !target.finish())
        return writeFailed(target.toStandardOutput(), target.shown(), target.errorString());
    return true;
}

namespace {

// The lines of a concordance's tab-separated file as the rows of a table: each field as text, the
// line number as a number.
class ConcordanceRows : public TableExport::Rows
{
public:
    explicit ConcordanceRows(const QString &path) : file_(path)
    {
        if (!file_.open(QIODevice::ReadOnly))
            error_ = QStringLiteral("cannot read %1: %2").arg(quoted(path), file_.errorString());
        else
            file_.readLine(); // the header
    }
    bool next(QVector<QVariant> &values) override
    {
        if (!error_.isEmpty() || file_.atEnd())
            return false;
        QByteArray line = file_.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
        values.resize(fields.size());
        for (int i = 0; i < fields.size(); ++i)
            values[i] = i == 1 ? QVariant(fields.at(i).toLongLong()) : QVariant(fields.at(i));
        return true;
    }
    QString error() const override { return error_; }

private:
    QFile file_;
    QString error_;
};

} // namespace

bool BatchRun::saveConcordanceTable()
{
    // The lines are found into a file in the work folder first; the writer of the format reads
    // them from there, so that no line is held in memory.
    QTemporaryFile linesFile;
    if (!openPart(linesFile))
        return false;
    const QString lines = linesFile.fileName();
    {
        QFile out(lines);
        BatchConcordance concordance(*session_, concordanceRun(), concordanceFiles());
        const bool opened = out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        const bool written = opened && concordance.write(query_, options_.contextWidth, out);
        concordanceLines_ = concordance.lines();
        if (!written && (!opened || concordance.writeFailed())) {
            return failOutput(
                Failure,
                QStringLiteral("cannot write in the work folder %1: %2").arg(quoted(work_), out.errorString()));
        }
        if (!written)
            return failOutput(Failure, concordance.errorString().simplified());
        const QString note = concordance.rebuiltNote();
        if (!note.isEmpty())
            progress_->message(QStringLiteral("quorvel-batch: ") + note);
    }
    progress_->setStep(QStringLiteral("Saving"));
    QTemporaryFile partFile;
    const bool toStandardOutput = output_.isEmpty();
    if (toStandardOutput && !openPart(partFile))
        return false;
    const QString target = toStandardOutput ? partFile.fileName() : output_;
    ConcordanceRows rows(lines);
    const TableExport::Outcome outcome =
        TableExport::write(options_.format, target, TableExport::sheetName(query_), Concordance::columns(), rows);
    QFile::remove(lines);
    if (!outcome.ok) {
        if (toStandardOutput)
            QFile::remove(partFile.fileName());
        return failOutput(Failure, QStringLiteral("cannot write %1: %2").arg(quoted(target), outcome.error));
    }
    if (outcome.rowsLeftOut > 0) {
        progress_->message(QStringLiteral("quorvel-batch: ") + TableExport::leftOutNote(outcome));
        rowsWritten_ = outcome.rowsWritten;
        rowsLeftOut_ = outcome.rowsLeftOut;
    }
    if (!toStandardOutput)
        return true;
    progress_->clear();
    return copyToStandardOutput(target);
}

bool BatchRun::writePart()
{
    RunSession &session = *session_;
    // The statistics of the share's frames, or the break-down when the share holds the frame.
    // Without a break-down the share's statistics are already counted.
    if (options_.hasBreakdown) {
        progress_->setStep(QStringLiteral("Breaking down"));
        if (!session.breakDownFrame(options_.breakdown))
            return failWork(session.errorString().simplified());
    }
    BatchParts::Header header;
    header.shareIndex = options_.shareIndex;
    header.shareCount = options_.shareCount;
    header.slotCount = options_.openSlots;
    header.breakdown = options_.hasBreakdown;
    const RunSession::Counts counts = session.counts();
    header.counts = {counts.types, counts.tokens, counts.slotTypes, counts.slotTokens};
    // The rows carry their figures in the reference, whose frames of this share were counted.
    header.reference = session.hasReference();
    header.sizes = session.referenceSizes();
    progress_->setStep(QStringLiteral("Saving"));
    progress_->clear();
    QString problem;
    const bool handed = options_.hasBreakdown ? session.handSlotRows([&](const SlotResultRowSource &rows) {
        problem = BatchParts::write(options_.partOutput, header, ResultRowSource(), rows, filters_);
    })
                                              : session.handRows([&](const ResultRowSource &rows) {
                                                    problem = BatchParts::write(options_.partOutput, header, rows,
                                                                                SlotResultRowSource(), filters_);
                                                });
    if (!handed)
        return failWork(session.errorString().simplified());
    return problem.isEmpty() || fail(Failure, problem);
}

bool BatchRun::mergeParts()
{
    RunSession &session = *session_;
    progress_->setStep(QStringLiteral("Merging"));
    // The parts of a run against a reference carry its figures: the merge reads no reference itself.
    const bool reference = !options_.references.isEmpty();
    session.setRowsCarryReference(reference);
    auto parts = std::make_unique<BatchParts>();
    if (!parts->open(files_, options_.openSlots, options_.hasBreakdown, reference))
        return failOutput(Failure, parts->error());
    const auto takeCounts = [&]() { session.setCounts(parts->counts()); };
    if (!options_.hasBreakdown && savesWithoutDatabase()) {
        // As a run's own results (see process()); a damaged part ends the save before anything is
        // written. The parts are read and merged on a thread of their own while the lines are
        // formatted and sorted; the reading ends (ahead goes) before the parts do.
        const auto ahead = std::make_unique<RowsAhead>(parts->resultRows());
        const auto cleared = qScopeGuard([this] { savedRows_ = nullptr; });
        savedRows_ = [&read = *parts, &merged = *ahead](ResultRow &row) {
            if (merged.next(row))
                return true;
            if (!read.error().isEmpty())
                throw std::runtime_error(read.error().toStdString());
            return false;
        };
        const bool saved = saveResults(true);
        if (saved)
            takeCounts();
        return saved;
    }
    const bool copied = options_.hasBreakdown
                            ? session.copySlotRows(parts->slotResultRows(), options_.openSlots, filters_)
                            : session.copyRows(parts->resultRows(), options_.openSlots, filters_);
    if (!parts->error().isEmpty())
        return failOutput(Failure, parts->error());
    if (!copied)
        return failOutput(Failure, session.errorString().simplified());
    takeCounts();
    // A spreadsheet takes the slot tables under one header in one go, as in process().
    return options_.hasBreakdown && options_.format == ExportFormat::Tsv ? saveBreakdown() : saveResults();
}

void BatchRun::reportCounts()
{
    const RunSession::Counts counts = session_->counts();
    if (options_.hasPartOutput)
        return; // the merge of the parts reports the counts of the whole run
    if (!options_.hasBreakdown) {
        note(QStringLiteral("Gram Types: %1, Gram Tokens: %2").arg(counts.types).arg(counts.tokens));
        return;
    }
    qint64 found = 0;
    for (std::size_t slot = 0; slot < counts.slotTypes.size(); ++slot) {
        const qint64 tokens = slot < counts.slotTokens.size() ? counts.slotTokens[slot] : 0;
        found += tokens;
        note(QStringLiteral("slot %1: Item Types: %2, Item Tokens: %3")
                 .arg(slot + 1)
                 .arg(counts.slotTypes[slot])
                 .arg(tokens));
    }
    if (found == 0)
        note(QStringLiteral("quorvel-batch: the frame %1 does not occur in this run")
                 .arg(quotedText(options_.breakdown)));
}

void BatchRun::countSheetRows(const QStringList &tables)
{
    // What the workbook holds of the saved tables, for the manifest and the exit status.
    qint64 rows = 0;
    {
        QSqlQuery count(QSqlDatabase::database());
        for (const QString &table : tables) {
            if (count.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) && count.next())
                rows += count.value(0).toLongLong();
        }
    }
    bool limited = false;
    const qint64 limit = view_.resultSize.toLongLong(&limited);
    if (limited && tables.size() == 1)
        rows = std::min(rows, limit);
    rowsWritten_ = std::min(rows, TableExport::sheetRowLimit());
    rowsLeftOut_ = rows - rowsWritten_;
}

QJsonObject BatchRun::outputOptions() const
{
    // Every option that changes what is written, beyond the run parameters and filters.
    const char *formats[] = {"tsv", "csv", "xlsx"};
    QJsonObject o{{QStringLiteral("format"), QLatin1String(formats[int(options_.format)])}};
    o.insert(QStringLiteral("breakdown"),
             options_.hasBreakdown ? QJsonValue(options_.breakdown) : QJsonValue(QJsonValue::Null));
    o.insert(QStringLiteral("concordance"),
             options_.hasConcordance ? QJsonValue(query_) : QJsonValue(QJsonValue::Null));
    if (options_.hasConcordance)
        o.insert(QStringLiteral("context"), options_.contextWidth);
    if (options_.cutoffs) // only then, so that the manifests of other runs stay as they were
        o.insert(QStringLiteral("cutoffs"), true);
    if (options_.hasDispersion) // only then, so that the manifests of other runs stay as they were
        o.insert(QStringLiteral("dispersion"), query_);
    if (!options_.plot.isEmpty())
        o.insert(QStringLiteral("plot"), options_.plot);
    if (options_.concordanceReference)
        o.insert(QStringLiteral("concordance_reference"), true);
    o.insert(QStringLiteral("share"), QStringLiteral("%1/%2").arg(options_.shareIndex + 1).arg(options_.shareCount));
    o.insert(QStringLiteral("part_output"), options_.hasPartOutput);
    o.insert(QStringLiteral("merge_parts"), options_.mergeParts);
    return o;
}

bool BatchRun::writeManifest(const QString &failure, int status)
{
    RunManifest::Run run;
    run.program = QStringLiteral("quorvel-batch");
    run.indexing = indexing_;
    // Its files are described once it was indexed and joined.
    if ((session_ && session_->hasReference()) || options_.concordanceReference)
        run.reference = reference_;
    run.options = run_;
    run.filters = filters_;
    run.view = view_;
    if (session_ && session_->hasRun() && !options_.hasConcordance && !options_.hasDispersion) {
        const RunSession::Counts counts = session_->counts();
        run.frameTypes = counts.types;
        run.frameTokens = counts.tokens;
    }
    run.outputOptions = outputOptions();
    run.concordanceLines = concordanceLines_;
    run.rowsWritten = rowsWritten_;
    run.rowsLeftOut = rowsLeftOut_;
    run.failure = failure;
    run.exitStatus = status;
    QString error;
    return RunManifest::save(options_.manifest, run, error) || fail(Failure, error);
}
