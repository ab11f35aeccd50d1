// Files of a test: writing a corpus file, reading back the bytes or lines of a file the program wrote.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <initializer_list>

namespace TestFiles {

// Writes bytes to path, replacing what was there; false, with a warning that names the path and
// the reason, when the file cannot be written whole. The folder must exist.
bool write(const QString &path, const QByteArray &bytes);

// The bytes of a file, or "<cannot read PATH>" when it cannot be read.
QByteArray read(const QString &path);

// A file's lines without their line ends (a last line without one counts too).
QList<QByteArray> readLines(const QString &path);

// The lines joined by the platform's line end, with one after the last: the text a save writes.
QByteArray lines(const QList<QByteArray> &items);
QByteArray lines(std::initializer_list<const char *> items);

} // namespace TestFiles
