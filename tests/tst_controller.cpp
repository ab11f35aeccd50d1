// The parameter panel: its form and defaults, the rules that keep lengths, open slots and sort keys
// consistent, its signals, and that what it shows always reaches the settings store.
#include "Settings.h"
#include "helpers/RunInputs.h"
#include "support/TestFolder.h"
#include "widgetController.h"

#include <QtTest>

#include <memory>

namespace {

// Reads the items in list order, so a comparison with an expected list checks the order of the
// entries as well as their texts.
QStringList itemsOf(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Both ends are included: range(0, 2) gives "0", "1", "2". If from is above to, the loop does not
// run and the list is empty.
QStringList range(int from, int to)
{
    QStringList items;
    for (int i = from; i <= to; ++i)
        items << QString::number(i);
    return items;
}

// Builds the expected sort list for a number of open slots. The three fixed keys come first, then
// a ttr and norm_ent pair per slot, so sortKeys(2) has seven entries and ttr_s2 stands at index 5.
// With a count of 0 the fixed keys alone remain. The order matters, because the tests compare
// whole lists and also select by index.
QStringList sortKeys(int slotCount)
{
    QStringList keys{QStringLiteral("alphabetical"), QStringLiteral("freq"), QStringLiteral("doc_freq")};
    for (int k = 1; k <= slotCount; ++k)
        keys << QStringLiteral("ttr_s%1").arg(k) << QStringLiteral("norm_ent_s%1").arg(k);
    return keys;
}

// These strings serve both as object names of widgets in the panel and as keys in the settings
// store. comboBoxTokenDefinition is left out because its pattern is stored under
// lineEditTokenDefinition. A control added to the store needs its key here too, or the loops over
// this array will pass it by.
const char *const kBound[] = {"comboBoxMinGramSize",
                              "comboBoxMaxGramSize",
                              "comboBoxSlotSize",
                              "checkBoxInnerSlots",
                              "checkBoxNoLineBreakCrossing",
                              "lineEditTokenDefinition",
                              "comboBoxResultSize",
                              "spinBoxMinFreq",
                              "spinBoxMinRange",
                              "comboBoxSortFilter",
                              "radioButtonCaseInsens",
                              "radioButtonCaseSens",
                              "radioButtonNumRepNum",
                              "radioButtonNumRepEachDigit",
                              "radioButtonNumLeaveAsIs",
                              "checkBoxWordBoundaries"};

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is not a test itself: it fills
// the table for the slot of the same name, which then runs once per row. init() runs before every
// such run, so rows do not share a panel.
class TestController : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void formHasEveryControl_data();
    void formHasEveryControl();
    void defaultsAtStart();
    void constructionStoresWhatItShows();
    void lengthsStayOrdered_data();
    void lengthsStayOrdered();
    void innerSlots_data();
    void innerSlots();
    void openSlotsGiveSortKeys_data();
    void openSlotsGiveSortKeys();
    void sortKeyPosition_data();
    void sortKeyPosition();
    void extraMeasureSortKeys_data();
    void extraMeasureSortKeys();
    void openSlotCountReachesStore();
    void optionClicksRaiseLoadCorpus_data();
    void optionClicksRaiseLoadCorpus();
    void buttonsRaiseTheirSignals();
    void tokenDefinitionEditRaisesNothing();
    void tokenDefinitionPatterns_data();
    void tokenDefinitionPatterns();
    void typedPatternComesBack();
    void wordBoundariesReindex();
    void resultSizeTyping();
    void resultSizeValidator_data();
    void resultSizeValidator();
    void minimumsReachTheLargestCount_data();
    void minimumsReachTheLargestCount();
    void stepSpinBoxStoresAll();
    void destroyingPanelKeepsStore();

private:
    // A fresh panel on the defaults, shown so that clicks and typing reach it.
    Controller *makePanel();
    // Its checks return from this helper alone when they fail. The failure is recorded, but the
    // calling test carries on with its next line.
    void verifyStoreMatches(const Controller &c);

    std::unique_ptr<TestFolder> tmp_; // a fresh folder for every test function
    // Declared after tmp_, so it is destroyed first: when the test object goes away, the last
    // panel is gone before its folder is.
    QScopedPointer<Controller> panel_;
};

// Drops the panel of the previous run, so a test that needs one has to call makePanel() itself.
// That leaves room to write settings before the panel is built, as extraMeasureSortKeys() and
// typedPatternComesBack() do.
void TestController::init()
{
    tmp_ = std::make_unique<TestFolder>();
    QVERIFY(tmp_->isValid());
    panel_.reset();
}

// The returned pointer stays owned by panel_: callers must not delete it, and it is valid until
// the next reset. The new panel is constructed before reset() deletes an old one, so a test that
// wants the old one gone first calls panel_.reset() itself.
Controller *TestController::makePanel()
{
    panel_.reset(new Controller);
    panel_->show();
    // A warning rather than QVERIFY, since that macro leaves with a plain return and cannot be
    // used in a function that returns a pointer.
    if (!QTest::qWaitForWindowExposed(panel_.data()))
        qWarning("panel not exposed");
    return panel_.data();
}

// Walks the widgets found in the panel instead of a fixed list, so a new combo box, check box or
// radio button is covered without a change here. Its object name must then be its key in the
// store. Spin boxes and the token edit field are not found by these loops and are named one by one
// at the end.
void TestController::verifyStoreMatches(const Controller &c)
{
    SettingsGroup &s = Settings::Controllers();
    for (QComboBox *box : c.findChildren<QComboBox *>()) {
        if (box == c.comboBoxTokenDefinition)
            continue; // bound through its edit field, below
        // The store holds the text shown, not the index. Lists such as the sort keys change
        // length, so an index could come to mean a different entry.
        QCOMPARE(s.text(box->objectName()), box->currentText());
    }
    for (QAbstractButton *b : c.findChildren<QAbstractButton *>()) {
        // Push buttons raise an action and have no lasting state to store. Check boxes and radio
        // buttons go on to the comparison.
        if (qobject_cast<QPushButton *>(b))
            continue;
        QCOMPARE(s.value(b->objectName()), QVariant(b->isChecked()));
    }
    QCOMPARE(s.value("spinBoxMinFreq"), QVariant(c.spinBoxMinFreq->value()));
    QCOMPARE(s.value("spinBoxMinRange"), QVariant(c.spinBoxMinRange->value()));
    QCOMPARE(s.text("lineEditTokenDefinition"), c.lineEditTokenDefinition->text());
}

// An empty name marks a row for a label, which is looked up by its text. The other rows look up a
// control by object name and compare its caption. The trailing space in the token label belongs to
// the expected text, as the comparison is exact.
void TestController::formHasEveryControl_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::newRow("start") << QStringLiteral("pushButtonStart") << QStringLiteral("Start");
    QTest::newRow("sort") << QStringLiteral("pushButtonSort") << QStringLiteral("Apply Filters");
    QTest::newRow("inner") << QStringLiteral("checkBoxInnerSlots") << QStringLiteral("Only inner slots");
    QTest::newRow("linebreak") << QStringLiteral("checkBoxNoLineBreakCrossing")
                               << QStringLiteral("No linebreak crossing");
    QTest::newRow("insens") << QStringLiteral("radioButtonCaseInsens") << QStringLiteral("insensitive");
    QTest::newRow("sens") << QStringLiteral("radioButtonCaseSens") << QStringLiteral("sensitive");
    QTest::newRow("repnum") << QStringLiteral("radioButtonNumRepNum") << QStringLiteral("replace numbers by #");
    QTest::newRow("repdigit") << QStringLiteral("radioButtonNumRepEachDigit")
                              << QStringLiteral("replace each digit by #");
    QTest::newRow("asis") << QStringLiteral("radioButtonNumLeaveAsIs") << QStringLiteral("leave as is");
    QTest::newRow("group result") << QStringLiteral("groupBox") << QStringLiteral("Result Filter");
    QTest::newRow("group sort") << QStringLiteral("sort_rbs") << QStringLiteral("Sort Filter");
    QTest::newRow("group case") << QStringLiteral("case_rbs") << QStringLiteral("Case");
    QTest::newRow("group numbers") << QStringLiteral("number_proc_rbs") << QStringLiteral("Number Processing");
    QTest::newRow("label min") << QString() << QStringLiteral("N-Gram Min. Length");
    QTest::newRow("label max") << QString() << QStringLiteral("Max. Length");
    QTest::newRow("label slots") << QString() << QStringLiteral("Open Slots");
    QTest::newRow("label token") << QString() << QStringLiteral("Token Definition (Regex): ");
    QTest::newRow("label size") << QString() << QStringLiteral("Results Displayed");
    QTest::newRow("label freq") << QString() << QStringLiteral("Minimum freq");
    QTest::newRow("label range") << QString() << QStringLiteral("Minimum docfreq");
}

// Needs no window: the controls exist once the panel is constructed, so a local Controller that is
// not shown is enough. A control that is neither a button nor a group box would be checked for
// existence alone.
void TestController::formHasEveryControl()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    Controller c;
    if (name.isEmpty()) {
        bool found = false;
        for (QLabel *label : c.findChildren<QLabel *>())
            found = found || label->text() == text;
        QVERIFY2(found, qPrintable(text));
        return;
    }
    QObject *control = c.findChild<QObject *>(name);
    // Stops here when the name is not found, before the pointer is used below. The message carries
    // the name that was looked for.
    QVERIFY2(control, qPrintable(name));
    if (auto *button = qobject_cast<QAbstractButton *>(control))
        QCOMPARE(button->text(), text);
    else if (auto *group = qobject_cast<QGroupBox *>(control)) {
        QCOMPARE(group->title(), text);
        QVERIFY(!group->isCheckable());
        // family() returns the family that was asked for, not the one the system ends up drawing
        // with, so this holds on machines without that font.
        QCOMPARE(group->font().family(), QStringLiteral("MS UI Gothic"));
    }
}

void TestController::defaultsAtStart()
{
    Controller &c = *makePanel();
    QCOMPARE(c.comboBoxMinGramSize->currentText(), QStringLiteral("3"));
    QCOMPARE(c.comboBoxMaxGramSize->currentText(), QStringLiteral("3"));
    QCOMPARE(itemsOf(c.comboBoxMinGramSize), range(1, 10));
    QCOMPARE(itemsOf(c.comboBoxMaxGramSize), range(1, 10));
    // The open slots run up to one less than the maximum length: with a maximum of 3 the choices
    // are 0, 1 and 2, so at least one position of the n-gram stays filled.
    QCOMPARE(itemsOf(c.comboBoxSlotSize), range(0, 2));
    QCOMPARE(c.comboBoxSlotSize->currentText(), QStringLiteral("0"));
    QCOMPARE(itemsOf(c.comboBoxSortFilter), sortKeys(0));
    QCOMPARE(c.comboBoxSortFilter->currentText(), QStringLiteral("freq"));
    QCOMPARE(itemsOf(c.comboBoxResultSize),
             (QStringList{QStringLiteral("10"), QStringLiteral("50"), QStringLiteral("100"), QStringLiteral("500"),
                          QStringLiteral("1000"), QStringLiteral("all")}));
    QCOMPARE(c.comboBoxResultSize->currentText(), QStringLiteral("100"));
    QVERIFY(c.comboBoxResultSize->isEditable());
    QVERIFY(!c.comboBoxMinGramSize->isEditable());
    QVERIFY(!c.comboBoxSortFilter->isEditable());
    QCOMPARE(c.spinBoxMinFreq->value(), 1);
    QCOMPARE(c.spinBoxMinRange->value(), 1);
    QCOMPARE(c.spinBoxMinFreq->minimum(), 1);
    // The largest value of a 32-bit signed int. minimumsReachTheLargestCount() types this number
    // to show that it also arrives in the store and in Filters.
    QCOMPARE(c.spinBoxMinFreq->maximum(), 2147483647);
    QCOMPARE(c.spinBoxMinRange->maximum(), 2147483647);
    QVERIFY(c.radioButtonCaseInsens->isChecked());
    QVERIFY(!c.radioButtonCaseSens->isChecked());
    QVERIFY(c.radioButtonNumLeaveAsIs->isChecked());
    QVERIFY(!c.checkBoxInnerSlots->isChecked());
    QVERIFY(!c.checkBoxNoLineBreakCrossing->isChecked());
    QCOMPARE(c.lineEditTokenDefinition->text(), QStringLiteral("[\\p{Letter}\\p{Number}]+"));
    QCOMPARE(c.sizePolicy().horizontalPolicy(), QSizePolicy::Maximum);
    QCOMPARE(c.sizePolicy().verticalPolicy(), QSizePolicy::Maximum);
}

// Building a panel must leave the store holding the default values, with no key missing and none
// added. Both the stored values and the set of keys are compared with
// Settings::controllerDefaults().
void TestController::constructionStoresWhatItShows()
{
    const QHash<QString, QVariant> defaults = Settings::controllerDefaults();
    Controller &c = *makePanel();
    for (const char *key : kBound)
        QCOMPARE(Settings::Controllers().value(key), defaults.value(QLatin1String(key)));
    verifyStoreMatches(c);
    // Exactly the sixteen controls and the item lists: nothing from inner edit fields.
    QStringList keys = Settings::Controllers().keys();
    // The defaults come from a hash, which has no fixed order, so both key lists are sorted before
    // they are compared.
    keys.sort();
    QStringList expected = defaults.keys();
    expected.sort();
    QCOMPARE(keys, expected);
}

// The length just changed wins and the other one follows it when the order would break: a minimum
// of 5 over a maximum of 3 gives 5 and 5, a maximum of 2 under a minimum of 3 gives 2 and 2. A
// change that keeps the order leaves the other length alone. The slot list depends on the maximum,
// not on the minimum, so lowering the minimum to 1 leaves it at 0 to 2.
void TestController::lengthsStayOrdered_data()
{
    QTest::addColumn<bool>("changeMin");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("expectedMin");
    QTest::addColumn<QString>("expectedMax");
    QTest::addColumn<QStringList>("slotItems");
    QTest::newRow("min 5 over max 3") << true << 5 << QStringLiteral("5") << QStringLiteral("5") << range(0, 4);
    QTest::newRow("max 2 under min 3") << false << 2 << QStringLiteral("2") << QStringLiteral("2") << range(0, 1);
    QTest::newRow("min 1 below max") << true << 1 << QStringLiteral("1") << QStringLiteral("3") << range(0, 2);
    QTest::newRow("max 10") << false << 10 << QStringLiteral("3") << QStringLiteral("10") << range(0, 9);
    QTest::newRow("max 1 under min 3") << false << 1 << QStringLiteral("1") << QStringLiteral("1")
                                       << QStringList{QStringLiteral("0")};
}

// Changes one of the two boxes and then checks both of them, the slot list and the store, because
// a single change may have to reach all of these. The lists start at length 1, so length 5 is
// index 4.
void TestController::lengthsStayOrdered()
{
    QFETCH(bool, changeMin);
    QFETCH(int, length);
    QFETCH(QString, expectedMin);
    QFETCH(QString, expectedMax);
    QFETCH(QStringList, slotItems);
    Controller &c = *makePanel();
    (changeMin ? c.comboBoxMinGramSize : c.comboBoxMaxGramSize)->setCurrentIndex(length - 1);
    QCOMPARE(c.comboBoxMinGramSize->currentText(), expectedMin);
    QCOMPARE(c.comboBoxMaxGramSize->currentText(), expectedMax);
    QCOMPARE(itemsOf(c.comboBoxSlotSize), slotItems);
    verifyStoreMatches(c);
}

// With inner slots on, the largest count drops from maximum minus 1 to maximum minus 2, as both
// ends of the n-gram stay filled. For a maximum of 5 the list goes from 0 to 4 down to 0 to 3, and
// a count of 4 is cut to 3. A count that still fits is kept, and for a maximum of 2 only "0" is
// left.
void TestController::innerSlots_data()
{
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<int>("slotsBefore");
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QString>("selected");
    QTest::newRow("max 3, slots 2") << 3 << 2 << range(0, 1) << QStringLiteral("1");
    QTest::newRow("max 3, slots 1") << 3 << 1 << range(0, 1) << QStringLiteral("1");
    QTest::newRow("max 2, slots 1") << 2 << 1 << QStringList{QStringLiteral("0")} << QStringLiteral("0");
    QTest::newRow("max 5, slots 4") << 5 << 4 << range(0, 3) << QStringLiteral("3");
    QTest::newRow("max 5, slots 0") << 5 << 0 << range(0, 3) << QStringLiteral("0");
}

void TestController::innerSlots()
{
    QFETCH(int, maxLength);
    QFETCH(int, slotsBefore);
    QFETCH(QStringList, items);
    QFETCH(QString, selected);
    Controller &c = *makePanel();
    // The minimum goes to 1 first, so that the maximum set next, even 2, does not move it. The
    // slot count comes last because its list is refilled from the maximum: count 4 has no item
    // until the maximum is 5.
    c.comboBoxMinGramSize->setCurrentIndex(0);
    c.comboBoxMaxGramSize->setCurrentIndex(maxLength - 1);
    c.comboBoxSlotSize->setCurrentIndex(slotsBefore);
    QTest::mouseClick(c.checkBoxInnerSlots, Qt::LeftButton);
    QVERIFY(c.checkBoxInnerSlots->isChecked());
    QCOMPARE(itemsOf(c.comboBoxSlotSize), items);
    QCOMPARE(c.comboBoxSlotSize->currentText(), selected);
    // Cutting the slot count must also take away the sort keys of the lost slot. In the first row
    // the count falls from 2 to 1, so ttr_s2 and norm_ent_s2 have to go.
    QCOMPARE(itemsOf(c.comboBoxSortFilter), sortKeys(selected.toInt()));
    verifyStoreMatches(c);

    // Turning it off again gives the full list back; the count stays.
    QTest::mouseClick(c.checkBoxInnerSlots, Qt::LeftButton);
    QCOMPARE(itemsOf(c.comboBoxSlotSize), range(0, maxLength - 1));
    // A count that was cut is not brought back: after starting with 2 slots at a maximum of 3, the
    // box shows 1 here although 2 is on offer again.
    QCOMPARE(c.comboBoxSlotSize->currentText(), selected);
    verifyStoreMatches(c);
}

void TestController::openSlotsGiveSortKeys_data()
{
    QTest::addColumn<int>("slotCount");
    QTest::newRow("0") << 0;
    QTest::newRow("1") << 1;
    QTest::newRow("2") << 2;
    QTest::newRow("4") << 4;
}

void TestController::openSlotsGiveSortKeys()
{
    QFETCH(int, slotCount);
    Controller &c = *makePanel();
    // Index 4 is a maximum length of 5, which offers counts 0 to 4 and so covers the largest row
    // of the table.
    c.comboBoxMaxGramSize->setCurrentIndex(4);
    c.comboBoxSlotSize->setCurrentIndex(slotCount);
    const QStringList keys = itemsOf(c.comboBoxSortFilter);
    QCOMPARE(keys, sortKeys(slotCount));
    // Three fixed keys and two per slot, for example 11 keys for 4 slots. This checks the
    // sortKeys() helper along with the panel.
    QCOMPARE(keys.size(), 3 + 2 * slotCount);
    QCOMPARE(c.comboBoxSortFilter->currentText(), QStringLiteral("freq"));
}

// The chosen key is kept as long as the new list still has it, and otherwise becomes "doc_freq".
// Starting from 2 slots, "max 2" cuts the count to 1: ttr_s1 survives that, while norm_ent_s2
// loses its slot and falls back. Raising the minimum to 5 lifts the maximum with it, so the 2
// slots still fit and the key stays.
void TestController::sortKeyPosition_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ttr_s1, min raised above max")
        << QStringLiteral("ttr_s1") << QStringLiteral("min 5") << QStringLiteral("ttr_s1");
    QTest::newRow("ttr_s1, max lowered below min")
        << QStringLiteral("ttr_s1") << QStringLiteral("max 2") << QStringLiteral("ttr_s1");
    QTest::newRow("norm_ent_s2, slots to 3")
        << QStringLiteral("norm_ent_s2") << QStringLiteral("slots 3") << QStringLiteral("norm_ent_s2");
    QTest::newRow("norm_ent_s2, slots to 1")
        << QStringLiteral("norm_ent_s2") << QStringLiteral("slots 1") << QStringLiteral("doc_freq");
    QTest::newRow("norm_ent_s2, slots to 0")
        << QStringLiteral("norm_ent_s2") << QStringLiteral("slots 0") << QStringLiteral("doc_freq");
    QTest::newRow("norm_ent_s2, max cut to 2")
        << QStringLiteral("norm_ent_s2") << QStringLiteral("max 2") << QStringLiteral("doc_freq");
    QTest::newRow("alphabetical, slots to 0")
        << QStringLiteral("alphabetical") << QStringLiteral("slots 0") << QStringLiteral("alphabetical");
}

void TestController::sortKeyPosition()
{
    QFETCH(QString, key);
    QFETCH(QString, action);
    QFETCH(QString, expected);
    Controller &c = *makePanel();
    c.comboBoxMaxGramSize->setCurrentIndex(3); // lengths 3 to 4: up to three open slots
    c.comboBoxSlotSize->setCurrentIndex(2);
    c.comboBoxSortFilter->setCurrentIndex(c.comboBoxSortFilter->findText(key));
    // findText() gives -1 for a key that is not in the list, which would leave the box with no
    // selection. This check catches a mistyped row before the action is tried.
    QCOMPARE(c.comboBoxSortFilter->currentText(), key);

    // An action is a word and a number, such as "max 2". The length lists begin at 1, so they take
    // index n - 1, while the slot list begins at 0 and takes n itself.
    const QStringList parts = action.split(QLatin1Char(' '));
    const int n = parts.at(1).toInt();
    if (parts.at(0) == QLatin1String("min"))
        c.comboBoxMinGramSize->setCurrentIndex(n - 1);
    else if (parts.at(0) == QLatin1String("max"))
        c.comboBoxMaxGramSize->setCurrentIndex(n - 1);
    else
        c.comboBoxSlotSize->setCurrentIndex(n);

    QCOMPARE(c.comboBoxSortFilter->currentText(), expected);
    QCOMPARE(Settings::Controllers().text("comboBoxSortFilter"), expected);
    verifyStoreMatches(c);
}

// With the extra measures on, freq_pm, dp and one pred key per slot follow the usual keys, so
// their index moves with the slot count. With 2 slots dp is at index 8, and with 0 slots it is at
// index 4. The selection therefore has to be found again by text. Switching the measures off
// removes dp and gives "doc_freq", while ttr_s2 is unaffected.
void TestController::extraMeasureSortKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("expected");
    const QStringList measures{"freq_pm", "dp"};
    QTest::newRow("pred_s2, slots to 3") << QStringLiteral("pred_s2") << QStringLiteral("slots 3")
                                         << sortKeys(3) + measures + QStringList{"pred_s1", "pred_s2", "pred_s3"}
                                         << QStringLiteral("pred_s2");
    QTest::newRow("pred_s2, slots to 1") << QStringLiteral("pred_s2") << QStringLiteral("slots 1")
                                         << sortKeys(1) + measures + QStringList{"pred_s1"}
                                         << QStringLiteral("doc_freq");
    QTest::newRow("dp, slots to 0") << QStringLiteral("dp") << QStringLiteral("slots 0") << sortKeys(0) + measures
                                    << QStringLiteral("dp");
    QTest::newRow("dp, measures off") << QStringLiteral("dp") << QStringLiteral("off") << sortKeys(2)
                                      << QStringLiteral("doc_freq");
    QTest::newRow("ttr_s2, measures off")
        << QStringLiteral("ttr_s2") << QStringLiteral("off") << sortKeys(2) << QStringLiteral("ttr_s2");
}

void TestController::extraMeasureSortKeys()
{
    QFETCH(QString, key);
    QFETCH(QString, action);
    QFETCH(QStringList, keys);
    QFETCH(QString, expected);
    // Set before the panel is built, so that its sort list already offers the extra keys when the
    // row's key is looked up.
    Settings::Controllers().setValue("actionExtra_Measures", true);
    Controller &c = *makePanel();
    c.comboBoxMaxGramSize->setCurrentIndex(3); // lengths 3 to 4: up to three open slots
    c.comboBoxSlotSize->setCurrentIndex(2);
    c.comboBoxSortFilter->setCurrentIndex(c.comboBoxSortFilter->findText(key));
    QCOMPARE(c.comboBoxSortFilter->currentText(), key);

    if (action == QLatin1String("off")) {
        Settings::Controllers().setValue("actionExtra_Measures", false);
        // The panel is told to refill its sort list after the flag has changed in the store. The
        // key chosen before has to survive this refill if it is still on offer.
        c.updateSortValues();
    } else {
        c.comboBoxSlotSize->setCurrentIndex(action.split(QLatin1Char(' ')).at(1).toInt());
    }
    QCOMPARE(itemsOf(c.comboBoxSortFilter), keys);
    QCOMPARE(c.comboBoxSortFilter->currentText(), expected);
    QCOMPARE(Settings::Controllers().text("comboBoxSortFilter"), expected);
}

// Whoever reacts to a change of the sort box must find the new slot count in the store already.
// Refilling the box changes its index, so the listener records the stored count at each such
// moment.
void TestController::openSlotCountReachesStore()
{
    Controller &c = *makePanel();
    QStringList storedWhenSortChanged;
    connect(c.comboBoxSortFilter, QOverload<int>::of(&QComboBox::currentIndexChanged), &c,
            [&] { storedWhenSortChanged << Settings::Controllers().text("comboBoxSlotSize"); });
    c.comboBoxSlotSize->setCurrentIndex(2);
    QCOMPARE(itemsOf(c.comboBoxSortFilter), sortKeys(2));
    QCOMPARE(Settings::Controllers().text("comboBoxSlotSize"), QStringLiteral("2"));
    QVERIFY(!storedWhenSortChanged.isEmpty());
    // Only the last record counts. Earlier ones may come from the middle of the refill, but by the
    // final change the store has to say 2.
    QCOMPARE(storedWhenSortChanged.last(), QStringLiteral("2"));
    QCOMPARE(Settings::Controllers().text("comboBoxSortFilter"), QStringLiteral("freq"));
}

void TestController::optionClicksRaiseLoadCorpus_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("alsoOff"); // the other button of the group, off after the clicks
    QTest::newRow("sensitive") << QStringLiteral("radioButtonCaseSens") << QStringLiteral("radioButtonCaseInsens");
    QTest::newRow("insensitive (already on)")
        << QStringLiteral("radioButtonCaseInsens") << QStringLiteral("radioButtonCaseSens");
    QTest::newRow("numbers") << QStringLiteral("radioButtonNumRepNum") << QStringLiteral("radioButtonNumLeaveAsIs");
    QTest::newRow("digits") << QStringLiteral("radioButtonNumRepEachDigit")
                            << QStringLiteral("radioButtonNumLeaveAsIs");
    QTest::newRow("as is (already on)") << QStringLiteral("radioButtonNumLeaveAsIs")
                                        << QStringLiteral("radioButtonNumRepNum");
}

// The signal belongs to the click, not to a change of state: the second click meets a button that
// is already on and still has to raise loadCorpus. The store must be written before the signal
// goes out, because its receivers may read the option from there.
void TestController::optionClicksRaiseLoadCorpus()
{
    QFETCH(QString, name);
    QFETCH(QString, alsoOff);
    Controller &c = *makePanel();
    auto *button = c.findChild<QRadioButton *>(name);
    QVERIFY(button);
    QSignalSpy load(&c, &Controller::loadCorpus);
    QList<bool> storedWhenRaised;
    // Reads the store at the moment of the signal. Reading it after the clicks would not tell
    // whether the value was written before or after loadCorpus was raised.
    connect(&c, &Controller::loadCorpus, &c, [&] { storedWhenRaised << Settings::Controllers().flag(name); });
    QTest::mouseClick(button, Qt::LeftButton);
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(load.count(), 2);
    QCOMPARE(storedWhenRaised, (QList<bool>{true, true}));
    QVERIFY(button->isChecked());
    // Buttons of a group exclude each other, and the one that goes off without being clicked must
    // be stored as well.
    QCOMPARE(Settings::Controllers().value(alsoOff), QVariant(false));
    verifyStoreMatches(c);
}

// One panel and three spies serve all the clicks, so the counts add up. Checking the other
// counters after a click shows that it raised its own signal and no other.
void TestController::buttonsRaiseTheirSignals()
{
    Controller &c = *makePanel();
    QSignalSpy start(&c, &Controller::dbreadytogo);
    QSignalSpy sort(&c, &Controller::sortresults);
    QSignalSpy load(&c, &Controller::loadCorpus);
    QTest::mouseClick(c.pushButtonStart, Qt::LeftButton);
    QCOMPARE(start.count(), 1);
    QCOMPARE(sort.count(), 0);
    QTest::mouseClick(c.pushButtonSort, Qt::LeftButton);
    QCOMPARE(sort.count(), 1);
    QCOMPARE(start.count(), 1);
    QTest::mouseClick(c.checkBoxNoLineBreakCrossing, Qt::LeftButton);
    QCOMPARE(load.count(), 1);
    QCOMPARE(Settings::Controllers().value("checkBoxNoLineBreakCrossing"), QVariant(true));
    // The inner-slots box changes the run, not the corpus.
    QTest::mouseClick(c.checkBoxInnerSlots, Qt::LeftButton);
    QCOMPARE(load.count(), 1);
}

// Typing in the pattern field writes the store but starts no work, since a half-typed pattern
// would otherwise be used. The signal for a finished pattern is tested in
// tokenDefinitionPatterns().
void TestController::tokenDefinitionEditRaisesNothing()
{
    Controller &c = *makePanel();
    QSignalSpy start(&c, &Controller::dbreadytogo);
    QSignalSpy sort(&c, &Controller::sortresults);
    QSignalSpy load(&c, &Controller::loadCorpus);
    c.lineEditTokenDefinition->clear();
    QTest::keyClicks(c.lineEditTokenDefinition, QStringLiteral("\\w+"));
    // Counts cannot be negative, so a sum of 0 means that none of the three signals was raised.
    QCOMPARE(start.count() + sort.count() + load.count(), 0);
    QCOMPARE(Settings::Controllers().text("lineEditTokenDefinition"), QStringLiteral("\\w+"));
}

// The item column is the position in the list, and item 0 is also the default pattern. The second
// pattern keeps combining marks within a token. The third joins word parts over an apostrophe or
// hyphen if letters, marks or numbers follow, so "don't" is one token, while a hyphen at the end
// of a word stays outside.
void TestController::tokenDefinitionPatterns_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("letters and numbers") << 0 << QStringLiteral("[\\p{Letter}\\p{Number}]+");
    QTest::newRow("letters, marks and numbers") << 1 << QStringLiteral("[\\p{Letter}\\p{Mark}\\p{Number}]+");
    QTest::newRow("inner apostrophes and hyphens")
        << 2 << QStringLiteral("[\\p{Letter}\\p{Mark}\\p{Number}]+(?:['\u2019-][\\p{Letter}\\p{Mark}\\p{Number}]+)*");
}

void TestController::tokenDefinitionPatterns()
{
    // A pattern picked from the list is the token definition, stored under its key, and committed.
    QFETCH(int, item);
    QFETCH(QString, pattern);
    Controller &c = *makePanel();
    QCOMPARE(c.comboBoxTokenDefinition->count(), 3);
    QVERIFY(c.comboBoxTokenDefinition->isEditable());
    QCOMPARE(c.comboBoxTokenDefinition->lineEdit(), c.lineEditTokenDefinition);
    QCOMPARE(c.comboBoxTokenDefinition->itemText(item), pattern);
    // Puts in a pattern that is not in the list, so the expected text cannot simply be left over
    // from the start, as it would be for item 0. The spies are made after this line and do not see
    // it.
    c.lineEditTokenDefinition->setText(QStringLiteral("\\S+"));
    QSignalSpy committed(&c, &Controller::tokenDefinitionCommitted);
    QSignalSpy load(&c, &Controller::loadCorpus);
    // Setting the index a box already has does nothing, so the box first goes to another item: row
    // 0 goes by way of 1, the other rows by way of 0.
    c.comboBoxTokenDefinition->setCurrentIndex(item == 0 ? 1 : 0); // the box's own index moves on
    c.comboBoxTokenDefinition->setCurrentIndex(item);
    // Changing the index from code does not raise activated(), which stands for a choice by the
    // user, so it is raised by hand. The count of 1 below also shows that the two index changes
    // before it commit nothing.
    emit c.comboBoxTokenDefinition->activated(item);
    QCOMPARE(c.lineEditTokenDefinition->text(), pattern);
    QCOMPARE(Settings::Controllers().text("lineEditTokenDefinition"), pattern);
    QCOMPARE(committed.count(), 1);
    QCOMPARE(load.count(), 0);
    // The pattern has a single place in the store, the key of the edit field. A second key for the
    // box could come to disagree with it.
    QVERIFY(!Settings::Controllers().contains("comboBoxTokenDefinition"));
    verifyStoreMatches(c);
}

// The pattern is put in the store before the panel is built. Loading must not replace it with a
// list item, neither in the field nor in the store.
void TestController::typedPatternComesBack()
{
    // A pattern of the user's own, not in the list, is what a new panel shows.
    Settings::Controllers().setValue("lineEditTokenDefinition", QStringLiteral("\\w+"));
    Controller &c = *makePanel();
    QCOMPARE(c.lineEditTokenDefinition->text(), QStringLiteral("\\w+"));
    QCOMPARE(c.comboBoxTokenDefinition->currentText(), QStringLiteral("\\w+"));
    QCOMPARE(Settings::Controllers().text("lineEditTokenDefinition"), QStringLiteral("\\w+"));
    // Puts the default back, so that the custom pattern does not stay in the store after this
    // test.
    Settings::Controllers().setValue("lineEditTokenDefinition",
                                     Settings::controllerDefaults().value("lineEditTokenDefinition"));
}

// Switching word boundaries either way raises loadCorpus, with the new state already stored, and
// disables or enables the pattern box to match.
void TestController::wordBoundariesReindex()
{
    Controller &c = *makePanel();
    QCOMPARE(c.checkBoxWordBoundaries->text(), QStringLiteral("Word Boundaries"));
    QVERIFY(!c.checkBoxWordBoundaries->isChecked());
    QVERIFY(c.comboBoxTokenDefinition->isEnabled());
    QSignalSpy load(&c, &Controller::loadCorpus);
    QList<bool> storedWhenRaised;
    connect(&c, &Controller::loadCorpus, &c,
            [&] { storedWhenRaised << Settings::Controllers().flag("checkBoxWordBoundaries"); });
    QTest::mouseClick(c.checkBoxWordBoundaries, Qt::LeftButton);
    // The pattern is not used meanwhile, and cannot be edited.
    QVERIFY(!c.comboBoxTokenDefinition->isEnabled());
    // The edit field is a child of the combo box, and Qt disables children along with their
    // parent.
    QVERIFY(!c.lineEditTokenDefinition->isEnabled());
    QTest::mouseClick(c.checkBoxWordBoundaries, Qt::LeftButton);
    QVERIFY(c.comboBoxTokenDefinition->isEnabled());
    QCOMPARE(load.count(), 2);
    QCOMPARE(storedWhenRaised, (QList<bool>{true, false}));
    verifyStoreMatches(c);

    // A panel made while the store says on shows the pattern disabled.
    Settings::Controllers().setValue("checkBoxWordBoundaries", true);
    Controller second;
    QVERIFY(second.checkBoxWordBoundaries->isChecked());
    QVERIFY(!second.comboBoxTokenDefinition->isEnabled());
    // Puts back the value the test began with, so that the switch is not left on in the store.
    Settings::Controllers().setValue("checkBoxWordBoundaries", false);
}

// The store follows the field keystroke by keystroke, including the empty text after clearing and
// the "2" on the way to "25". Code that reads this key therefore has to cope with an empty or
// unfinished number.
void TestController::resultSizeTyping()
{
    Controller &c = *makePanel();
    QStringList stored;
    // Qt calls slots in the order they were connected. This one is connected after the panel was
    // built, so it sees what the panel's own handling has already stored.
    connect(c.comboBoxResultSize, &QComboBox::editTextChanged, &c,
            [&] { stored << Settings::Controllers().text("comboBoxResultSize"); });
    c.comboBoxResultSize->lineEdit()->clear();
    QCOMPARE(Settings::Controllers().text("comboBoxResultSize"), QString());
    QTest::keyClicks(c.comboBoxResultSize->lineEdit(), QStringLiteral("25"));
    QCOMPARE(stored, (QStringList{QString(), QStringLiteral("2"), QStringLiteral("25")}));
    QCOMPARE(c.comboBoxResultSize->count(), 6);
    // Enter keeps the number without adding it to the list; choosing "all" from the list passes the
    // validator by.
    QTest::keyClick(c.comboBoxResultSize->lineEdit(), Qt::Key_Return);
    QCOMPARE(c.comboBoxResultSize->count(), 6);
    QCOMPARE(c.comboBoxResultSize->currentText(), QStringLiteral("25"));
    QCOMPARE(Settings::Controllers().text("comboBoxResultSize"), QStringLiteral("25"));
    QVERIFY(c.comboBoxResultSize->findText(QStringLiteral("25")) < 0);
    // Index 5 is the last of the six entries, "all". Typing that word is refused, as
    // resultSizeValidator() shows.
    c.comboBoxResultSize->setCurrentIndex(5);
    QCOMPARE(Settings::Controllers().text("comboBoxResultSize"), QStringLiteral("all"));
}

// A refused character is dropped and the rest goes on: "12x3" ends as "123", and "all" leaves the
// field empty. A minus sign gets through, so readers of the stored text can meet "-5".
void TestController::resultSizeValidator_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("digits") << QStringLiteral("250") << QStringLiteral("250");
    QTest::newRow("letters refused") << QStringLiteral("abc") << QString();
    QTest::newRow("letters after digits") << QStringLiteral("12x3") << QStringLiteral("123");
    QTest::newRow("sign") << QStringLiteral("-5") << QStringLiteral("-5");
    QTest::newRow("all typed") << QStringLiteral("all") << QString();
}

void TestController::resultSizeValidator()
{
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    Controller &c = *makePanel();
    QVERIFY(c.combobox_validator);
    QCOMPARE(c.comboBoxResultSize->validator(), c.combobox_validator);
    c.comboBoxResultSize->lineEdit()->clear();
    // Sent as single key presses because a validator checks typed input. Setting the text from
    // code would go past it.
    QTest::keyClicks(c.comboBoxResultSize->lineEdit(), typed);
    QCOMPARE(c.comboBoxResultSize->currentText(), shown);
    QCOMPARE(Settings::Controllers().text("comboBoxResultSize"), shown);
}

// The rows go up to the largest int, so a lower limit on a box, or a narrower type on the way to
// the filters, would show up as a different number.
void TestController::minimumsReachTheLargestCount_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("stored");
    QTest::newRow("freq of a frequent frame") << "spinBoxMinFreq"
                                              << "63919" << 63919;
    QTest::newRow("docfreq of a large corpus") << "spinBoxMinRange"
                                               << "250000" << 250000;
    QTest::newRow("freq, the largest count") << "spinBoxMinFreq"
                                             << "2147483647" << 2147483647;
    QTest::newRow("docfreq, the largest count") << "spinBoxMinRange"
                                                << "2147483647" << 2147483647;
}

void TestController::minimumsReachTheLargestCount()
{
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(int, stored);
    Controller &c = *makePanel();
    auto *spin = c.findChild<QSpinBox *>(box);
    QVERIFY(spin);
    // Selects the "1" already in the box so that the digits replace it instead of being added to
    // it.
    spin->selectAll();
    QTest::keyClicks(spin, typed);
    QCOMPARE(spin->value(), stored);
    QCOMPARE(Settings::Controllers().value(box).toInt(), stored);
    // Checks the whole way from the keyboard to the filters: box, store, then the values that
    // Filters::read() gives back.
    const Filters filters = Filters::read();
    QCOMPARE(box == "spinBoxMinFreq" ? filters.minFreq : filters.minRange, stored);
}

// One step of one spin box must write all the bound controls. With every key first overwritten by
// "stale", verifyStoreMatches() would fail on a control that was not written again.
void TestController::stepSpinBoxStoresAll()
{
    Controller &c = *makePanel();
    for (const char *key : kBound)
        Settings::Controllers().setValue(key, QStringLiteral("stale"));
    c.spinBoxMinFreq->stepUp();
    QCOMPARE(Settings::Controllers().value("spinBoxMinFreq"), QVariant(2));
    verifyStoreMatches(c);
}

// Taking a panel down must not write to the store, for instance while its boxes are being
// destroyed. The values are recorded before and compared after.
void TestController::destroyingPanelKeepsStore()
{
    Controller &c = *makePanel();
    c.comboBoxMaxGramSize->setCurrentIndex(4);
    c.comboBoxSlotSize->setCurrentIndex(3);
    // With 3 slots, index 7 is ttr_s3: three fixed keys, then two pairs at 3 to 6. A slot key is
    // chosen on purpose, as the end of the test depends on it.
    c.comboBoxSortFilter->setCurrentIndex(7);
    QHash<QString, QVariant> before;
    for (const char *key : kBound)
        before.insert(QLatin1String(key), Settings::Controllers().value(key));
    // Destroys the panel here, so that the comparison sees the store after its destructor has run
    // and before another panel can write to it.
    panel_.reset();
    for (const char *key : kBound)
        QCOMPARE(Settings::Controllers().value(key), before.value(QLatin1String(key)));
    // A new panel shows what the old one left in the store.
    Controller &again = *makePanel();
    QCOMPARE(again.comboBoxMaxGramSize->currentText(), QStringLiteral("5"));
    QCOMPARE(again.comboBoxSlotSize->currentText(), QStringLiteral("3"));
    // The sort box holds only the three fixed keys while the store is loaded, so a slot key finds
    // no item and the refill falls back to "doc_freq" (the program builds one panel, on defaults).
    QCOMPARE(again.comboBoxSortFilter->currentText(), QStringLiteral("doc_freq"));
    QCOMPARE(Settings::Controllers().text("comboBoxSortFilter"), QStringLiteral("doc_freq"));
}

// Supplies main() with the application object that widgets need and runs the tests. The moc file
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestController)
#include "tst_controller.moc"
