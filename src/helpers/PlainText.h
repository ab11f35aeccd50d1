// The plain text form of a value of the results database, shared by the clipboard copy of the
// result views and the export to a text file: texts unchanged, integers in decimal, reals in the
// shortest form that reads back to the same double.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace PlainText {

// A real as its shortest decimal form that reads back to the same double: 0.5, 0.67, 1.0, 0.0,
// -1.0; an exponent form below 0.0001 and from 10^16 on (4e-05, 1.5e-05, 1e+16); "nan", "inf".
QString ofReal(double value);
// The same appended to out as Latin-1 bytes, without building a string.
void appendReal(QByteArray &out, double value);

// A value as the database returns it: text unchanged, integer in decimal, real as ofReal, a byte
// string decoded as UTF-8, and nothing (SQL NULL) as the empty text.
QString ofValue(const QVariant &value);

} // namespace PlainText
