// A run that is killed part-way: starts as the program does in the work folder given (held, made
// ready), then indexes the corpus, generates and counts the frames, copies them into the results
// database and saves them, and kills itself with SIGKILL in the middle of the step named by its
// first argument (indexing, generation, copy, save). Arguments: STEP WORK_FOLDER OUTPUT FILE...
// Exit statuses: 3 when the folder is in use, 4 when a step failed, 0 when the kill came too late.
#include "CorpusCreator.h"
#include "NGramProcessor.h"
#include "Settings.h"
#include "SqliteActions.h"
#include "helpers/WorkFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>

#include <atomic>
#include <csignal>
#include <functional>
#include <thread>

#include <unistd.h>

namespace {

[[noreturn]] void killNow()
{
    ::kill(::getpid(), SIGKILL);
    for (;;)
        ::pause();
}

// Watches this process's open files from a thread of its own and kills the process as soon as one
// whose path starts with one of the prefixes holds more than minimum bytes: in the middle of the
// write that makes it. Open files, not names in a folder: a save's new file may have no name
// until it is complete.
class FileWatch
{
public:
    ~FileWatch()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    void start(const QStringList &prefixes, qint64 minimum)
    {
        thread_ = std::thread([=] {
            while (!stop_) {
                for (const QFileInfo &fd :
                     QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
                    const QString target = fd.symLinkTarget();
                    for (const QString &prefix : prefixes)
                        if (target.startsWith(prefix) && fd.size() > minimum)
                            killNow();
                }
            }
        });
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() < 5)
        return 2;
    const QString step = args.at(1);
    const QString work = QFileInfo(args.at(2)).absoluteFilePath();
    const QString output = QFileInfo(args.at(3)).absoluteFilePath();
    Settings::loadForProcess();
    SettingsGroup &general = Settings::General();
    general.setValue(QStringLiteral("h5_db"), QString(work + QStringLiteral("/h5_db.h5")));
    general.setValue(QStringLiteral("sqlite_db"), QString(work + QStringLiteral("/sqlite_db.db")));
    general.setValue(QStringLiteral("index_temp_path"), QString(work + QLatin1Char('/')));
    general.setValue(QStringLiteral("corpusFiles"), QVariant(args.mid(4)));
    WorkFolder folder(work);
    if (folder.hold() != WorkFolder::Hold::Held)
        return 3;
    folder.prepare(general.text("sqlite_db"), general.text("h5_db"), work);

    const auto killHalfWay = [](int percent) {
        if (percent >= 30 && percent < 100)
            killNow();
    };
    CorpusCreator creator;
    if (step == QLatin1String("indexing"))
        QObject::connect(&creator, &CorpusCreator::progressSignal, killHalfWay);
    if (!creator.create_corpus_table())
        return 4;
    NGramProcessor engine(nullptr);
    QSqlQuery query;
    SqliteActions database(query, engine.runOptions().databasePath);
    if (step == QLatin1String("generation"))
        QObject::connect(&engine, &NGramProcessor::progressSignal, killHalfWay);
    if (!engine.create_ngrams_table() || !engine.store_ngram_results())
        return 4;
    FileWatch watch;
    if (step == QLatin1String("copy"))
        watch.start({work + QStringLiteral("/sqlite_db.db-wal")}, 64 * 1024);
    if (!engine.store_ngram_results_in_sqlite(database))
        return 4;
    if (step == QLatin1String("save"))
        watch.start({output + QLatin1Char('.'), QFileInfo(output).absolutePath() + QStringLiteral("/#")}, 64 * 1024);
    if (!engine.save_results(database, output, QStringLiteral("results"), QStringLiteral("all")))
        return 4;
    return 0;
}
