// The run manifest: a JSON file that says how a results table was made (program, time, every run
// option, the corpus size, the frame counts and each corpus file with its size, tokens and SHA-256),
// so that a reader can make the same table again.
#pragma once

#include "helpers/RunInputs.h"

#include <QJsonObject>
#include <QString>
#include <QVector>

class RunManifest
{
public:
    // What a manifest describes: the inputs of the run and the counts of its frames.
    struct Run
    {
        QString program;          // "Quorvel" or "quorvel-batch"
        IndexingOptions indexing; // its files and storePath: the corpus and its token table
        RunOptions options;
        // A reference corpus the rows were compared against: its files and token table (none: no files).
        IndexingOptions reference;
        Filters filters;
        ViewOptions view;
        qint64 frameTypes = 0;
        qint64 frameTokens = 0;
        // The options that shape the output beyond the run's own (a batch run's format, break-down,
        // concordance, share), added to "options" under their keys.
        QJsonObject outputOptions;
        // The lines of a concordance run (-1: not one).
        qint64 concordanceLines = -1;
        // A workbook that could not hold every row: the rows written and those left out.
        qint64 rowsWritten = 0;
        qint64 rowsLeftOut = 0;
        // A run that ended early: why, and the exit status it ended with. Its corpus tokens are
        // null when the corpus was not indexed.
        QString failure;
        int exitStatus = 0;
    };

    // The manifest of run; false with error when the corpus's tokens or a file cannot be read.
    static bool build(const Run &run, QJsonObject &manifest, QString &error);
    // Every run option under its key.
    static QJsonObject options(const Run &run);
    // The tokens of each file of the token table at storePath (fileCount files), line-end tokens
    // left out. Throws StoreError.
    static QVector<qint64> tokensPerFile(const QString &storePath, int fileCount);
    // The SHA-256 of a file's bytes in hexadecimal; false with error when it cannot be read.
    static bool sha256(const QString &path, QString &hex, QString &error);
    // Adds the reference corpus's files (size, tokens, SHA-256), its tokens and the keyness formulas.
    static bool describeReference(const Run &run, QJsonObject &manifest, QString &error);
    // Writes manifest to path, indented, whole or not at all; false with the reason.
    static bool write(const QString &path, const QJsonObject &manifest, QString &error);
    // build, then write; error names the path or the file that failed.
    static bool save(const QString &path, const Run &run, QString &error);
};
