// The names of the settings store's values, defined once. The Controllers keys are the object names
// of the parameter panel's controls (the binding finds each control under its key); the indexer, the
// engine, the results database, the views and the batch runner's option table use the same names.
#pragma once

namespace SettingsKeys {

// Controllers: one value per panel control.
constexpr char kMinGramSize[] = "comboBoxMinGramSize";
constexpr char kMaxGramSize[] = "comboBoxMaxGramSize";
constexpr char kSlotSize[] = "comboBoxSlotSize";
constexpr char kInnerSlots[] = "checkBoxInnerSlots";
constexpr char kTokenDefinition[] = "lineEditTokenDefinition";
constexpr char kResultSize[] = "comboBoxResultSize";
constexpr char kMinRange[] = "spinBoxMinRange";
constexpr char kMinFreq[] = "spinBoxMinFreq";
constexpr char kMinLl[] = "doubleSpinBoxMinLl";
constexpr char kSortFilter[] = "comboBoxSortFilter";
constexpr char kCaseInsensitive[] = "radioButtonCaseInsens";
constexpr char kCaseSensitive[] = "radioButtonCaseSens";
constexpr char kNumbersAsRuns[] = "radioButtonNumRepNum";
constexpr char kNumbersEachDigit[] = "radioButtonNumRepEachDigit";
constexpr char kNumbersLeaveAsIs[] = "radioButtonNumLeaveAsIs";
constexpr char kNoLineBreakCrossing[] = "checkBoxNoLineBreakCrossing";
constexpr char kWordBoundaries[] = "checkBoxWordBoundaries";
// Controllers: the checkable Edit menu item "Extra Measures".
constexpr char kExtraMeasures[] = "actionExtra_Measures";
// Controllers: the item lists of the panel's drop-down boxes.
constexpr char kResultSizeItems[] = "resultSizeItems";
constexpr char kGramItems[] = "gramItems";
constexpr char kOpenSlotItems[] = "openSlotItems";
constexpr char kSortFilterItems[] = "sortFilterItems";
// Controllers: the patterns the token definition box lists (the first is the default).
constexpr char kTokenDefinitionItems[] = "tokenDefinitionItems";

// General: paths worked out at load, the fixed characters, the corpus file list.
constexpr char kSqliteDb[] = "sqlite_db";
constexpr char kH5Db[] = "h5_db";
// The reference corpus's working store, beside the corpus's.
constexpr char kH5ReferenceDb[] = "h5_ref_db";
constexpr char kHelpFile[] = "help_file";
constexpr char kIndexTempPath[] = "index_temp_path";
constexpr char kApplicationPath[] = "application_path";
constexpr char kWorkingPath[] = "working_path";
constexpr char kGramJoiningCharacter[] = "gram_joining_character";
constexpr char kEmptySlotCharacter[] = "empty_slot_character";
constexpr char kNumberReplacementCharacter[] = "number_replacement_character";
constexpr char kCorpusFiles[] = "corpusFiles";
// General: the reference corpus's file list, beside the corpus.
constexpr char kReferenceFiles[] = "referenceFiles";

// Files: display and accepted extensions.
constexpr char kShowFullPath[] = "showFullPath";
constexpr char kValidExtensions[] = "validExtensions";

} // namespace SettingsKeys
