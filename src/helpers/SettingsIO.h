// Binds the controls of a panel to Settings::Controllers by object name: loads the stored values into
// the controls once, then writes a full snapshot of every bound control whenever any of them changes.
#pragma once

#include <QString>
#include <QVariant>

class QWidget;

class SettingsIO
{
public:
    // Connects the store to the change signal of every bound descendant of widget (not owned). Make
    // the binder before connecting the panel's own handlers, so a change is stored before they run.
    explicit SettingsIO(QWidget *widget);

    // Loads every bound control from the store with its signals blocked: nothing reacts to loading.
    void setValues();
    // Writes the current value of every bound control under its object name.
    void storeValues();
    // Replaces the value kept under name in Settings::Controllers.
    void assignToSetting(const QString &name, const QVariant &value);

private:
    // The store works from the bound widget alone, so the connections never refer to the binder
    // object itself and stay harmless whatever the order of destruction.
    static void storeValuesOf(QWidget *widget);

    QWidget *widget_;
};
