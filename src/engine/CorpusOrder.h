// The corpus list's rules without a user interface: which paths it accepts, its natural order, how
// a batch of new paths joins it, and the text files that Open Dir takes from a folder. The corpus
// pane and the batch runner both build the list through these functions, so file ids agree.
#pragma once

#include <QString>
#include <QStringList>

class CorpusOrder
{
public:
    // The extension of a path's last component, from its last dot, dot included. Dots at the very
    // start of the component do not begin one, so ".txt" alone has none (the empty text).
    static QString extensionOf(const QString &path);
    // Whether the corpus list takes path: its extension, lower-cased, is one of validExtensions.
    static bool isAccepted(const QString &path, const QStringList &validExtensions);
    // The same texts in natural order: digit runs (any script) compare by value, other text by code
    // point; texts that are still equal (e.g. "f01" and "f1") fall back to code-point order.
    static QStringList naturalSort(const QStringList &mylist);
    // The corpus list after adding new_file_names to current: the accepted new paths appended,
    // duplicate texts removed, the whole list in natural order.
    static QStringList addFiles(const QStringList &current, const QStringList &new_file_names,
                                const QStringList &validExtensions);

    // The extensions Open Dir keeps, compared exactly: ".txt" and ".TXT".
    static QStringList openDirExtensions();
    // Every file below folder (sub-folders included, links to folders not followed) whose extension
    // is exactly one of openDirExtensions(), as folder-joined paths in natural order.
    static QStringList textFilesBelow(const QString &folder);
};
