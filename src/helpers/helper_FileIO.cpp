// Natural order and folder walk (see helper_FileIO.h).
#include "helpers/helper_FileIO.h"

#include "helpers/HDF5_io.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <unicode/ustring.h>

#include <algorithm>

#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <dirent.h>
#include <sys/stat.h>
#endif

namespace {

// One piece of a natural-order key: a text piece as code points of its lower-case form, or a digit
// run as its value's digits without leading zeros (so that a shorter run is a smaller number).
struct Piece
{
    bool number = false;
    std::u32string text;
    QByteArray digits;
};

QString fullLowerCase(const QString &text)
{
    if (text.isEmpty())
        return text;
    QString out(text.size() + 8, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = u_strToLower(reinterpret_cast<UChar *>(out.data()), int32_t(out.size()),
                                  reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()), "", &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.resize(length);
        status = U_ZERO_ERROR;
        length = u_strToLower(reinterpret_cast<UChar *>(out.data()), int32_t(out.size()),
                              reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()), "", &status);
    }
    if (U_FAILURE(status))
        return text.toLower();
    out.resize(length);
    return out;
}

std::u32string codePoints(const QString &text)
{
    const QVector<uint> ucs4 = text.toUcs4();
    return std::u32string(ucs4.cbegin(), ucs4.cend());
}

std::vector<Piece> naturalKey(const QString &text)
{
    std::vector<Piece> key;
    const auto isDigit = [](QChar c) { return c.unicode() >= '0' && c.unicode() <= '9'; };
    int i = 0;
    const int n = text.size();
    while (true) {
        // A text piece (possibly empty), then a digit run if one follows.
        int start = i;
        while (i < n && !isDigit(text.at(i)))
            ++i;
        Piece textPiece;
        textPiece.text = codePoints(fullLowerCase(text.mid(start, i - start)));
        key.push_back(std::move(textPiece));
        if (i >= n)
            break;
        start = i;
        while (i < n && isDigit(text.at(i)))
            ++i;
        int firstSignificant = start;
        while (firstSignificant < i - 1 && text.at(firstSignificant) == QLatin1Char('0'))
            ++firstSignificant;
        Piece numberPiece;
        numberPiece.number = true;
        numberPiece.digits = text.mid(firstSignificant, i - firstSignificant).toLatin1();
        key.push_back(std::move(numberPiece));
    }
    return key;
}

int comparePieces(const Piece &a, const Piece &b)
{
    if (a.number) {
        if (a.digits.size() != b.digits.size())
            return a.digits.size() < b.digits.size() ? -1 : 1;
        return std::clamp(a.digits.compare(b.digits), -1, 1);
    }
    return std::clamp(a.text.compare(b.text), -1, 1);
}

bool keyLess(const std::vector<Piece> &a, const std::vector<Piece> &b)
{
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        // Pieces alternate text and number from a text piece on, so equal positions hold equal kinds.
        const int c = comparePieces(a[i], b[i]);
        if (c != 0)
            return c < 0;
    }
    return a.size() < b.size();
}

} // namespace

QStringList FileIO::natural_sort(const QStringList &mylist) const
{
    std::vector<std::pair<std::vector<Piece>, int>> keyed;
    keyed.reserve(std::size_t(mylist.size()));
    for (int i = 0; i < mylist.size(); ++i)
        keyed.emplace_back(naturalKey(mylist.at(i)), i);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto &a, const auto &b) { return keyLess(a.first, b.first); });
    QStringList sorted;
    sorted.reserve(mylist.size());
    for (const auto &entry : keyed)
        sorted.append(mylist.at(entry.second));
    return sorted;
}

FileIO::FileWalk FileIO::walkFilePaths(const QString &dname) const
{
    return FileWalk(dname);
}

QString FileIO::joinPath(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || folder.endsWith(QLatin1Char('/')) || folder.endsWith(QDir::separator()))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

namespace {

// The identity of an existing file: its device and inode where the system has them, else its
// canonical path. Empty when the file does not exist.
QString fileIdentity(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    return QStringLiteral("%1:%2").arg(quint64(st.st_dev)).arg(quint64(st.st_ino));
#else
    return QFileInfo(path).canonicalFilePath();
#endif
}

// Why folder cannot be listed (the system's reason), or the empty text when it can.
QString listingProblem(const QString &folder)
{
#ifdef Q_OS_UNIX
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return QString::fromLocal8Bit(std::strerror(errno));
    ::closedir(dir);
    return QString();
#else
    const QFileInfo info(folder);
    if (!info.isDir())
        return QStringLiteral("not a folder");
    return info.isReadable() && info.isExecutable() ? QString() : QStringLiteral("Permission denied");
#endif
}

// Why the entry at path cannot be looked at (the system's reason).
QString entryProblem(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat st;
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QString::fromLocal8Bit(std::strerror(errno));
#endif
    return QStringLiteral("cannot be looked at");
}

// The names in folder as the system's encoding gives them. A name that does not come back to its
// bytes through that encoding could be neither shown nor opened by the text: it goes to odd.
QStringList listNames(const QString &folder, QList<QByteArray> &odd)
{
#ifdef Q_OS_UNIX
    QStringList names;
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArray raw(entry->d_name);
        if (raw == "." || raw == "..")
            continue;
        const QString name = QFile::decodeName(raw);
        if (QFile::encodeName(name) == raw)
            names << name;
        else
            odd << raw;
    }
    ::closedir(dir);
    return names;
#else
    Q_UNUSED(odd);
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                  QDir::Unsorted);
#endif
}

} // namespace

QString FileIO::shownBytes(const QByteArray &bytes)
{
    // Printable ASCII and whole valid UTF-8 sequences as they are, every other byte as \xNN.
    QString shown;
    int i = 0;
    while (i < bytes.size()) {
        const uchar c = uchar(bytes.at(i));
        if (c >= 0x20 && c < 0x7f) {
            shown += QLatin1Char(char(c));
            ++i;
            continue;
        }
        const int length = c >= 0xf0 && c < 0xf5 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 && c < 0xe0 ? 2 : 0;
        const QByteArray piece = bytes.mid(i, length);
        if (length > 0 && piece.size() == length && HDF5_io::isValidUtf8(piece.constData(), piece.size())) {
            shown += QString::fromUtf8(piece);
            i += length;
            continue;
        }
        shown += QStringLiteral("\\x%1").arg(c, 2, 16, QLatin1Char('0'));
        ++i;
    }
    return shown;
}

QString FileIO::sameFileAmong(const QString &path, const QStringList &files)
{
    const QString identity = fileIdentity(path);
    if (identity.isEmpty())
        return QString();
    for (const QString &file : files) {
        if (fileIdentity(file) == identity)
            return file;
    }
    return QString();
}

QString FileIO::specialFileReason(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() || info.isFile() || info.isDir())
        return QString();
    return QStringLiteral("not a regular file");
}

FileIO::FileWalk::FileWalk(const QString &dname)
{
    pendingFolders_.push_back(dname);
}

void FileIO::FileWalk::enterFolder(const QString &folder)
{
    files_.clear();
    nextFile_ = 0;
    // A folder that cannot be listed would list nothing: it is named with the reason instead.
    const QString problem = listingProblem(folder);
    if (!problem.isEmpty()) {
        skipped_.push_back({folder, problem, true});
        return;
    }
    QList<QByteArray> oddNames;
    const QStringList names = listNames(folder, oddNames);
    for (const QByteArray &raw : oddNames) {
        skipped_.push_back({shownBytes(QFile::encodeName(joinPath(folder, QString())) + raw),
                            QStringLiteral("the name is not valid in this system's encoding"), true});
    }
    QStringList subFolders;
    for (const QString &name : names) {
        const QString path = joinPath(folder, name);
        const QFileInfo entry(path);
        if (entry.isDir()) {
            // A link to a folder is neither a file nor walked into.
            if (!entry.isSymLink())
                subFolders.append(path);
        } else if (entry.isFile() || (entry.isSymLink() && !entry.exists())) {
            // A broken link is listed, so that reading it names it.
            files_.append(path);
        } else if (!entry.exists()) {
            // Listed but not to be looked at, such as a path past the system's length limit.
            skipped_.push_back({path, entryProblem(path), true});
        } else {
            skipped_.push_back({path, specialFileReason(path)});
        }
    }
    // Sub-folders are walked in listing order, each completely before the next.
    for (auto it = subFolders.crbegin(); it != subFolders.crend(); ++it)
        pendingFolders_.push_back(*it);
}

bool FileIO::FileWalk::next(QString &path)
{
    while (nextFile_ >= files_.size()) {
        if (pendingFolders_.empty())
            return false;
        const QString folder = pendingFolders_.back();
        pendingFolders_.pop_back();
        enterFolder(folder);
    }
    path = files_.at(nextFile_++);
    return true;
}

QStringList FileIO::FileWalk::remaining()
{
    QStringList paths;
    QString path;
    while (next(path))
        paths.append(path);
    return paths;
}

QStringList distinctPathTails(const QStringList &paths)
{
    // Components from the file name backwards, so that a tail of k components is the first k.
    std::vector<QStringList> reversed;
    QStringList whole;
    reversed.reserve(std::size_t(paths.size()));
    for (const QString &path : paths) {
        whole << QDir::cleanPath(QDir::fromNativeSeparators(path));
        QStringList parts = whole.back().split(QLatin1Char('/'));
        std::reverse(parts.begin(), parts.end());
        reversed.push_back(parts);
    }
    const auto tail = [&reversed](std::size_t i, int k) {
        QStringList parts = reversed[i].mid(0, k);
        std::reverse(parts.begin(), parts.end());
        return parts.join(QLatin1Char('/'));
    };
    QStringList shown;
    for (std::size_t i = 0; i < reversed.size(); ++i)
        shown << tail(i, 1);
    std::vector<std::size_t> open(reversed.size());
    for (std::size_t i = 0; i < open.size(); ++i)
        open[i] = i;
    // Each round lengthens the tails that still collide with another path's tail of that length.
    for (int k = 1; !open.empty(); ++k) {
        QHash<QString, QSet<QString>> owners; // a tail of k components and the whole paths that end in it
        for (std::size_t i = 0; i < reversed.size(); ++i)
            owners[tail(i, k)].insert(whole[int(i)]);
        std::vector<std::size_t> still;
        for (std::size_t i : open) {
            shown[int(i)] = tail(i, k);
            if (owners.value(shown[int(i)]).size() > 1 && k < reversed[i].size())
                still.push_back(i);
        }
        open.swap(still);
    }
    return shown;
}
