// One run of quorvel-batch (see BatchRun.h).
#include "BatchRun.h"

#include "BatchCorpus.h"
#include "BatchInterrupt.h"
#include "BatchProgress.h"
#include "CorpusCreator.h"
#include "NGramProcessor.h"
#include "Settings.h"
#include "SqliteActions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <exception>
#include <memory>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN
int duplicateFd(int fd)
{
    return _dup(fd);
}
int redirectFd(int from, int to)
{
    return _dup2(from, to);
}
int closeFd(int fd)
{
    return _close(fd);
}
int fdOf(std::FILE *stream)
{
    return _fileno(stream);
}
#else
int duplicateFd(int fd)
{
    return ::dup(fd);
}
int redirectFd(int from, int to)
{
    return ::dup2(from, to);
}
int closeFd(int fd)
{
    return ::close(fd);
}
int fdOf(std::FILE *stream)
{
    return ::fileno(stream);
}
#endif

// The indexer's message for files that are not valid UTF-8: a warning, the run goes on.
const QString kEncodingMessage = QStringLiteral(
    "The following files could not be processed. Please check to make sure the encoding is set to UTF8:");
// The indexer's message for a token pattern that failed while it was matched.
const QString kPatternMessage = QStringLiteral("The token definition ");

QString quoted(const QString &path)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(path) + QLatin1Char('"');
}

QString quotedText(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Standard output for the results alone. The classes print their own report lines on standard
// output; for the run, file descriptor 1 points to standard error, and the results are written
// to a duplicate of the original standard output. Undone at the end.
class ResultsChannel
{
public:
    ResultsChannel()
    {
        std::fflush(stdout);
        resultsFd_ = duplicateFd(fdOf(stdout));
        if (resultsFd_ >= 0)
            redirectFd(fdOf(stderr), fdOf(stdout));
    }
    ~ResultsChannel()
    {
        std::fflush(stdout);
        if (resultsFd_ >= 0) {
            redirectFd(resultsFd_, fdOf(stdout));
            closeFd(resultsFd_);
        }
    }
    ResultsChannel(const ResultsChannel &) = delete;
    ResultsChannel &operator=(const ResultsChannel &) = delete;

    // Opens file on the original standard output (left open when the file is closed).
    bool open(QFile &file) const
    {
        const int fd = resultsFd_ >= 0 ? resultsFd_ : fdOf(stdout);
        return file.open(fd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle);
    }

private:
    int resultsFd_ = -1;
};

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

    // Returns the failure, or the empty text; placeholder failures are only reported.
    QString open(const QString &path, BatchProgress &progress)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"));
        added_ = true;
        db.setDatabaseName(path);
        if (!db.isValid() || !db.open())
            return QStringLiteral("cannot open the results database %1: %2").arg(quoted(path), db.lastError().text());
        SqliteActions::configure_connection(db);
        query = std::make_unique<QSqlQuery>(db);
        for (const QString &failure : SqliteActions::create_placeholder_table(*query))
            progress.message(failure);
        return QString();
    }

    std::unique_ptr<QSqlQuery> query;

private:
    bool added_ = false;
};

// Makes sure folder exists and is a writable folder; gives the reason when not.
QString prepareFolder(const QString &folder)
{
    const QFileInfo info(folder);
    if (info.exists()) {
        if (!info.isDir())
            return QStringLiteral("cannot create the work folder %1: a file of that name exists").arg(quoted(folder));
        if (!info.isWritable())
            return QStringLiteral("cannot write in the work folder %1: permission denied").arg(quoted(folder));
        return QString();
    }
    if (QDir().mkpath(folder))
        return QString();
    // Name the reason by the nearest folder that exists.
    QFileInfo parent(info.absolutePath());
    while (!parent.exists() && parent.absoluteFilePath() != parent.absolutePath())
        parent = QFileInfo(parent.absolutePath());
    const QString reason = parent.isDir() && !parent.isWritable() ? QStringLiteral("permission denied")
                           : !parent.isDir() ? QStringLiteral("%1 is not a folder").arg(quoted(parent.filePath()))
                                             : QStringLiteral("the folder could not be made");
    return QStringLiteral("cannot create the work folder %1: %2").arg(quoted(folder), reason);
}

// Copies a finished export file into out; false with reason on a read or write failure.
bool appendFile(const QString &path, QFile &out, bool skipFirstLine, QString &reason)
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

BatchRun::BatchRun(const BatchOptions &options) : options_(options) {}

int BatchRun::exec()
{
    ResultsChannel channel;
    BatchProgress progress(stderr, !options_.quiet && BatchProgress::standardErrorIsTerminal());
    const auto fail = [&](int status, const QString &message) {
        progress.message(QStringLiteral("quorvel-batch: ") + message);
        return status;
    };
    const auto note = [&](const QString &message) {
        if (!options_.quiet)
            progress.message(message);
    };

    Settings::loadForProcess();
    const BatchCorpus corpus = BatchCorpus::collect(options_.paths, Settings::Files().list("validExtensions"));
    if (!corpus.error.isEmpty())
        return fail(Failure, corpus.error);
    for (const QString &path : corpus.skipped) {
        note(QStringLiteral("quorvel-batch: skipped %1: the corpus list takes only %2 files")
                 .arg(quoted(path), Settings::Files().list("validExtensions").join(QStringLiteral(", "))));
    }
    if (corpus.files.isEmpty()) {
        return fail(UsageError, QStringLiteral("No Corpus Files: no corpus file was given and no .txt or .TXT file "
                                               "was found in the given folders"));
    }

    // The output file is tried before the work, so that a wrong path costs nothing; a file made by
    // this try is removed again when the run fails.
    const bool toStandardOutput = options_.output.isEmpty();
    bool removeOutputOnFailure = false;
    if (!toStandardOutput) {
        const QFileInfo info(options_.output);
        if (info.isDir())
            return fail(Failure, QStringLiteral("cannot write %1: it is a folder").arg(quoted(options_.output)));
        QFile probe(options_.output);
        removeOutputOnFailure = !probe.exists();
        // A device or a pipe is not opened twice; writing to it tells.
        const bool plainFile = removeOutputOnFailure || info.isFile();
        if (plainFile && !probe.open(QIODevice::WriteOnly | QIODevice::Append))
            return fail(Failure,
                        QStringLiteral("cannot write %1: %2").arg(quoted(options_.output), probe.errorString()));
        probe.close();
    }
    const auto failOutput = [&](int status, const QString &message) {
        if (removeOutputOnFailure)
            QFile::remove(options_.output);
        return fail(status, message);
    };

    // The working files: in --work-dir, kept; else in a temporary folder removed at the end.
    std::unique_ptr<QTemporaryDir> temporary;
    QString work;
    if (options_.workDir.isEmpty()) {
        temporary = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/quorvel-batch-XXXXXX"));
        if (!temporary->isValid()) {
            return failOutput(Failure, QStringLiteral("cannot create a temporary folder in %1: %2")
                                           .arg(quoted(QDir::tempPath()), temporary->errorString()));
        }
        work = temporary->path();
        BatchInterrupt::setTemporaryFolder(work);
    } else {
        work = QDir::cleanPath(QFileInfo(options_.workDir).absoluteFilePath());
        const QString problem = prepareFolder(work);
        if (!problem.isEmpty())
            return failOutput(Failure, problem);
    }

    SettingsGroup &general = Settings::General();
    general.setValue("h5_db", QString(work + QStringLiteral("/h5_db.h5")));
    general.setValue("sqlite_db", QString(work + QStringLiteral("/sqlite_db.db")));
    general.setValue("index_temp_path", QString(work + QLatin1Char('/')));
    general.setValue("corpusFiles", corpus.files);
    options_.applyToSettings();

    DefaultConnection connection;
    const QString dbProblem = connection.open(general.text("sqlite_db"), progress);
    if (!dbProblem.isEmpty())
        return failOutput(Failure, dbProblem);

    // Indexing. The encoding warning is the text of the window's "File Reading Error" box; it is
    // shown also with --quiet, because the files it names are left out of the results. Any other
    // message of the indexer ends the run.
    int indexStatus = Success;
    QString indexProblem;
    {
        CorpusCreator creator;
        QObject::connect(
            &creator, &CorpusCreator::progressSignal, &creator, [&](int percent) { progress.setPercent(percent); },
            Qt::DirectConnection);
        QObject::connect(
            &creator, &CorpusCreator::fileReadingError, &creator,
            [&](const QString &message) {
                if (message.startsWith(kEncodingMessage)) {
                    progress.message(message);
                } else if (indexStatus == Success) {
                    indexStatus = message.startsWith(kPatternMessage) ? UsageError : Failure;
                    indexProblem = QString(message).replace(QLatin1Char('\n'), QLatin1Char(' '));
                }
            },
            Qt::DirectConnection);
        QObject::connect(
            &creator, &CorpusCreator::tokenPatternWarning, &creator,
            [&](const QString &message) { progress.message(message); }, Qt::DirectConnection);
        try {
            creator.clear_corpus_table();
        } catch (const std::exception &e) {
            return failOutput(Failure, QString::fromLocal8Bit(e.what()));
        }
        progress.setStep(QStringLiteral("Indexing"));
        creator.create_corpus_table();
    }
    if (indexStatus != Success)
        return failOutput(indexStatus, indexProblem);

    NGramProcessor processor(connection.query.get());
    QObject::connect(
        &processor, &NGramProcessor::progressSignal, &processor, [&](int percent) { progress.setPercent(percent); },
        Qt::DirectConnection);
    QObject::connect(
        &processor, &NGramProcessor::progressBusySignal, &processor, [&](bool busy) { progress.setBusy(busy); },
        Qt::DirectConnection);

    const QString rowLimit = options_.limit;
    const QString limitName = rowLimit == QLatin1String("all") ? QStringLiteral("all") : QStringLiteral("display");
    try {
        progress.setStep(QStringLiteral("Generating"));
        processor.create_ngrams_table();
        progress.setStep(QStringLiteral("Counting"));
        processor.store_ngram_results();
        progress.setStep(QStringLiteral("Copying"));
        processor.store_ngram_results_in_sqlite();

        if (!options_.hasBreakdown) {
            progress.setStep(QStringLiteral("Saving"));
            const QString target = toStandardOutput
                                       ? work + QStringLiteral("/quorvel_gram_%1_results.txt").arg(limitName)
                                       : options_.output;
            const QString problem = processor.save_results(target, QStringLiteral("results"), rowLimit);
            if (!problem.isEmpty())
                return failOutput(Failure, problem.simplified());
            if (toStandardOutput) {
                QFile out;
                QString reason;
                const bool copied = channel.open(out) && appendFile(target, out, false, reason) && out.flush();
                QFile::remove(target);
                if (!copied)
                    return fail(Failure, QStringLiteral("cannot write the standard output: ") +
                                             (reason.isEmpty() ? out.errorString() : reason));
            }
        } else {
            progress.setStep(QStringLiteral("Breaking down"));
            processor.store_slot_results(options_.breakdown);
            processor.store_slot_results_in_sqlite();

            // One export per slot table, as the slot tabs save them; the rows follow one header.
            progress.setStep(QStringLiteral("Saving"));
            QFile out(options_.output);
            const bool opened =
                toStandardOutput ? channel.open(out) : out.open(QIODevice::WriteOnly | QIODevice::Truncate);
            if (!opened) {
                return failOutput(Failure, QStringLiteral("cannot write %1: %2")
                                               .arg(toStandardOutput ? QStringLiteral("the standard output")
                                                                     : quoted(options_.output),
                                                    out.errorString()));
            }
            for (int slot = 0; slot < options_.openSlots; ++slot) {
                const QString part =
                    work + QStringLiteral("/quorvel_slot_%1_%2_results.txt").arg(slot + 1).arg(limitName);
                const QString problem = processor.save_results(part, QStringLiteral("results%1").arg(slot), rowLimit);
                QString reason;
                const bool copied = problem.isEmpty() && appendFile(part, out, slot > 0, reason);
                QFile::remove(part);
                if (!problem.isEmpty())
                    return failOutput(Failure, problem.simplified());
                if (!copied) {
                    return failOutput(Failure, QStringLiteral("cannot write %1: %2")
                                                   .arg(toStandardOutput ? QStringLiteral("the standard output")
                                                                         : quoted(options_.output),
                                                        reason));
                }
            }
            if (!out.flush()) {
                return failOutput(Failure, QStringLiteral("cannot write %1: %2")
                                               .arg(toStandardOutput ? QStringLiteral("the standard output")
                                                                     : quoted(options_.output),
                                                    out.errorString()));
            }
        }
    } catch (const std::exception &e) {
        return failOutput(Failure, QString::fromLocal8Bit(e.what()).simplified());
    }
    progress.clear();

    if (!options_.hasBreakdown) {
        note(QStringLiteral("Gram Types: %1, Gram Tokens: %2").arg(processor.ngram_types).arg(processor.ngram_tokens));
    } else {
        qint64 found = 0;
        for (std::size_t slot = 0; slot < processor.ngram_slot_types.size(); ++slot) {
            const qint64 tokens = slot < processor.ngram_slot_tokens.size() ? processor.ngram_slot_tokens[slot] : 0;
            found += tokens;
            note(QStringLiteral("slot %1: Item Types: %2, Item Tokens: %3")
                     .arg(slot + 1)
                     .arg(processor.ngram_slot_types[slot])
                     .arg(tokens));
        }
        if (found == 0)
            note(QStringLiteral("quorvel-batch: the frame %1 does not occur in this run")
                     .arg(quotedText(options_.breakdown)));
    }
    return Success;
}
