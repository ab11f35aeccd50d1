/*
 * Keeps the process's settings in three in-memory groups, each a hash behind its own mutex. The
 * typed reads fetch a copy through value() and convert it after the lock is released. At start-up
 * loadForProcess() settles the resource folder and lets load() replace the contents of all three
 * groups. In a packaged run placeInUserFolders() then overwrites some General paths, so it has to
 * come after load(), which would discard its changes.
 */
#include "Settings.h"

#include "SettingsKeys.h"
#include "helpers/helper_GetBaseNames.h"

#include <QDir>
#include <QMutexLocker>

QVariant SettingsGroup::value(const QString &key) const
{
    QMutexLocker lock(&mutex_);
    // A missing key gives an invalid QVariant, which the typed reads turn into empty text, 0 with
    // ok false, false or an empty list.
    return values_.value(key);
}

void SettingsGroup::setValue(const QString &key, const QVariant &value)
{
    QMutexLocker lock(&mutex_);
    values_.insert(key, value);
}

// The answer holds only for the moment of the call: another thread may replace the group before a
// following value().
bool SettingsGroup::contains(const QString &key) const
{
    QMutexLocker lock(&mutex_);
    return values_.contains(key);
}

QStringList SettingsGroup::keys() const
{
    QMutexLocker lock(&mutex_);
    return values_.keys();
}

QString SettingsGroup::text(const QString &key) const
{
    // The lock is taken inside value() alone. QMutex is not recursive, so holding it here as well
    // would deadlock.
    return value(key).toString();
}

int SettingsGroup::integer(const QString &key, bool *ok) const
{
    const QVariant v = value(key);
    // Text is trimmed and read in base 10: " 100 " gives 100, while "all" gives 0 and sets ok to
    // false.
    if (v.type() == QVariant::String)
        return v.toString().trimmed().toInt(ok, 10);
    return v.toInt(ok);
}

bool SettingsGroup::flag(const QString &key) const
{
    const QVariant v = value(key);
    // The type is checked first because toBool() alone would also accept the number 1 or the text
    // "true".
    return v.type() == QVariant::Bool && v.toBool();
}

QStringList SettingsGroup::list(const QString &key) const
{
    return value(key).toStringList();
}

// Keys absent from the new map are gone afterwards; nothing is merged.
void SettingsGroup::replaceAll(const QHash<QString, QVariant> &values)
{
    QMutexLocker lock(&mutex_);
    values_ = values;
}

namespace Settings {

SettingsGroup &General()
{
    // Built on the first call, which C++ makes thread-safe, so every caller shares one group.
    static SettingsGroup group;
    return group;
}

SettingsGroup &Controllers()
{
    static SettingsGroup group;
    return group;
}

SettingsGroup &Files()
{
    static SettingsGroup group;
    return group;
}

// Both ends are included: 0 to 10 gives eleven items, "0" to "10". A from above to gives an empty
// list.
static QStringList numberItems(int from, int to)
{
    QStringList items;
    for (int i = from; i <= to; ++i)
        items << QString::number(i);
    return items;
}

// Builds a new map and touches no group, so calling it does not reset the current settings.
QHash<QString, QVariant> controllerDefaults()
{
    QHash<QString, QVariant> c;
    // Drop-down defaults are texts that also occur in the item lists below: "3" among 1 to 10, "0"
    // among 0 to 10.
    c.insert(QLatin1String(SettingsKeys::kMinGramSize), QStringLiteral("3"));
    c.insert(QLatin1String(SettingsKeys::kMaxGramSize), QStringLiteral("3"));
    c.insert(QLatin1String(SettingsKeys::kSlotSize), QStringLiteral("0"));
    c.insert(QLatin1String(SettingsKeys::kInnerSlots), false);
    // Must stay equal to the first entry of the token definition list below.
    c.insert(QLatin1String(SettingsKeys::kTokenDefinition), QStringLiteral("[\\p{Letter}\\p{Number}]+"));
    c.insert(QLatin1String(SettingsKeys::kResultSize), QStringLiteral("100"));
    c.insert(QLatin1String(SettingsKeys::kMinRange), 1);
    c.insert(QLatin1String(SettingsKeys::kMinFreq), 1);
    // A minimum of 0.0 or less switches off the ll test in SqliteActions::passes().
    c.insert(QLatin1String(SettingsKeys::kMinLl), 0.0);
    c.insert(QLatin1String(SettingsKeys::kSortFilter), QStringLiteral("freq"));
    // One value of this pair is true, as is one of the three number modes below; keep it so when
    // changing a default.
    c.insert(QLatin1String(SettingsKeys::kCaseInsensitive), true);
    c.insert(QLatin1String(SettingsKeys::kCaseSensitive), false);
    c.insert(QLatin1String(SettingsKeys::kNumbersAsRuns), false);
    c.insert(QLatin1String(SettingsKeys::kNumbersEachDigit), false);
    c.insert(QLatin1String(SettingsKeys::kNumbersLeaveAsIs), true);
    c.insert(QLatin1String(SettingsKeys::kNoLineBreakCrossing), false);
    c.insert(QLatin1String(SettingsKeys::kExtraMeasures), false);
    c.insert(QLatin1String(SettingsKeys::kWordBoundaries), false);
    // "all" is not a number, so order_and_limit() writes no LIMIT for it, whereas "100" becomes
    // LIMIT 100.
    c.insert(QLatin1String(SettingsKeys::kResultSizeItems),
             QStringList{QStringLiteral("10"), QStringLiteral("50"), QStringLiteral("100"), QStringLiteral("500"),
                         QStringLiteral("1000"), QStringLiteral("all")});
    c.insert(QLatin1String(SettingsKeys::kGramItems), numberItems(1, 10));
    c.insert(QLatin1String(SettingsKeys::kOpenSlotItems), numberItems(0, 10));
    c.insert(QLatin1String(SettingsKeys::kSortFilterItems),
             QStringList{QStringLiteral("alphabetical"), QStringLiteral("freq"), QStringLiteral("doc_freq")});
    // Letters and numbers; letters, marks and numbers (vowel signs and combining accents stay in
    // their words); and those with inner apostrophes and hyphens ("isn't", "well-known").
    c.insert(
        QLatin1String(SettingsKeys::kTokenDefinitionItems),
        QStringList{
            QStringLiteral("[\\p{Letter}\\p{Number}]+"), QStringLiteral("[\\p{Letter}\\p{Mark}\\p{Number}]+"),
            QStringLiteral("[\\p{Letter}\\p{Mark}\\p{Number}]+(?:['\u2019-][\\p{Letter}\\p{Mark}\\p{Number}]+)*")});
    return c;
}

void load(const GetBaseNames &bases)
{
    QHash<QString, QVariant> g;
    g.insert(QLatin1String(SettingsKeys::kSqliteDb), bases.resource_path(QStringLiteral("sqlite_db.db")));
    g.insert(QLatin1String(SettingsKeys::kH5Db), bases.resource_path(QStringLiteral("h5_db.h5")));
    g.insert(QLatin1String(SettingsKeys::kH5ReferenceDb), bases.resource_path(QStringLiteral("h5_ref.h5")));
    g.insert(QLatin1String(SettingsKeys::kHelpFile), bases.resource_path(QStringLiteral("help.pdf")));
    g.insert(QLatin1String(SettingsKeys::kIndexTempPath), bases.resource_path());
    g.insert(QLatin1String(SettingsKeys::kApplicationPath), bases.application_path());
    g.insert(QLatin1String(SettingsKeys::kWorkingPath), bases.application_path());
    g.insert(QLatin1String(SettingsKeys::kGramJoiningCharacter), QStringLiteral(" "));
    g.insert(QLatin1String(SettingsKeys::kEmptySlotCharacter), QStringLiteral("*"));
    g.insert(QLatin1String(SettingsKeys::kNumberReplacementCharacter), QStringLiteral("#"));
    g.insert(QLatin1String(SettingsKeys::kCorpusFiles), QStringList());
    g.insert(QLatin1String(SettingsKeys::kReferenceFiles), QStringList());
    // The finished map goes in under one lock, so no reader meets a half-filled group. The three
    // groups are still replaced one after another, not as a unit.
    General().replaceAll(g);

    Controllers().replaceAll(controllerDefaults());

    QHash<QString, QVariant> f;
    f.insert(QLatin1String(SettingsKeys::kShowFullPath), false);
    f.insert(QLatin1String(SettingsKeys::kValidExtensions),
             QStringList{QStringLiteral(".txt"), QStringLiteral(".pdf"), QStringLiteral(".docx")});
    Files().replaceAll(f);
}

void loadForProcess()
{
    GetBaseNames bases(GetBaseNames::processSourcePath());
    // QUORVEL_RESOURCE_DIR moves the resource folder (help document and the two working files)
    // elsewhere, e.g. for a read-only installation or a test that needs a folder of its own.
    const QString resourceDir = qEnvironmentVariable("QUORVEL_RESOURCE_DIR");
    if (!resourceDir.isEmpty())
        bases.resource_base_path = absoluteNativePath(resourceDir);
    // The resource folder has to be set by now, since load() derives the file paths from it.
    load(bases);
    if (GetBaseNames::isPackagedRun()) {
        // An installation is never written to. A resource folder named from outside keeps the working
        // files as in every other run.
        UserFolders user = UserFolders::forProcess();
        // Empty data and cache make placeInUserFolders() skip those paths, leaving them under the
        // named folder; the home folder still applies.
        if (!resourceDir.isEmpty())
            user.data = user.cache = QString();
        user.makeFolders();
        placeInUserFolders(user);
    }
}

// Sets single keys instead of replacing the group, so values such as the help file and the joining
// character stay as load() left them. Each key is locked separately, so a concurrent reader could
// see only some of the paths moved.
void placeInUserFolders(const UserFolders &folders)
{
    const QChar sep = QDir::separator();
    SettingsGroup &g = General();
    if (!folders.data.isEmpty()) {
        g.setValue(SettingsKeys::kSqliteDb, joinPath(folders.data, QStringLiteral("sqlite_db.db"), sep));
        g.setValue(SettingsKeys::kH5Db, joinPath(folders.data, QStringLiteral("h5_db.h5"), sep));
    }
    if (!folders.cache.isEmpty())
        g.setValue(SettingsKeys::kIndexTempPath, joinPath(folders.cache, QString(), sep));
    g.setValue(SettingsKeys::kApplicationPath, joinPath(folders.home, QString(), sep));
    g.setValue(SettingsKeys::kWorkingPath, joinPath(folders.home, QString(), sep));
}

} // namespace Settings
