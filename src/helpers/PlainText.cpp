// The plain text form of database values (see PlainText.h).
#include "PlainText.h"

#include <QByteArray>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace PlainText {

QString ofReal(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");

    // The shortest digits that read back to the same double, as d.ddde±XX.
    char sci[64];
    const auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    const QByteArray scientific(sci, int(res.ptr - sci));
    const int ePos = scientific.indexOf('e');
    const int exponent = std::atoi(scientific.constData() + ePos + 1);
    // Very small and very large magnitudes stay in the exponent form, which is already as wanted.
    if (exponent < -4 || exponent >= 16)
        return QString::fromLatin1(scientific);

    const bool negative = scientific.startsWith('-');
    QByteArray digits;
    for (int i = negative ? 1 : 0; i < ePos; ++i) {
        if (scientific.at(i) != '.')
            digits.append(scientific.at(i));
    }
    // The value is 0.d1d2d3... * 10^point.
    const int point = exponent + 1;
    QByteArray text;
    if (negative)
        text.append('-');
    if (point <= 0) {
        text.append("0.");
        text.append(QByteArray(-point, '0'));
        text.append(digits);
    } else if (point >= digits.size()) {
        text.append(digits);
        text.append(QByteArray(point - digits.size(), '0'));
        text.append(".0");
    } else {
        text.append(digits.left(point));
        text.append('.');
        text.append(digits.mid(point));
    }
    return QString::fromLatin1(text);
}

QString ofValue(const QVariant &value)
{
    if (value.isNull())
        return QString();
    switch (int(value.type())) {
    case QMetaType::Double:
    case QMetaType::Float:
        return ofReal(value.toDouble());
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        return QString::number(value.toLongLong());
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
