// The parameter panel: run parameters and result filters, the rules that keep lengths, open slots and
// sort keys consistent, and the three signals from which the main window starts its tasks.
#pragma once

#include <QtWidgets>

namespace controller_ui {
#include "ui_UI_controller_widget.h"
}

#include <memory>

class SettingsIO;

class Controller : public QWidget, public controller_ui::Ui_Form
{
    Q_OBJECT

public:
    explicit Controller(QWidget *parent = nullptr);
    ~Controller() override;

    // Consistency rules after caller (a length box or the inner-slots box) changed: the other length
    // follows, the open-slot list is cut to fit the maximum length, the sort keys are refilled.
    void updateComboBoxValues(QObject *caller);
    // Refills the sort keys for the selected open-slot count, keeping the selected position.
    void updateSortValues();

    std::unique_ptr<SettingsIO> settingsIO;
    QIntValidator *combobox_validator = nullptr;
    // The edit field of the token definition box, bound under the token definition's own key.
    QLineEdit *lineEditTokenDefinition = nullptr;

signals:
    void dbreadytogo();
    void sortresults();
    void loadCorpus();
    // Stop was clicked.
    void stopTask();
    // The token definition's text was committed (Enter, the field lost the focus, or a pattern of
    // the list was picked).
    void tokenDefinitionCommitted();

private:
    void refillSlotItems(int maxLength);
    // The token definition box: the patterns at hand, and its edit field named for the binder.
    void setUpTokenDefinition();
};
