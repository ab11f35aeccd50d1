// Writing and reading the files of a test.
#include "support/TestFiles.h"

#include <QFile>

namespace TestFiles {

namespace {

#ifdef Q_OS_WIN
// Writes and reads whole files as raw bytes, without text-mode conversion. For that reason lines()
// adds the platform's line end itself, and readLines() takes either form off again.
const QByteArray kLineEnd = "\r\n";
#else
const QByteArray kLineEnd = "\n";
#endif

} // namespace

bool write(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        qWarning("cannot write %s: %s", qPrintable(path), qPrintable(f.errorString()));
        return false;
    }
    return true;
}

QByteArray read(const QString &path)
{
    QFile f(path);
    // The message takes the place of the content, so a failed comparison shows which path was
    // unreadable; readLines() passes it on as a line.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<cannot read ") + path.toUtf8() + '>';
    return f.readAll();
}

QList<QByteArray> readLines(const QString &path)
{
    QList<QByteArray> result = read(path).split('\n');
    // Splitting "a\nb\n" gives "a", "b" and an empty piece, which is dropped here; an empty file
    // gives an empty list.
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    for (QByteArray &line : result) {
        if (line.endsWith('\r'))
            line.chop(1);
    }
    return result;
}

QByteArray lines(const QList<QByteArray> &items)
{
    QByteArray text;
    for (const QByteArray &line : items)
        text += line + kLineEnd;
    return text;
}

QByteArray lines(std::initializer_list<const char *> items)
{
    QByteArray text;
    for (const char *line : items)
        text += QByteArray(line) + kLineEnd;
    return text;
}

} // namespace TestFiles
