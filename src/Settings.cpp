#include "Settings.h"

#include "helper_GetBaseNames.h"

#include <QMutexLocker>

QVariant SettingsGroup::value(const QString &key) const
{
    QMutexLocker lock(&mutex_);
    return values_.value(key);
}

void SettingsGroup::setValue(const QString &key, const QVariant &value)
{
    QMutexLocker lock(&mutex_);
    values_.insert(key, value);
}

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
    return value(key).toString();
}

int SettingsGroup::integer(const QString &key, bool *ok) const
{
    const QVariant v = value(key);
    if (v.type() == QVariant::String)
        return v.toString().trimmed().toInt(ok, 10);
    return v.toInt(ok);
}

bool SettingsGroup::flag(const QString &key) const
{
    const QVariant v = value(key);
    return v.type() == QVariant::Bool && v.toBool();
}

QStringList SettingsGroup::list(const QString &key) const
{
    return value(key).toStringList();
}

void SettingsGroup::replaceAll(const QHash<QString, QVariant> &values)
{
    QMutexLocker lock(&mutex_);
    values_ = values;
}

namespace Settings {

SettingsGroup &General()
{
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

static QStringList numberItems(int from, int to)
{
    QStringList items;
    for (int i = from; i <= to; ++i)
        items << QString::number(i);
    return items;
}

QHash<QString, QVariant> controllerDefaults()
{
    QHash<QString, QVariant> c;
    c.insert(QStringLiteral("comboBoxMinGramSize"), QStringLiteral("3"));
    c.insert(QStringLiteral("comboBoxMaxGramSize"), QStringLiteral("3"));
    c.insert(QStringLiteral("comboBoxSlotSize"), QStringLiteral("0"));
    c.insert(QStringLiteral("checkBoxInnerSlots"), false);
    c.insert(QStringLiteral("lineEditTokenDefinition"), QStringLiteral("[\\p{Letter}\\p{Number}]+"));
    c.insert(QStringLiteral("comboBoxResultSize"), QStringLiteral("100"));
    c.insert(QStringLiteral("spinBoxMinRange"), 1);
    c.insert(QStringLiteral("spinBoxMinFreq"), 1);
    c.insert(QStringLiteral("comboBoxSortFilter"), QStringLiteral("freq"));
    c.insert(QStringLiteral("radioButtonCaseInsens"), true);
    c.insert(QStringLiteral("radioButtonCaseSens"), false);
    c.insert(QStringLiteral("radioButtonNumRepNum"), false);
    c.insert(QStringLiteral("radioButtonNumRepEachDigit"), false);
    c.insert(QStringLiteral("radioButtonNumLeaveAsIs"), true);
    c.insert(QStringLiteral("checkBoxNoLineBreakCrossing"), false);
    c.insert(QStringLiteral("resultSizeItems"),
             QStringList{QStringLiteral("10"), QStringLiteral("50"), QStringLiteral("100"),
                         QStringLiteral("500"), QStringLiteral("1000"), QStringLiteral("all")});
    c.insert(QStringLiteral("gramItems"), numberItems(1, 10));
    c.insert(QStringLiteral("openSlotItems"), numberItems(0, 10));
    c.insert(QStringLiteral("sortFilterItems"),
             QStringList{QStringLiteral("alphabetical"), QStringLiteral("freq"), QStringLiteral("doc_freq")});
    return c;
}

void load(const GetBaseNames &bases)
{
    QHash<QString, QVariant> g;
    g.insert(QStringLiteral("sqlite_db"), bases.resource_path(QStringLiteral("sqlite_db.db")));
    g.insert(QStringLiteral("h5_db"), bases.resource_path(QStringLiteral("h5_db.h5")));
    g.insert(QStringLiteral("help_file"), bases.resource_path(QStringLiteral("help.pdf")));
    g.insert(QStringLiteral("index_temp_path"), bases.resource_path());
    g.insert(QStringLiteral("application_path"), bases.application_path());
    g.insert(QStringLiteral("working_path"), bases.application_path());
    g.insert(QStringLiteral("gram_joining_character"), QStringLiteral(" "));
    g.insert(QStringLiteral("empty_slot_character"), QStringLiteral("*"));
    g.insert(QStringLiteral("number_replacement_character"), QStringLiteral("#"));
    g.insert(QStringLiteral("corpusFiles"), QStringList());
    General().replaceAll(g);

    Controllers().replaceAll(controllerDefaults());

    QHash<QString, QVariant> f;
    f.insert(QStringLiteral("showFullPath"), false);
    f.insert(QStringLiteral("validExtensions"),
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
    load(bases);
}

} // namespace Settings
