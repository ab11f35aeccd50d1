// The text codec of the working store: texts go in and come out as strict UTF-8, and a stored text
// field holds at most a fixed number of bytes, cut only between characters.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstring>
#include <stdexcept>

// Thrown by the codec when a text cannot be encoded (a lone surrogate) or bytes cannot be decoded.
class Utf8Error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The UTF-8 bytes of text. Throws Utf8Error when text holds a lone surrogate: nothing is ever
// replaced or skipped.
QByteArray write_to_hdf5(const QString &text);
// The text of UTF-8 bytes. Throws Utf8Error on any invalid sequence (overlong forms, surrogates,
// values above U+10FFFF, a sequence cut short).
QString read_from_hdf5(const QByteArray &bytes);

// The same two without exceptions: false (and out left empty) where the throwing forms would throw.
bool write_to_hdf5(const QString &text, QByteArray &out);
bool read_from_hdf5(const QByteArray &bytes, QString &out);

namespace HDF5_io {

// Whether bytes[0, size) is valid UTF-8.
bool isValidUtf8(const char *bytes, qsizetype size);

// The number of leading bytes of a UTF-8 text that fit into a field of width bytes: all of them when
// the text fits, else the longest prefix that ends at a character boundary, so a character whose
// bytes straddle the end of the field is left out as a whole.
qsizetype fittingPrefix(const char *utf8, qsizetype size, qsizetype width);

// Fills a fixed-width field: the fitting prefix of utf8, then NUL bytes up to width.
void fillField(char *field, qsizetype width, const char *utf8, qsizetype size);
inline void fillField(char *field, qsizetype width, const QByteArray &utf8)
{
    fillField(field, width, utf8.constData(), utf8.size());
}

// The stored bytes of a field: its content with the trailing NUL padding dropped.
qsizetype fieldLength(const char *field, qsizetype width);
inline QByteArray fieldBytes(const char *field, qsizetype width)
{
    return QByteArray(field, int(fieldLength(field, width)));
}
// The same into an array of the caller's, which keeps its room when it is not shared.
inline void assignField(QByteArray &to, const char *field, qsizetype width)
{
    const int size = int(fieldLength(field, width));
    to.resize(size);
    std::memcpy(to.data(), field, std::size_t(size));
}

} // namespace HDF5_io
