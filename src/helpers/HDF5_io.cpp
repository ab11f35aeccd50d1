// Strict UTF-8 both ways for the working store, and the cut of texts to the fixed field width.
#include "helpers/HDF5_io.h"

#include <cstring>

namespace {

// Length of the valid UTF-8 sequence that starts at s (at most end - s bytes), or 0 when invalid.
// Follows the well-formed byte sequences of the Unicode standard (table 3-7).
int sequenceLength(const unsigned char *s, const unsigned char *end)
{
    const unsigned char b0 = s[0];
    if (b0 < 0x80)
        return 1;
    const qsizetype left = end - s;
    auto cont = [](unsigned char b) { return (b & 0xC0) == 0x80; };
    if (b0 >= 0xC2 && b0 <= 0xDF)
        return left >= 2 && cont(s[1]) ? 2 : 0;
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (left < 3)
            return 0;
        const unsigned char lo = b0 == 0xE0 ? 0xA0 : 0x80;
        const unsigned char hi = b0 == 0xED ? 0x9F : 0xBF; // no surrogates
        return s[1] >= lo && s[1] <= hi && cont(s[2]) ? 3 : 0;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (left < 4)
            return 0;
        const unsigned char lo = b0 == 0xF0 ? 0x90 : 0x80;
        const unsigned char hi = b0 == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
        return s[1] >= lo && s[1] <= hi && cont(s[2]) && cont(s[3]) ? 4 : 0;
    }
    return 0;
}

// Decodes bytes already known to be valid UTF-8. Qt's own decoder is not used because it drops a
// leading byte-order mark and stops at a NUL byte; the store keeps both.
QString decodeValid(const QByteArray &bytes)
{
    QString out(bytes.size(), Qt::Uninitialized);
    QChar *dst = out.data();
    auto s = reinterpret_cast<const unsigned char *>(bytes.constData());
    const auto end = s + bytes.size();
    while (s != end) {
        const unsigned char b0 = *s;
        char32_t c;
        if (b0 < 0x80) {
            c = b0;
            s += 1;
        } else if (b0 < 0xE0) {
            c = (char32_t(b0 & 0x1F) << 6) | (s[1] & 0x3F);
            s += 2;
        } else if (b0 < 0xF0) {
            c = (char32_t(b0 & 0x0F) << 12) | (char32_t(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
            s += 3;
        } else {
            c = (char32_t(b0 & 0x07) << 18) | (char32_t(s[1] & 0x3F) << 12) | (char32_t(s[2] & 0x3F) << 6) |
                (s[3] & 0x3F);
            s += 4;
        }
        if (c >= 0x10000) {
            *dst++ = QChar(QChar::highSurrogate(c));
            *dst++ = QChar(QChar::lowSurrogate(c));
        } else {
            *dst++ = QChar(char16_t(c));
        }
    }
    out.resize(int(dst - out.constData()));
    return out;
}

bool hasLoneSurrogate(const QString &text)
{
    const QChar *c = text.constData();
    const QChar *end = c + text.size();
    for (; c != end; ++c) {
        if (c->isHighSurrogate()) {
            if (c + 1 == end || !(c + 1)->isLowSurrogate())
                return true;
            ++c;
        } else if (c->isLowSurrogate()) {
            return true;
        }
    }
    return false;
}

} // namespace

bool write_to_hdf5(const QString &text, QByteArray &out)
{
    out.clear();
    if (hasLoneSurrogate(text))
        return false;
    out = text.toUtf8();
    return true;
}

bool read_from_hdf5(const QByteArray &bytes, QString &out)
{
    out.clear();
    if (!HDF5_io::isValidUtf8(bytes.constData(), bytes.size()))
        return false;
    out = decodeValid(bytes);
    return true;
}

QByteArray write_to_hdf5(const QString &text)
{
    QByteArray out;
    if (!write_to_hdf5(text, out))
        throw Utf8Error("text holds a lone surrogate and has no UTF-8 form");
    return out;
}

QString read_from_hdf5(const QByteArray &bytes)
{
    QString out;
    if (!read_from_hdf5(bytes, out))
        throw Utf8Error("stored bytes are not valid UTF-8: " + bytes.toHex(' ').left(3 * 40).toStdString());
    return out;
}

namespace HDF5_io {

bool isValidUtf8(const char *bytes, qsizetype size)
{
    auto s = reinterpret_cast<const unsigned char *>(bytes);
    const auto end = s + size;
    while (s != end) {
        // Runs of ASCII are the common case; take eight at a time.
        while (end - s >= 8) {
            quint64 word;
            std::memcpy(&word, s, 8);
            if (word & 0x8080808080808080ULL)
                break;
            s += 8;
        }
        if (s == end)
            break;
        const int n = sequenceLength(s, end);
        if (n == 0)
            return false;
        s += n;
    }
    return true;
}

qsizetype fittingPrefix(const char *utf8, qsizetype size, qsizetype width)
{
    if (size <= width)
        return size;
    // Step back from the cut over continuation bytes to the start of the straddling character; when
    // the cut already falls on a character start, nothing is left out.
    qsizetype cut = width;
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
        --cut;
    return cut;
}

void fillField(char *field, qsizetype width, const char *utf8, qsizetype size)
{
    const qsizetype n = fittingPrefix(utf8, size, width);
    if (n > 0)
        std::memcpy(field, utf8, size_t(n));
    std::memset(field + n, 0, size_t(width - n));
}

qsizetype fieldLength(const char *field, qsizetype width)
{
    // Most of a field is padding; skip it eight bytes at a time from the end.
    qsizetype n = width;
    while (n >= 8) {
        quint64 word;
        std::memcpy(&word, field + n - 8, 8);
        if (word != 0)
            break;
        n -= 8;
    }
    while (n > 0 && field[n - 1] == '\0')
        --n;
    return n;
}

} // namespace HDF5_io
