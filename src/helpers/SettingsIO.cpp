// Binding of panel controls to the settings store: which controls are bound, how each kind is read,
// loaded and watched.
#include "helpers/SettingsIO.h"

#include "Settings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QWidget>

namespace {

QList<QGroupBox *> checkableGroupBoxes(QWidget *widget)
{
    QList<QGroupBox *> boxes;
    const auto all = widget->findChildren<QGroupBox *>();
    for (QGroupBox *box : all) {
        if (box->isCheckable())
            boxes << box;
    }
    return boxes;
}

// Text fields of our own only: the edit field inside a spin box is named "qt_spinbox_lineedit", the
// one inside an editable drop-down box has no name (unless the panel names it, see boundComboBoxes);
// their values are bound through their owner.
QList<QLineEdit *> boundLineEdits(QWidget *widget)
{
    QList<QLineEdit *> edits;
    const auto all = widget->findChildren<QLineEdit *>();
    for (QLineEdit *edit : all) {
        const QString name = edit->objectName();
        if (!name.isEmpty() && !name.contains(QLatin1String("spinbox")))
            edits << edit;
    }
    return edits;
}

// Drop-down boxes bound by their own name. An editable box whose edit field has a name of its own is
// bound through that field instead: its text is the value, whether picked from the list or typed.
QList<QComboBox *> boundComboBoxes(QWidget *widget)
{
    QList<QComboBox *> boxes;
    const auto all = widget->findChildren<QComboBox *>();
    for (QComboBox *box : all) {
        if (!box->lineEdit() || box->lineEdit()->objectName().isEmpty())
            boxes << box;
    }
    return boxes;
}

// The stored value of a control, or an invalid QVariant when the store has none for it; such a
// control then keeps what it shows rather than taking a made-up value.
QVariant storedValue(const QObject *control)
{
    const QString key = control->objectName();
    if (!Settings::Controllers().contains(key))
        return QVariant();
    return Settings::Controllers().value(key);
}

} // namespace

SettingsIO::SettingsIO(QWidget *widget) : widget_(widget)
{
    QWidget *root = widget_;
    auto store = [root] { storeValuesOf(root); };

    for (QRadioButton *button : root->findChildren<QRadioButton *>())
        QObject::connect(button, &QRadioButton::clicked, button, store);
    for (QGroupBox *box : checkableGroupBoxes(root))
        QObject::connect(box, &QGroupBox::clicked, box, store);
    for (QCheckBox *box : root->findChildren<QCheckBox *>())
        QObject::connect(box, &QCheckBox::clicked, box, store);
    for (QSpinBox *box : root->findChildren<QSpinBox *>())
        QObject::connect(box, QOverload<int>::of(&QSpinBox::valueChanged), box, store);
    for (QDoubleSpinBox *box : root->findChildren<QDoubleSpinBox *>())
        QObject::connect(box, QOverload<double>::of(&QDoubleSpinBox::valueChanged), box, store);
    const auto combos = boundComboBoxes(root);
    for (QComboBox *box : combos)
        QObject::connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), box, store);
    for (QComboBox *box : combos)
        QObject::connect(box, &QComboBox::editTextChanged, box, store);
    for (QLineEdit *edit : boundLineEdits(root))
        QObject::connect(edit, &QLineEdit::textChanged, edit, store);
}

void SettingsIO::setValues()
{
    for (QRadioButton *button : widget_->findChildren<QRadioButton *>()) {
        const QVariant v = storedValue(button);
        if (!v.isValid())
            continue;
        const QSignalBlocker blocker(button);
        button->setChecked(v.toBool());
    }
    for (QGroupBox *box : checkableGroupBoxes(widget_)) {
        const QVariant v = storedValue(box);
        if (!v.isValid())
            continue;
        const QSignalBlocker blocker(box);
        box->setChecked(v.toBool());
    }
    for (QCheckBox *box : widget_->findChildren<QCheckBox *>()) {
        const QVariant v = storedValue(box);
        if (!v.isValid())
            continue;
        const QSignalBlocker blocker(box);
        box->setChecked(v.toBool());
    }
    for (QSpinBox *box : widget_->findChildren<QSpinBox *>()) {
        const QVariant v = storedValue(box);
        if (!v.isValid())
            continue;
        const QSignalBlocker blocker(box);
        box->setValue(v.toInt());
    }
    for (QDoubleSpinBox *box : widget_->findChildren<QDoubleSpinBox *>()) {
        const QVariant v = storedValue(box);
        if (!v.isValid())
            continue;
        const QSignalBlocker blocker(box);
        box->setValue(v.toDouble());
    }
    for (QComboBox *box : boundComboBoxes(widget_)) {
        const QVariant v = storedValue(box);
        if (!v.isValid())
            continue;
        const QSignalBlocker blocker(box);
        // Exact and case-sensitive: "All" is not "all". No match leaves no item current.
        box->setCurrentIndex(box->findText(v.toString(), Qt::MatchExactly | Qt::MatchCaseSensitive));
    }
    for (QLineEdit *edit : boundLineEdits(widget_)) {
        const QVariant v = storedValue(edit);
        if (!v.isValid())
            continue;
        const QSignalBlocker blocker(edit);
        edit->setText(v.toString());
    }
}

void SettingsIO::storeValues()
{
    storeValuesOf(widget_);
}

void SettingsIO::assignToSetting(const QString &name, const QVariant &value)
{
    Settings::Controllers().setValue(name, value);
}

void SettingsIO::storeValuesOf(QWidget *widget)
{
    SettingsGroup &store = Settings::Controllers();
    for (QRadioButton *button : widget->findChildren<QRadioButton *>())
        store.setValue(button->objectName(), button->isChecked());
    for (QGroupBox *box : checkableGroupBoxes(widget))
        store.setValue(box->objectName(), box->isChecked());
    for (QCheckBox *box : widget->findChildren<QCheckBox *>())
        store.setValue(box->objectName(), box->isChecked());
    // An editable box's current text is the text in its edit field, half-typed or empty included.
    for (QComboBox *box : boundComboBoxes(widget))
        store.setValue(box->objectName(), box->currentText());
    for (QSpinBox *box : widget->findChildren<QSpinBox *>())
        store.setValue(box->objectName(), box->value());
    for (QDoubleSpinBox *box : widget->findChildren<QDoubleSpinBox *>())
        store.setValue(box->objectName(), box->value());
    for (QLineEdit *edit : boundLineEdits(widget))
        store.setValue(edit->objectName(), edit->text());
}
