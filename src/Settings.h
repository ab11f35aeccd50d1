// The process-wide settings store: three groups of named values (General, Controllers, Files) with
// built-in defaults. Nothing is persisted; every start begins from the defaults.
#pragma once

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVariant>

class GetBaseNames;
struct UserFolders;

// One group of the store. Every single read and every single replacement is whole across threads
// (the main thread writes while a background task reads).
class SettingsGroup
{
public:
    QVariant value(const QString &key) const;
    void setValue(const QString &key, const QVariant &value);
    bool contains(const QString &key) const;
    QStringList keys() const;

    // Typed reads. text() of a missing key is empty; integer() parses a text as a decimal integer
    // (drop-down values are kept as their item text); flag() is true only for the boolean true.
    QString text(const QString &key) const;
    int integer(const QString &key, bool *ok = nullptr) const;
    bool flag(const QString &key) const;
    QStringList list(const QString &key) const;

    // Convenience overloads for key names written as literals.
    QVariant value(const char *key) const { return value(QLatin1String(key)); }
    void setValue(const char *key, const QVariant &v) { setValue(QLatin1String(key), v); }
    QString text(const char *key) const { return text(QLatin1String(key)); }
    int integer(const char *key, bool *ok = nullptr) const { return integer(QLatin1String(key), ok); }
    bool flag(const char *key) const { return flag(QLatin1String(key)); }
    QStringList list(const char *key) const { return list(QLatin1String(key)); }

    void replaceAll(const QHash<QString, QVariant> &values);

private:
    mutable QMutex mutex_;
    QHash<QString, QVariant> values_;
};

namespace Settings {

SettingsGroup &General();
SettingsGroup &Controllers();
SettingsGroup &Files();

// Fills all three groups with their defaults, the paths worked out by the given resolver.
void load(const GetBaseNames &bases);

// Fills the store for this process: paths from the running executable and the build's idea of a
// source-tree or packaged run (see README). Called once at start-up.
void loadForProcess();

// A packaged run: the two working files go to folders.data and the temporary files to folders.cache
// (each left where load put them when empty), and folders.home becomes the working folder.
void placeInUserFolders(const UserFolders &folders);

// The default values of the Controllers group (panel controls and the item lists of its boxes).
QHash<QString, QVariant> controllerDefaults();

} // namespace Settings
