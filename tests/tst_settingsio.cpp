// The binder between panel controls and Settings::Controllers: which controls it binds, loading
// without reactions, full snapshots on every change, and its place before later handlers.
#include "Settings.h"
#include "helpers/SettingsIO.h"
#include "support/TestFolder.h"

#include <QtTest>

#include <QtWidgets>
#include <memory>

namespace {

// A small panel with one control of every kind, some nested, plus controls that must stay unbound.
struct Panel
{
    // Declared first and held by value. The layouts below hand the other controls to it as
    // children, so it deletes them when the Panel goes, and the raw pointers must not be used
    // after that.
    QWidget root;
    QGroupBox *plainGroup = nullptr;
    QGroupBox *checkableGroup = nullptr;
    QRadioButton *radioA = nullptr;
    QRadioButton *radioB = nullptr;
    QCheckBox *check = nullptr;
    QSpinBox *spin = nullptr;
    QDoubleSpinBox *dspin = nullptr;
    QComboBox *combo = nullptr;
    QComboBox *editCombo = nullptr;
    QLineEdit *edit = nullptr;
    QLineEdit *unnamedEdit = nullptr;
    QLineEdit *spinboxNamedEdit = nullptr;

    // Builds the controls but neither shows them nor touches the store. The start values matter to
    // the tests, because a load or a snapshot is told apart from them.
    Panel()
    {
        auto *layout = new QVBoxLayout(&root);
        plainGroup = new QGroupBox(QStringLiteral("Plain"));
        plainGroup->setObjectName(QStringLiteral("plainGroup"));
        auto *groupLayout = new QVBoxLayout(plainGroup);
        // Radio buttons with the same parent exclude one another, so checking radioA unchecks
        // radioB. One click therefore changes two stored values.
        radioA = new QRadioButton(QStringLiteral("a"));
        radioA->setObjectName(QStringLiteral("radioA"));
        radioB = new QRadioButton(QStringLiteral("b"));
        radioB->setObjectName(QStringLiteral("radioB"));
        groupLayout->addWidget(radioA);
        groupLayout->addWidget(radioB);
        layout->addWidget(plainGroup);

        checkableGroup = new QGroupBox(QStringLiteral("Checkable"));
        checkableGroup->setObjectName(QStringLiteral("checkableGroup"));
        // Qt ticks a group box when it becomes checkable, which is why
        // storeBindsExactlyTheNamedControls() expects true without setting it.
        checkableGroup->setCheckable(true);
        // The check box ends up a grandchild of the group box, so a search among direct children
        // alone would miss it.
        auto *inner = new QWidget(checkableGroup); // one level deeper
        auto *innerLayout = new QVBoxLayout(inner);
        check = new QCheckBox(QStringLiteral("c"));
        check->setObjectName(QStringLiteral("check"));
        innerLayout->addWidget(check);
        (new QVBoxLayout(checkableGroup))->addWidget(inner);
        layout->addWidget(checkableGroup);

        spin = new QSpinBox;
        spin->setObjectName(QStringLiteral("spin"));
        // A new spin box stands at 0. The range lifts it to 1, the value expected when an
        // untouched panel is stored.
        spin->setRange(1, 100);
        dspin = new QDoubleSpinBox;
        dspin->setObjectName(QStringLiteral("dspin"));
        combo = new QComboBox;
        combo->setObjectName(QStringLiteral("combo"));
        // Adding items to an empty drop-down box selects the first one, so the panel starts at
        // Alpha, index 0.
        combo->addItems({QStringLiteral("Alpha"), QStringLiteral("Beta"), QStringLiteral("Gamma")});
        editCombo = new QComboBox;
        editCombo->setObjectName(QStringLiteral("editCombo"));
        // Making the box editable gives it an inner QLineEdit, which a search for edit fields also
        // finds and which must not get a key of its own.
        editCombo->setEditable(true);
        editCombo->addItems({QStringLiteral("10"), QStringLiteral("all")});
        edit = new QLineEdit;
        edit->setObjectName(QStringLiteral("edit"));
        // Left without an object name on purpose: the name is the key in the store, so there is
        // nothing to store this field under.
        unnamedEdit = new QLineEdit;
        spinboxNamedEdit = new QLineEdit;
        spinboxNamedEdit->setObjectName(QStringLiteral("my_spinbox_field"));
        // Adding a widget to the layout of root also makes root its parent, so nothing here is
        // left without an owner.
        for (QWidget *w :
             std::initializer_list<QWidget *>{spin, dspin, combo, editCombo, edit, unnamedEdit, spinboxNamedEdit})
            layout->addWidget(w);
    }

    // The names a binder must find on a Panel, and no others. It has to stay in step with the
    // constructor and with fillStore(), which writes the same nine keys.
    static QStringList boundKeys()
    {
        QStringList keys{QStringLiteral("radioA"), QStringLiteral("radioB"),    QStringLiteral("checkableGroup"),
                         QStringLiteral("check"),  QStringLiteral("spin"),      QStringLiteral("dspin"),
                         QStringLiteral("combo"),  QStringLiteral("editCombo"), QStringLiteral("edit")};
        // The caller sorts the store's keys as well, so the comparison does not depend on the
        // order in which the store lists them.
        keys.sort();
        return keys;
    }

    // Replaces the store's content with one value per bound control. The widgets stay as they are
    // until setValues() is called. Apart from radioA and the group box, the values differ from the
    // panel's start values, so a control that was not loaded shows up: spin is 42 against 1, combo
    // is Beta against Alpha.
    void fillStore() const
    {
        QHash<QString, QVariant> v;
        v.insert(QStringLiteral("radioA"), false);
        v.insert(QStringLiteral("radioB"), true);
        v.insert(QStringLiteral("checkableGroup"), true); // unchecked would disable the check box inside
        v.insert(QStringLiteral("check"), true);
        v.insert(QStringLiteral("spin"), 42);
        v.insert(QStringLiteral("dspin"), 2.5);
        v.insert(QStringLiteral("combo"), QStringLiteral("Beta"));
        v.insert(QStringLiteral("editCombo"), QStringLiteral("all"));
        v.insert(QStringLiteral("edit"), QStringLiteral("[a-z]+"));
        Settings::Controllers().replaceAll(v);
    }
};

// Copies the store into a hash of its own, which later writes to the store do not change. Two such
// copies compare equal when they hold the same keys and values, in whatever order.
QHash<QString, QVariant> storeSnapshot()
{
    QHash<QString, QVariant> all;
    const QStringList keys = Settings::Controllers().keys();
    for (const QString &k : keys)
        all.insert(k, Settings::Controllers().value(k));
    return all;
}

} // namespace

// Qt Test runs the private slots in the order declared, calling init() before each function and
// before each data row. A slot ending in _data only supplies rows to the function of the same
// name.
class TestSettingsIO : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void storeBindsExactlyTheNamedControls();
    void loadSetsEveryKindWithoutReactions();
    void loadComboByExactText_data();
    void loadComboByExactText();
    void loadLeavesControlWithoutStoredValue();
    void everyChangeStoresFullSnapshot_data();
    void everyChangeStoresFullSnapshot();
    void editableComboStoresTypedText();
    void storeRunsBeforeLaterHandlers();
    void assignToSettingReplacesOneValue();

private:
    std::unique_ptr<TestFolder> tmp_; // a fresh folder for every test function
};

void TestSettingsIO::init()
{
    // The new folder is built before the assignment destroys the old one, so from the second call
    // on two of them exist for a moment.
    tmp_ = std::make_unique<TestFolder>();
    // When a check in init() fails, Qt Test skips the test function that would have followed.
    QVERIFY(tmp_->isValid());
}

// Starts from an empty store, so the keys found afterwards are those that storeValues() wrote.
void TestSettingsIO::storeBindsExactlyTheNamedControls()
{
    Panel p;
    SettingsIO io(&p.root);
    Settings::Controllers().replaceAll({});
    io.storeValues();

    QStringList keys = Settings::Controllers().keys();
    keys.sort();
    // No key for the plain group box, the unnamed edit field, the field named like a spin box's
    // editor, or the edit fields inside the spin boxes and the editable drop-down box.
    QCOMPARE(keys, Panel::boundKeys());
    // These three are the panel's untouched start values: the low end of the range, the first
    // item, and the tick that comes with being checkable.
    QCOMPARE(Settings::Controllers().value("spin"), QVariant(1));
    QCOMPARE(Settings::Controllers().value("combo"), QVariant(QStringLiteral("Alpha")));
    QCOMPARE(Settings::Controllers().value("checkableGroup"), QVariant(true));
}

// Loads a filled store into a fresh panel, then checks three things: the controls took the values,
// their change signals stayed silent, and the store is as it was. If a load did set off the
// binder's own handlers, a snapshot taken halfway could write Alpha over the stored Beta before
// combo was reached.
void TestSettingsIO::loadSetsEveryKindWithoutReactions()
{
    Panel p;
    SettingsIO io(&p.root);
    p.fillStore();
    const auto before = storeSnapshot();

    // The spies are attached after the store is filled and before the load. Each watched control
    // does change, for example spin from 1 to 42, so a load that let signals through would give a
    // count above 0.
    QSignalSpy radioClicks(p.radioB, &QRadioButton::toggled);
    // valueChanged has an int and a text form in Qt 5, so the overload has to be named.
    QSignalSpy spinChanges(p.spin, QOverload<int>::of(&QSpinBox::valueChanged));
    QSignalSpy comboChanges(p.combo, QOverload<int>::of(&QComboBox::currentIndexChanged));
    QSignalSpy editChanges(p.edit, &QLineEdit::textChanged);
    QSignalSpy editComboChanges(p.editCombo, &QComboBox::editTextChanged);
    io.setValues();

    QVERIFY(!p.radioA->isChecked());
    QVERIFY(p.radioB->isChecked());
    QVERIFY(p.checkableGroup->isChecked());
    QVERIFY(p.check->isChecked());
    QCOMPARE(p.spin->value(), 42);
    QCOMPARE(p.dspin->value(), 2.5);
    QCOMPARE(p.combo->currentText(), QStringLiteral("Beta"));
    QCOMPARE(p.editCombo->currentText(), QStringLiteral("all"));
    QCOMPARE(p.edit->text(), QStringLiteral("[a-z]+"));

    QCOMPARE(radioClicks.count(), 0);
    QCOMPARE(spinChanges.count(), 0);
    QCOMPARE(comboChanges.count(), 0);
    QCOMPARE(editChanges.count(), 0);
    QCOMPARE(editComboChanges.count(), 0);
    QCOMPARE(storeSnapshot(), before);
}

// The index column is the expected currentIndex(), where -1 means that no item is selected.
void TestSettingsIO::loadComboByExactText_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("index");
    QTest::newRow("exact") << QStringLiteral("Gamma") << 2;
    QTest::newRow("other case") << QStringLiteral("beta") << -1;
    QTest::newRow("prefix only") << QStringLiteral("Bet") << -1;
    QTest::newRow("trailing blank") << QStringLiteral("Beta ") << -1;
    // An empty stored text is still a stored value and clears the selection. A missing key leaves
    // the control alone, as loadLeavesControlWithoutStoredValue() checks.
    QTest::newRow("empty") << QString() << -1;
}

void TestSettingsIO::loadComboByExactText()
{
    QFETCH(QString, stored);
    QFETCH(int, index);
    Panel p;
    SettingsIO io(&p.root);
    p.fillStore();
    // Overrides the Beta from fillStore(). As the panel starts at index 0, a result of -1 shows
    // that the load cleared the selection and did not merely skip the control.
    Settings::Controllers().setValue("combo", stored);
    io.setValues();
    QCOMPARE(p.combo->currentIndex(), index);
}

void TestSettingsIO::loadLeavesControlWithoutStoredValue()
{
    Panel p;
    // Neither 7 nor index 2 is a start value, so a load that reset controls with no stored value
    // would be noticed. Both are set before the binder exists, so it has no part in the change.
    p.spin->setValue(7);
    p.combo->setCurrentIndex(2);
    SettingsIO io(&p.root);
    Settings::Controllers().replaceAll({});
    io.setValues();
    QCOMPARE(p.spin->value(), 7);
    QCOMPARE(p.combo->currentIndex(), 2);
    // Looking up a missing key while loading must not create it.
    QVERIFY(Settings::Controllers().keys().isEmpty());
}

// The words pick a branch in everyChangeStoresFullSnapshot(), and "edit" is the one left to its
// final else. The editable drop-down box has its own test, editableComboStoresTypedText().
void TestSettingsIO::everyChangeStoresFullSnapshot_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("radio clicked") << QStringLiteral("radio");
    QTest::newRow("checkable group clicked") << QStringLiteral("group");
    QTest::newRow("check box clicked") << QStringLiteral("check");
    QTest::newRow("spin box stepped") << QStringLiteral("spin");
    QTest::newRow("decimal spin box set") << QStringLiteral("dspin");
    QTest::newRow("combo index") << QStringLiteral("combo");
    QTest::newRow("text typed") << QStringLiteral("edit");
}

// Loads a known state, spoils the store, changes one control as a user would, and then expects the
// store to mirror the whole panel and not just the changed control.
void TestSettingsIO::everyChangeStoresFullSnapshot()
{
    QFETCH(QString, change);
    Panel p;
    p.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&p.root));
    SettingsIO io(&p.root);
    p.fillStore();
    io.setValues();
    // Stale values under every key: a single change must rewrite all of them.
    for (const QString &key : Panel::boundKeys())
        Settings::Controllers().setValue(key, QStringLiteral("stale"));

    // click() behaves as a mouse click; a click at the centre of a wide button can miss its label.
    if (change == QLatin1String("radio"))
        p.radioA->click();
    else if (change == QLatin1String("group"))
        QTest::keyClick(p.checkableGroup, Qt::Key_Space); // a key press is a click, as by mouse
    else if (change == QLatin1String("check"))
        p.check->click();
    else if (change == QLatin1String("spin"))
        p.spin->stepUp();
    else if (change == QLatin1String("dspin"))
        p.dspin->setValue(3.25);
    else if (change == QLatin1String("combo"))
        p.combo->setCurrentIndex(0);
    else
        QTest::keyClicks(p.edit, QStringLiteral("x"));

    // The expected values are read from the widgets, so the same checks serve each row. In the
    // radio row, radioA is now true and radioB false, and both must be stored.
    SettingsGroup &s = Settings::Controllers();
    QCOMPARE(s.value("radioA"), QVariant(p.radioA->isChecked()));
    QCOMPARE(s.value("radioB"), QVariant(p.radioB->isChecked()));
    QCOMPARE(s.value("checkableGroup"), QVariant(p.checkableGroup->isChecked()));
    // Unticking the group box disables this check box but does not untick it, so in the group row
    // the stored value remains true.
    QCOMPARE(s.value("check"), QVariant(p.check->isChecked()));
    QCOMPARE(s.value("spin"), QVariant(p.spin->value()));
    QCOMPARE(s.value("dspin"), QVariant(p.dspin->value()));
    QCOMPARE(s.value("combo"), QVariant(p.combo->currentText()));
    // No row changes this control, so the text loaded from fillStore() must be written back over
    // the stale one.
    QCOMPARE(s.value("editCombo"), QVariant(QStringLiteral("all")));
    QCOMPARE(s.value("edit"), QVariant(p.edit->text()));
}

void TestSettingsIO::editableComboStoresTypedText()
{
    Panel p;
    p.root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&p.root));
    SettingsIO io(&p.root);
    p.fillStore();
    io.setValues();

    QStringList seen;
    // Qt calls directly connected handlers in the order of connection. This one is connected after
    // the binder is set up and loaded, so it should read the new text and not the one before it.
    QObject::connect(p.editCombo, &QComboBox::editTextChanged, &p.root,
                     [&seen] { seen << Settings::Controllers().text("editCombo"); });
    p.editCombo->lineEdit()->clear();
    // Neither "10" nor "all" begins with 2, so the box's own completion adds nothing. Clearing and
    // two key presses give three changes: empty, "2", "25".
    QTest::keyClicks(p.editCombo->lineEdit(), QStringLiteral("25"));
    QCOMPARE(seen, (QStringList{QString(), QStringLiteral("2"), QStringLiteral("25")}));
}

void TestSettingsIO::storeRunsBeforeLaterHandlers()
{
    Panel p;
    SettingsIO io(&p.root);
    p.fillStore();
    io.setValues();
    // Both start as invalid variants, so a handler that never ran fails the comparison too.
    QVariant seenBySpinHandler;
    QVariant seenByCheckHandler;
    QObject::connect(p.spin, QOverload<int>::of(&QSpinBox::valueChanged), &p.root,
                     [&] { seenBySpinHandler = Settings::Controllers().value("spin"); });
    QObject::connect(p.check, &QCheckBox::clicked, &p.root,
                     [&] { seenByCheckHandler = Settings::Controllers().value("check"); });
    // 43 differs from the loaded 42. Setting the same number again would emit no signal.
    p.spin->setValue(43);
    // The box was loaded as ticked, so one click turns it to false.
    p.check->click();
    QCOMPARE(seenBySpinHandler, QVariant(43));
    QCOMPARE(seenByCheckHandler, QVariant(false));
}

// The panel is never loaded here, so its controls still hold start values such as Alpha. Had
// assignToSetting() taken a full snapshot, Alpha would have replaced the stored Beta and the
// comparison would fail.
void TestSettingsIO::assignToSettingReplacesOneValue()
{
    Panel p;
    SettingsIO io(&p.root);
    p.fillStore();
    const auto before = storeSnapshot();
    io.assignToSetting(QStringLiteral("spin"), 9);
    auto expected = before;
    expected.insert(QStringLiteral("spin"), 9);
    QCOMPARE(storeSnapshot(), expected);
}

// With QtWidgets included, this macro creates a QApplication, which the widgets need.
QTEST_MAIN(TestSettingsIO)
#include "tst_settingsio.moc"
