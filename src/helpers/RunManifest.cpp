// The run manifest (see RunManifest.h).
#include "helpers/RunManifest.h"

#include "engine/Keyness.h"

#include "engine/WordBreaker.h"
#include "helpers/AtomicSave.h"
#include "helpers/HDF5_io.h"
#include "store/StoreError.h"
#include "store/WorkingStore.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Turns a run, finished or failed, into a JSON object and stores it as a file. save calls build
// and then write; build counts the tokens per corpus file from the working store, hashes the
// corpus files, adds the options and, when the run has reference files, adds theirs through
// describeReference. A file's place in the list is also its file_id in the store, which ties
// counts to paths. Problems come back as false with an error text; only the token count throws,
// and its callers here catch the StoreError. A run that carries a failure text is still described,
// with whatever could be read.
QString quoted(const QString &path)
{
    return QLatin1Char('"') + QDir::toNativeSeparators(path) + QLatin1Char('"');
}

QString numbersMode(const IndexingOptions &indexing)
{
    // Runs win when both flags are set, so the manifest names exactly one mode.
    if (indexing.numberRuns)
        return QStringLiteral("runs");
    if (indexing.eachDigit)
        return QStringLiteral("digits");
    return QStringLiteral("leave");
}

// Each corpus file with its size, tokens and hash; false with error when one cannot be read.
bool describeFiles(const QStringList &files, const QVector<qint64> &tokens, QJsonArray &out, QString &error)
{
    for (int id = 0; id < files.size(); ++id) {
        const QString &path = files.at(id);
        QString hash;
        if (!RunManifest::sha256(path, hash, error))
            return false;
        // value() gives 0 past the end of tokens, so an empty vector after a failed count does no
        // harm here; build then replaces those zeros by null.
        out.append(QJsonObject{{QStringLiteral("path"), path},
                               {QStringLiteral("size"), QFileInfo(path).size()},
                               {QStringLiteral("tokens"), tokens.value(id)},
                               {QStringLiteral("sha256"), hash}});
    }
    return true;
}

} // namespace

QJsonObject RunManifest::options(const Run &run)
{
    // Two flags are stored inverted: lowerCase true gives case_sensitive false, and
    // noLineBreakCrossing true gives linebreak_crossing false.
    QJsonObject all{
        {QStringLiteral("min_length"), run.options.minSize},
        {QStringLiteral("max_length"), run.options.maxSize},
        {QStringLiteral("open_slots"), run.options.openSlots},
        {QStringLiteral("inner_slots"), run.options.innerSlots},
        {QStringLiteral("linebreak_crossing"), !run.options.noLineBreakCrossing},
        {QStringLiteral("case_sensitive"), !run.indexing.lowerCase},
        {QStringLiteral("numbers"), numbersMode(run.indexing)},
        {QStringLiteral("number_replacement"), run.indexing.replacement},
        {QStringLiteral("token_pattern"), run.indexing.pattern},
        {QStringLiteral("min_freq"), run.filters.minFreq},
        {QStringLiteral("min_range"), run.filters.minRange},
        {QStringLiteral("sort"), run.view.sortKey},
        {QStringLiteral("limit"), run.view.resultSize},
        {QStringLiteral("extra_measures"), run.options.extraMeasures},
    };
    // Only a run against a reference corpus has a minimum |ll|.
    if (!run.reference.files.isEmpty())
        all.insert(QStringLiteral("min_ll"), run.filters.minLl);
    // A run by the pattern is described by token_pattern, as it always was. The words of the
    // word-boundary rules depend on ICU's rules and dictionaries, so their version goes with them.
    if (run.indexing.wordBoundaries) {
        all.insert(QStringLiteral("tokenisation"), QStringLiteral("word boundaries"));
        all.insert(QStringLiteral("icu_version"), WordBreaker::icuVersion());
    }
    // Inserted last, so an output option with the key of an entry above replaces it.
    for (auto it = run.outputOptions.constBegin(); it != run.outputOptions.constEnd(); ++it)
        all.insert(it.key(), it.value());
    return all;
}

QVector<qint64> RunManifest::tokensPerFile(const QString &storePath, int fileCount)
{
    // Starts at zero for every file, so a file without a row in the table still has a count.
    QVector<qint64> tokens(fileCount, 0);
    WorkingStore store(storePath);
    store.open(WorkingStore::Mode::ReadOnly);
    std::unique_ptr<TableReader> rows = store.reader(StoreTable::Corpus);
    while (const CorpusEntry *row = rows->nextRow<CorpusEntry>()) {
        // A line-end token is "\n" alone; it is no word of the text.
        const bool lineEnd = row->token[0] == '\n' && row->token[1] == '\0';
        // An id outside the list is skipped, which keeps the index below within the vector.
        if (!lineEnd && row->file_id >= 0 && row->file_id < fileCount)
            ++tokens[row->file_id];
    }
    rows.reset();
    store.close();
    return tokens;
}

bool RunManifest::sha256(const QString &path, QString &hex, QString &error)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the file in pieces, so a large corpus file is not held in memory whole. hex is
    // set only after all three checks pass.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file) || file.error() != QFileDevice::NoError) {
        error = QStringLiteral("cannot read %1: %2").arg(quoted(path), file.errorString());
        return false;
    }
    hex = QString::fromLatin1(hash.result().toHex());
    return true;
}

bool RunManifest::describeReference(const Run &run, QJsonObject &manifest, QString &error)
{
    // The manifest is touched only after the tokens and all the files have been read, so a failure
    // leaves it as it was.
    QVector<qint64> tokens;
    try {
        tokens = tokensPerFile(run.reference.storePath, int(run.reference.files.size()));
    } catch (const StoreError &e) {
        error = QStringLiteral("cannot read the reference corpus's tokens: ") + QString::fromUtf8(e.what());
        return false;
    }
    QJsonArray files;
    if (!describeFiles(run.reference.files, tokens, files, error))
        return false;
    qint64 total = 0;
    for (const qint64 count : tokens)
        total += count;
    manifest.insert(QStringLiteral("reference_tokens"), total);
    manifest.insert(QStringLiteral("reference_files"), files);
    manifest.insert(QStringLiteral("keyness_formulas"), QJsonArray::fromStringList(Keyness::formulaNames()));
    return true;
}

bool RunManifest::build(const Run &run, QJsonObject &manifest, QString &error)
{
    // A failure text makes the description lenient: whatever cannot be read is left out or null
    // instead of ending the build. error may then hold a text although the result is true, so
    // callers go by the result.
    const bool failed = !run.failure.isEmpty();
    QVector<qint64> tokens;
    bool tokensKnown = true;
    try {
        tokens = tokensPerFile(run.indexing.storePath, int(run.indexing.files.size()));
    } catch (const StoreError &e) {
        // A run that failed before its corpus was indexed is described all the same.
        if (!failed) {
            error = QStringLiteral("cannot read the corpus's tokens: ") + QString::fromUtf8(e.what());
            return false;
        }
        tokensKnown = false;
    }
    QJsonArray files;
    if (!describeFiles(run.indexing.files, tokens, files, error)) {
        if (!failed)
            return false;
        // describeFiles may have added some files before it met the unreadable one. The list is
        // started afresh with paths alone, so that all entries have the same shape.
        files = QJsonArray();
        for (const QString &path : run.indexing.files)
            files.append(QJsonObject{{QStringLiteral("path"), path}});
    }
    if (!tokensKnown) {
        // Null tells an unknown count from a file that really has no tokens.
        for (int i = 0; i < files.size(); ++i) {
            QJsonObject file = files.at(i).toObject();
            file.insert(QStringLiteral("tokens"), QJsonValue::Null);
            // at() returned a copy, so the changed object has to be put back.
            files[i] = file;
        }
    }
    qint64 corpusTokens = 0;
    for (const qint64 count : tokens)
        corpusTokens += count;
    // Replaces whatever the caller's object held, so the optional keys must be inserted after
    // this.
    manifest = QJsonObject{
        {QStringLiteral("program"), run.program},
        {QStringLiteral("version"), QStringLiteral(QUORVEL_VERSION)},
        {QStringLiteral("created"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate)},
        {QStringLiteral("options"), options(run)},
        {QStringLiteral("corpus_tokens"), tokensKnown ? QJsonValue(corpusTokens) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("frame_types"), run.frameTypes},
        {QStringLiteral("frame_tokens"), run.frameTokens},
        {QStringLiteral("files"), files},
    };
    // An unreadable reference corpus ends the build only for a run that did not fail; a failed run
    // simply lacks the reference keys.
    if (!run.reference.files.isEmpty() && !describeReference(run, manifest, error) && !failed)
        return false;
    // Zero is recorded too: a concordance that found nothing differs from a run that made none.
    if (run.concordanceLines >= 0)
        manifest.insert(QStringLiteral("concordance_lines"), run.concordanceLines);
    // The two counts appear together, and only when rows were lost; a complete table has neither
    // key.
    if (run.rowsLeftOut > 0) {
        manifest.insert(QStringLiteral("rows_written"), run.rowsWritten);
        manifest.insert(QStringLiteral("rows_left_out"), run.rowsLeftOut);
    }
    if (run.exitStatus != 0)
        manifest.insert(QStringLiteral("exit_status"), run.exitStatus);
    if (failed)
        manifest.insert(QStringLiteral("failure"), run.failure);
    return true;
}

bool RunManifest::write(const QString &path, const QJsonObject &manifest, QString &error)
{
    AtomicSave save(path); // replaces the file only when complete
    const QByteArray bytes = QJsonDocument(manifest).toJson(QJsonDocument::Indented);
    if (save.open()) {
        save.device().write(bytes); // a failed write fails the commit, with its reason
        if (save.commit())
            return true;
    }
    // Reached when opening or committing fails; both leave their reason in save.
    error = QStringLiteral("cannot write %1: %2").arg(quoted(path), save.errorString());
    return false;
}

bool RunManifest::save(const QString &path, const Run &run, QString &error)
{
    QJsonObject manifest;
    // The && stops at a failed build, so an earlier manifest at path is then not touched.
    return build(run, manifest, error) && write(path, manifest, error);
}
