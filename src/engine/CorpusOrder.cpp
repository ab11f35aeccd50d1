// The corpus list's acceptance rule, natural order and folder walk (see CorpusOrder.h).
#include "engine/CorpusOrder.h"

#include "helpers/helper_FileIO.h"

#include <QPair>
#include <QVector>

#include <algorithm>

namespace {

// A path cut into pieces at its maximal runs of decimal digits (any script): text pieces and digit
// runs alternate, beginning with a text piece that may be empty, so pieces at the same place are of
// the same kind. A digit run is kept as its digit values without leading zeros.
struct NaturalKey
{
    QVector<QVector<uint>> pieces; // even index: code points of a text piece; odd: digit values
    QVector<uint> whole;           // code points of the whole text, for the tie-break
};

NaturalKey naturalKey(const QString &text)
{
    NaturalKey key;
    key.whole = text.toUcs4();
    QVector<uint> piece;
    bool inDigits = false;
    for (uint c : qAsConst(key.whole)) {
        const bool digit = QChar::isDigit(c);
        if (digit != inDigits) {
            key.pieces << piece;
            piece.clear();
            inDigits = digit;
        }
        if (digit) {
            const uint value = uint(QChar::digitValue(c));
            if (!(piece.isEmpty() && value == 0))
                piece << value;
        } else {
            piece << c;
        }
    }
    key.pieces << piece;
    return key;
}

int compareNumbers(const QVector<uint> &a, const QVector<uint> &b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    for (int i = 0; i < a.size(); ++i) {
        if (a.at(i) != b.at(i))
            return a.at(i) < b.at(i) ? -1 : 1;
    }
    return 0;
}

bool lessCodePoints(const QVector<uint> &a, const QVector<uint> &b)
{
    return std::lexicographical_compare(a.cbegin(), a.cend(), b.cbegin(), b.cend());
}

bool naturalLess(const NaturalKey &a, const NaturalKey &b)
{
    const int common = qMin(a.pieces.size(), b.pieces.size());
    for (int i = 0; i < common; ++i) {
        const QVector<uint> &x = a.pieces.at(i);
        const QVector<uint> &y = b.pieces.at(i);
        if (i % 2 == 1) {
            const int c = compareNumbers(x, y);
            if (c != 0)
                return c < 0;
        } else if (x != y) {
            return lessCodePoints(x, y);
        }
    }
    if (a.pieces.size() != b.pieces.size())
        return a.pieces.size() < b.pieces.size();
    return lessCodePoints(a.whole, b.whole);
}

} // namespace

QString CorpusOrder::extensionOf(const QString &path)
{
    int start = path.lastIndexOf(QLatin1Char('/')) + 1;
#ifdef Q_OS_WIN
    start = qMax(start, path.lastIndexOf(QLatin1Char('\\')) + 1);
#endif
    while (start < path.size() && path.at(start) == QLatin1Char('.'))
        ++start;
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < start)
        return QString();
    return path.mid(dot);
}

bool CorpusOrder::isAccepted(const QString &path, const QStringList &validExtensions)
{
    const QString extension = extensionOf(path);
    return !extension.isEmpty() && validExtensions.contains(extension.toLower());
}

QStringList CorpusOrder::naturalSort(const QStringList &mylist)
{
    QVector<QPair<NaturalKey, QString>> keyed;
    keyed.reserve(mylist.size());
    for (const QString &text : mylist)
        keyed.append(qMakePair(naturalKey(text), text));
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return naturalLess(a.first, b.first); });
    QStringList sorted;
    sorted.reserve(keyed.size());
    for (const auto &entry : qAsConst(keyed))
        sorted << entry.second;
    return sorted;
}

QStringList CorpusOrder::addFiles(const QStringList &current, const QStringList &new_file_names,
                                  const QStringList &validExtensions)
{
    QStringList files = current;
    for (const QString &path : new_file_names) {
        if (isAccepted(path, validExtensions))
            files << path;
    }
    files.removeDuplicates();
    return naturalSort(files);
}

QStringList CorpusOrder::openDirExtensions()
{
    return {QStringLiteral(".txt"), QStringLiteral(".TXT")};
}

QStringList CorpusOrder::textFilesBelow(const QString &folder)
{
    const QStringList wanted = openDirExtensions();
    QStringList kept;
    FileIO::FileWalk walk = FileIO().walkFilePaths(folder);
    QString path;
    while (walk.next(path)) {
        if (wanted.contains(extensionOf(path)))
            kept << path;
    }
    return naturalSort(kept);
}
