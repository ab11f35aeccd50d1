// The parameter panel. Every value reaches the settings store through the binder (SettingsIO); the
// panel itself only keeps its boxes consistent and raises the signals of its buttons and options.
#include "widgetController.h"

#include "Settings.h"
#include "SettingsKeys.h"
#include "engine/ExtraMeasures.h"
#include "engine/Keyness.h"
#include "helpers/SettingsIO.h"

Controller::Controller(QWidget *parent) : QWidget(parent)
{
    setupUi(this);

    SettingsGroup &store = Settings::Controllers();
    comboBoxMinGramSize->addItems(store.list(SettingsKeys::kGramItems));
    comboBoxMaxGramSize->addItems(store.list(SettingsKeys::kGramItems));
    comboBoxSlotSize->addItems(store.list(SettingsKeys::kOpenSlotItems));
    comboBoxResultSize->addItems(store.list(SettingsKeys::kResultSizeItems));
    comboBoxSortFilter->addItems(store.list(SettingsKeys::kSortFilterItems));
    setUpTokenDefinition();

    // The binder connects first, so every change is in the store before our handlers react to it.
    settingsIO = std::make_unique<SettingsIO>(this);
    settingsIO->setValues();

    updateComboBoxValues(comboBoxMinGramSize);

    connect(comboBoxMinGramSize, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { updateComboBoxValues(comboBoxMinGramSize); });
    connect(comboBoxMaxGramSize, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this] { updateComboBoxValues(comboBoxMaxGramSize); });
    connect(checkBoxInnerSlots, &QCheckBox::clicked, this, [this] { updateComboBoxValues(checkBoxInnerSlots); });
    // The open-slot box is wired by updateComboBoxValues itself.

    // The pattern is not used while the words come from the word boundaries.
    comboBoxTokenDefinition->setEnabled(!checkBoxWordBoundaries->isChecked());
    connect(checkBoxWordBoundaries, &QCheckBox::toggled, comboBoxTokenDefinition,
            [this](bool on) { comboBoxTokenDefinition->setEnabled(!on); });

    // A click on an option that is already selected still re-indexes.
    const QList<QAbstractButton *> reindexing{
        checkBoxNoLineBreakCrossing, radioButtonCaseInsens,   radioButtonCaseSens,   radioButtonNumRepNum,
        radioButtonNumRepEachDigit,  radioButtonNumLeaveAsIs, checkBoxWordBoundaries};
    for (QAbstractButton *button : reindexing)
        connect(button, &QAbstractButton::clicked, this, &Controller::loadCorpus);
    connect(lineEditTokenDefinition, &QLineEdit::editingFinished, this, &Controller::tokenDefinitionCommitted);
    connect(comboBoxTokenDefinition, QOverload<int>::of(&QComboBox::activated), this,
            &Controller::tokenDefinitionCommitted);
    connect(pushButtonStart, &QPushButton::clicked, this, &Controller::dbreadytogo);
    connect(pushButtonSort, &QPushButton::clicked, this, &Controller::sortresults);
    connect(pushButtonStop, &QPushButton::clicked, this, &Controller::stopTask);

    // No bounds: any whole number may be typed; "all" comes from the list, past the validator.
    combobox_validator = new QIntValidator(this);
    comboBoxResultSize->setValidator(combobox_validator);
    // A typed size is used as it stands; Enter does not make it an entry of the list.
    comboBoxResultSize->setInsertPolicy(QComboBox::NoInsert);
}

Controller::~Controller() = default;

void Controller::setUpTokenDefinition()
{
    // The field keeps the name the settings store and the program's documents give the token
    // definition, so that the binder stores its text under that key and the box itself stays unbound.
    lineEditTokenDefinition = new QLineEdit(comboBoxTokenDefinition);
    lineEditTokenDefinition->setObjectName(QLatin1String(SettingsKeys::kTokenDefinition));
    lineEditTokenDefinition->setToolTip(comboBoxTokenDefinition->toolTip());
    comboBoxTokenDefinition->setLineEdit(lineEditTokenDefinition);
    comboBoxTokenDefinition->addItems(Settings::Controllers().list(SettingsKeys::kTokenDefinitionItems));
    // A pattern of the list shows whole in its tooltip, as the field may be narrower than it.
    for (int i = 0; i < comboBoxTokenDefinition->count(); ++i)
        comboBoxTokenDefinition->setItemData(i, comboBoxTokenDefinition->itemText(i), Qt::ToolTipRole);
}

void Controller::updateComboBoxValues(QObject *caller)
{
    const int minIndex = comboBoxMinGramSize->currentIndex();
    const int maxIndex = comboBoxMaxGramSize->currentIndex();

    // Setting the other box runs these rules again for it; the outcome is that of a single run.
    if (caller == comboBoxMinGramSize && minIndex > maxIndex)
        comboBoxMaxGramSize->setCurrentIndex(minIndex);
    else if (caller == comboBoxMaxGramSize && maxIndex < minIndex)
        comboBoxMinGramSize->setCurrentIndex(maxIndex);

    refillSlotItems(comboBoxMaxGramSize->currentIndex() + 1);
    updateSortValues();
}

void Controller::refillSlotItems(int maxLength)
{
    const int noted = comboBoxSlotSize->currentIndex();
    const QString notedText = comboBoxSlotSize->currentText();

    int count = 1;
    if (!checkBoxInnerSlots->isChecked())
        count = maxLength;
    else if (maxLength >= 3)
        count = maxLength - 1;
    const QStringList all = Settings::Controllers().list(SettingsKeys::kOpenSlotItems);
    const QStringList items = all.mid(0, qBound(1, count, qMax(1, all.size())));

    // The refill is not a change made by the user: every handler of the box goes (the binder's
    // included) and the panel's own comes back once the list is settled. A new count reaches the
    // store through the sort-key refill that follows every change of it.
    disconnect(comboBoxSlotSize, QOverload<int>::of(&QComboBox::currentIndexChanged), nullptr, nullptr);
    comboBoxSlotSize->clear();
    comboBoxSlotSize->addItems(items);
    int select = 0;
    if (noted >= 0) {
        select = items.indexOf(notedText);
        if (select < 0)
            select = items.size() - 1;
    }
    comboBoxSlotSize->setCurrentIndex(select);
    connect(comboBoxSlotSize, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &Controller::updateSortValues);
}

void Controller::updateSortValues()
{
    const int position = comboBoxSortFilter->currentIndex();
    const QString key = comboBoxSortFilter->currentText();
    if (comboBoxSlotSize->currentIndex() < 0)
        return;

    const int slotCount = comboBoxSlotSize->currentText().toInt();
    QStringList keys = Settings::Controllers().list(SettingsKeys::kSortFilterItems);
    for (int k = 1; k <= slotCount; ++k) {
        keys << QStringLiteral("ttr_s%1").arg(k) << QStringLiteral("norm_ent_s%1").arg(k);
    }
    if (Settings::Controllers().flag(SettingsKeys::kExtraMeasures))
        keys << ExtraMeasures::sortKeys(slotCount);
    // The keyness columns, and their filter, while a reference corpus is loaded.
    const bool reference = !Settings::General().list(SettingsKeys::kReferenceFiles).isEmpty();
    if (reference)
        keys << Keyness::resultColumns();
    labelMinLl->setEnabled(reference);
    doubleSpinBoxMinLl->setEnabled(reference);

    // The chosen key stays chosen while the list has it; a key that no longer exists falls back
    // to "doc_freq".
    comboBoxSortFilter->clear();
    comboBoxSortFilter->addItems(keys);
    const int kept = position >= 0 ? keys.indexOf(key) : -1;
    comboBoxSortFilter->setCurrentIndex(kept >= 0 ? kept : 2);
}
