// The store's text codec on any bytes: decoding accepts exactly the well-formed UTF-8 and gives its
// characters; what it accepts encodes back to the same bytes; and the cut of such a text to the
// 128-byte field is the longest prefix that ends between characters, and decodes again.
// Read as UTF-16 code units, the same bytes check the encoding side: it refuses exactly the texts
// with a lone surrogate and decodes back to the text.
#include "FuzzCheck.h"
#include "helpers/HDF5_io.h"
#include "store/StoreRecords.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A decoder of its own, written from the definition of well-formed UTF-8 (code point by code
// point, no tables): false on an overlong form, a surrogate, a value above U+10FFFF or a cut-short
// sequence.
bool referenceDecode(const unsigned char *s, size_t size, std::vector<uint> &out)
{
    out.clear();
    size_t i = 0;
    while (i < size) {
        const unsigned char b = s[i];
        int length;
        uint c;
        uint least;
        if (b < 0x80) {
            length = 1, c = b, least = 0;
        } else if ((b & 0xE0) == 0xC0) {
            length = 2, c = b & 0x1F, least = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            length = 3, c = b & 0x0F, least = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            length = 4, c = b & 0x07, least = 0x10000;
        } else {
            return false;
        }
        if (size - i < size_t(length))
            return false;
        for (int k = 1; k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return false;
        out.push_back(c);
        i += size_t(length);
    }
    return true;
}

// The UTF-16 text of code points, built by hand: QString::fromUcs4 drops a leading byte-order mark.
QString fromCodePoints(const std::vector<uint> &codePoints)
{
    QString text;
    for (const uint c : codePoints) {
        if (c >= 0x10000) {
            text += QChar(QChar::highSurrogate(c));
            text += QChar(QChar::lowSurrogate(c));
        } else {
            text += QChar(ushort(c));
        }
    }
    return text;
}

int sequenceLength(unsigned char lead)
{
    return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

void checkDecoding(const QByteArray &bytes)
{
    std::vector<uint> codePoints;
    const bool wellFormed =
        referenceDecode(reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size()), codePoints);

    QString text;
    const bool decoded = read_from_hdf5(bytes, text);
    FUZZ_REQUIRE(decoded == wellFormed, "read_from_hdf5 accepts exactly well-formed UTF-8");
    FUZZ_REQUIRE(HDF5_io::isValidUtf8(bytes.constData(), bytes.size()) == wellFormed,
                 "isValidUtf8 agrees with the decoder");
    bool threw = false;
    try {
        (void)read_from_hdf5(bytes);
    } catch (const Utf8Error &) {
        threw = true;
    }
    FUZZ_REQUIRE(threw == !wellFormed, "the throwing read_from_hdf5 throws exactly on ill-formed bytes");

    // The cut works on any bytes without reading outside them; its promises hold for UTF-8 only.
    char field[kTextWidth + 1];
    field[kTextWidth] = '\x5a';
    HDF5_io::fillField(field, kTextWidth, bytes);
    FUZZ_REQUIRE(field[kTextWidth] == '\x5a', "fillField stays inside the field");

    if (!decoded) {
        FUZZ_REQUIRE(text.isEmpty(), "a refused decoding leaves the text empty");
        return;
    }
    FUZZ_REQUIRE(text == fromCodePoints(codePoints), "read_from_hdf5 gives the characters of the bytes");
    FUZZ_REQUIRE(write_to_hdf5(text) == bytes, "a decoded text encodes back to the same bytes");

    const qsizetype size = bytes.size();
    const qsizetype n = HDF5_io::fittingPrefix(bytes.constData(), size, kTextWidth);
    FUZZ_REQUIRE(n >= 0 && n <= kTextWidth && n <= size, "the cut fits the field");
    if (size <= kTextWidth) {
        FUZZ_REQUIRE(n == size, "a text that fits is kept whole");
    } else {
        const auto next = static_cast<unsigned char>(bytes.at(int(n)));
        FUZZ_REQUIRE((next & 0xC0) != 0x80, "the cut falls between characters");
        FUZZ_REQUIRE(n + sequenceLength(next) > kTextWidth, "the cut keeps every character that fits");
    }
    FUZZ_REQUIRE(std::memcmp(field, bytes.constData(), size_t(n)) == 0, "the field starts with the cut text");
    for (qsizetype i = n; i < kTextWidth; ++i)
        FUZZ_REQUIRE(field[i] == '\0', "the rest of the field is NUL padding");

    // What a reader of the store gets back: the field without its padding. (Trailing NUL characters
    // of the text are not told apart from the padding.)
    const QByteArray stored = HDF5_io::fieldBytes(field, kTextWidth);
    FUZZ_REQUIRE(stored.size() <= n && bytes.startsWith(stored), "the stored bytes are a prefix of the text");
    for (qsizetype i = stored.size(); i < n; ++i)
        FUZZ_REQUIRE(bytes.at(int(i)) == '\0', "only NUL characters are lost with the padding");
    QString back;
    FUZZ_REQUIRE(read_from_hdf5(stored, back), "the stored field decodes");
    FUZZ_REQUIRE(text.startsWith(back), "the stored text is a prefix of the text");
}

bool referenceHasLoneSurrogate(const QString &text)
{
    for (int i = 0; i < text.size(); ++i) {
        const ushort u = text.at(i).unicode();
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 < text.size() && text.at(i + 1).unicode() >= 0xDC00 && text.at(i + 1).unicode() <= 0xDFFF)
                ++i;
            else
                return true;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return true;
        }
    }
    return false;
}

void checkEncoding(const uint8_t *data, size_t size)
{
    QString text(int(size / 2), Qt::Uninitialized);
    for (int i = 0; i < text.size(); ++i)
        text[i] = QChar(ushort(data[2 * i] | (data[2 * i + 1] << 8)));

    QByteArray utf8;
    const bool encoded = write_to_hdf5(text, utf8);
    FUZZ_REQUIRE(encoded == !referenceHasLoneSurrogate(text), "write_to_hdf5 refuses exactly lone surrogates");
    if (!encoded) {
        FUZZ_REQUIRE(utf8.isEmpty(), "a refused encoding leaves the bytes empty");
        return;
    }
    FUZZ_REQUIRE(HDF5_io::isValidUtf8(utf8.constData(), utf8.size()), "the encoding is well-formed UTF-8");
    QString back;
    FUZZ_REQUIRE(read_from_hdf5(utf8, back) && back == text, "an encoded text decodes back to itself");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    checkDecoding(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    checkEncoding(data, size);
    return 0;
}
