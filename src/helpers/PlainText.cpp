// The plain text form of database values (see PlainText.h).
#include "helpers/PlainText.h"

#include <QByteArray>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace PlainText {

void appendReal(QByteArray &out, double value)
{
    // NaN and the infinities leave early because their text has no exponent for the parsing below
    // to find.
    if (std::isnan(value)) {
        out.append("nan");
        return;
    }
    if (std::isinf(value)) {
        out.append(value < 0 ? "-inf" : "inf");
        return;
    }

    // The shortest digits that read back to the same double, as d.ddde±XX.
    char sci[64];
    const auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    const char *end = res.ptr;
    const char *e = std::find(static_cast<const char *>(sci), end, 'e');
    int exponent = 0;
    // A sign always follows the 'e', so the digits start two places on: 1234.5 gives "1.2345e+03"
    // and exponent 3.
    for (const char *c = e + 2; c < end; ++c)
        exponent = exponent * 10 + (*c - '0');
    if (e + 1 < end && e[1] == '-')
        exponent = -exponent;
    // Very small and very large magnitudes stay in the exponent form, which is already as wanted.
    if (exponent < -4 || exponent >= 16) {
        out.append(sci, int(end - sci));
        return;
    }

    const bool negative = sci[0] == '-';
    char digits[32];
    int count = 0;
    for (const char *c = sci + (negative ? 1 : 0); c != e; ++c) {
        if (*c != '.')
            digits[count++] = *c;
    }
    // The value is 0.d1d2d3... * 10^point.
    const int point = exponent + 1;
    // Room enough: the longest plain form has a sign, "0.", three zeros and 17 digits.
    char text[64];
    int size = 0;
    const auto put = [&](char c, int times) {
        for (int i = 0; i < times; ++i)
            text[size++] = c;
    };
    const auto putDigits = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            text[size++] = digits[i];
    };
    if (negative)
        put('-', 1);
    // Three layouts, by where the point falls. 0.05 has digits "5" and point -1, so one zero
    // follows "0.". 1200 has digits "12" and point 4, so two zeros and ".0" are added. 12.5 has
    // digits "125" and point 2, so the point goes inside. Zero takes the second layout and gives
    // "0.0".
    if (point <= 0) {
        put('0', 1);
        put('.', 1);
        put('0', -point);
        putDigits(0, count);
    } else if (point >= count) {
        putDigits(0, count);
        put('0', point - count);
        put('.', 1);
        put('0', 1);
    } else {
        putDigits(0, point);
        put('.', 1);
        putDigits(point, count);
    }
    out.append(text, size);
}

QString ofReal(double value)
{
    QByteArray text;
    appendReal(text, value);
    return QString::fromLatin1(text);
}

QString ofValue(const QVariant &value)
{
    // Tested before the type, since a typed NULL would otherwise be converted to a number such as
    // 0.
    if (value.isNull())
        return QString();
    switch (int(value.type())) {
    case QMetaType::Double:
    case QMetaType::Float:
        // A float is widened first, so its digits are those of the double: 0.1f gives
        // 0.10000000149011612.
        return ofReal(value.toDouble());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        return QString::number(value.toLongLong());
    // Unsigned types have their own branch because values above 9223372036854775807 do not fit the
    // signed conversion.
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::ULong:
        return QString::number(value.toULongLong());
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        return value.toString();
    }
}

} // namespace PlainText
