// The run manifest of quorvel-batch --manifest: its keys, the run options, the corpus size without
// line-end tokens, the frame counts and each corpus file's size, tokens and SHA-256; a manifest that
// cannot be written.
#include "ProgramRun.h"
#include "RunManifest.h"
#include "TestFiles.h"
#include "TestFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <memory>

namespace {

// Three files, one empty: "One two three\nfour five\n", "", "six 7 seven\n".
struct CorpusFile
{
    const char *name;
    const char *text;
    qint64 tokens;
    const char *sha256;
};
const CorpusFile kCorpus[] = {
    {"a.txt", "One two three\nfour five\n", 5, "2472196bb49331d32084c627e6e526cdd575a4ac3a12e3341f419d5a96139818"},
    {"b.txt", "", 0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"c.txt", "six 7 seven\n", 3, "48b8bcb5cd2c0ff32011be431ac41be3cb6d14a7b01c84b7da5eeb7576909db9"},
};

QJsonObject parse(const QByteArray &json)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError)
        qWarning("not JSON: %s", qPrintable(error.errorString()));
    return document.object();
}

} // namespace

class TestRunManifest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void batchManifest_data();
    void batchManifest();
    void unwritableManifest_data();
    void unwritableManifest();

private:
    ProgramRun batch(const QStringList &args) { return runProgram(QStringLiteral(QUORVEL_BATCH_PATH), args); }

    std::unique_ptr<TestFolder> dir_;
    QString corpus_;
};

void TestRunManifest::init()
{
    dir_ = std::make_unique<TestFolder>();
    QVERIFY(dir_->isValid());
    corpus_ = dir_->filePath("corpus");
    QVERIFY(QDir().mkpath(corpus_));
    for (const CorpusFile &file : kCorpus)
        QVERIFY(TestFiles::write(corpus_ + '/' + file.name, file.text));
}

void TestRunManifest::cleanup()
{
    dir_.reset();
}

void TestRunManifest::batchManifest_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("options");
    QTest::addColumn<qint64>("frameTypes");
    QTest::addColumn<qint64>("frameTokens");
    QTest::newRow("defaults") << QStringList() << QByteArray(R"({"min_length": 3, "max_length": 3, "open_slots": 0,
                                   "inner_slots": false, "linebreak_crossing": true, "case_sensitive": false,
                                   "numbers": "leave", "number_replacement": "#",
                                   "token_pattern": "[\\p{Letter}\\p{Number}]+", "min_freq": 1, "min_range": 1,
                                   "sort": "freq", "limit": "all", "extra_measures": false})")
                              << qint64(4) << qint64(4);
    // Line-end tokens are stored for this run; the corpus size leaves them out all the same.
    QTest::newRow("every option changed") << QStringList{"--min-length",
                                                         "2",
                                                         "--no-linebreak-crossing",
                                                         "--case-sensitive",
                                                         "--numbers",
                                                         "runs",
                                                         "--sort",
                                                         "alphabetical",
                                                         "--limit",
                                                         "5",
                                                         "--min-freq",
                                                         "1",
                                                         "--min-range",
                                                         "1",
                                                         "--token-pattern",
                                                         "\\w+"}
                                          << QByteArray(R"({"min_length": 2, "max_length": 3, "open_slots": 0,
             "inner_slots": false, "linebreak_crossing": false, "case_sensitive": true,
             "numbers": "runs", "number_replacement": "#", "token_pattern": "\\w+", "min_freq": 1,
             "min_range": 1, "sort": "alphabetical", "limit": "5", "extra_measures": false})")
                                          << qint64(7) << qint64(7);
    // Each frame with an open slot occurs once here, so no slot varies and none is kept.
    QTest::newRow("open slots, inner, filters")
        << QStringList{"--max-length", "4", "--open-slots", "1",     "--inner-slots", "--min-freq", "2",
                       "--min-range",  "3", "--numbers",    "digits"}
        << QByteArray(R"({"min_length": 3, "max_length": 4, "open_slots": 1,
             "inner_slots": true, "linebreak_crossing": true, "case_sensitive": false,
             "numbers": "digits", "number_replacement": "#",
             "token_pattern": "[\\p{Letter}\\p{Number}]+", "min_freq": 2, "min_range": 3,
             "sort": "freq", "limit": "all", "extra_measures": false})")
        << qint64(0) << qint64(0);
}

void TestRunManifest::batchManifest()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, options);
    QFETCH(qint64, frameTypes);
    QFETCH(qint64, frameTokens);
    const QString path = dir_->filePath("run.json");
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    const ProgramRun run =
        batch(args + QStringList{"--quiet", "--output", dir_->filePath("out.tsv"), "--manifest", path, corpus_});
    QVERIFY2(run.status == 0, run.err.constData());
    QCOMPARE(run.err, QByteArray());

    const QJsonObject manifest = parse(TestFiles::read(path));
    QStringList keys = manifest.keys();
    keys.sort();
    QCOMPARE(keys, QStringList({"corpus_tokens", "created", "files", "frame_tokens", "frame_types", "options",
                                "program", "version"}));
    QCOMPARE(manifest.value("program").toString(), QStringLiteral("quorvel-batch"));
    QCOMPARE(manifest.value("version").toString(), QStringLiteral(QUORVEL_VERSION));
    const QString created = manifest.value("created").toString();
    const QDateTime at = QDateTime::fromString(created, Qt::ISODate);
    QVERIFY2(created.endsWith('Z') && at >= before && at <= QDateTime::currentDateTimeUtc(), qPrintable(created));
    QCOMPARE(manifest.value("options").toObject(), parse(options));
    QCOMPARE(manifest.value("corpus_tokens").toVariant().toLongLong(), qint64(8));
    QCOMPARE(manifest.value("frame_types").toVariant().toLongLong(), frameTypes);
    QCOMPARE(manifest.value("frame_tokens").toVariant().toLongLong(), frameTokens);

    const QJsonArray files = manifest.value("files").toArray();
    QCOMPARE(files.size(), 3);
    for (int i = 0; i < files.size(); ++i) {
        const CorpusFile &expected = kCorpus[i];
        const QString file = corpus_ + '/' + expected.name;
        const QJsonObject entry = files.at(i).toObject();
        QCOMPARE(entry.value("path").toString(), QFileInfo(file).canonicalFilePath());
        QCOMPARE(entry.value("size").toVariant().toLongLong(), qint64(qstrlen(expected.text)));
        QCOMPARE(entry.value("tokens").toVariant().toLongLong(), expected.tokens);
        QCOMPARE(entry.value("sha256").toString(), QString::fromLatin1(expected.sha256));
    }
}

void TestRunManifest::unwritableManifest_data()
{
    QTest::addColumn<QString>("manifest"); // below the test's folder
    QTest::newRow("folder missing") << "missing/run.json";
    QTest::newRow("a folder of that name") << "corpus";
}

void TestRunManifest::unwritableManifest()
{
    QFETCH(QString, manifest);
    const QString path = dir_->filePath(manifest);
    const QString output = dir_->filePath("out.tsv");
    const ProgramRun run = batch({"--quiet", "--output", output, "--manifest", path, corpus_});
    QCOMPARE(run.status, 1);
    const QByteArray named = "quorvel-batch: cannot write \"" + QDir::toNativeSeparators(path).toUtf8() + "\": ";
    QVERIFY2(run.err.startsWith(named), run.err.constData());
    // The results stand: they were written before the manifest.
    QVERIFY(TestFiles::read(output).startsWith("gram\tfreq\tdoc_freq"));

    // The unit says the same.
    QString error;
    QVERIFY(!RunManifest::write(path, QJsonObject{{"a", 1}}, error));
    QVERIFY2(error.startsWith(QStringLiteral("cannot write \"%1\": ").arg(QDir::toNativeSeparators(path))),
             qPrintable(error));
}

QTEST_GUILESS_MAIN(TestRunManifest)
#include "tst_runmanifest.moc"
