// The one channel for the lines the program prints for itself (the results database's reports, the
// working store's "not closed db" and the like): standard output unless a caller points it elsewhere,
// as the batch runner does so that its standard output carries the results alone.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>

namespace ReportSink {

// Writes text and a line end, and flushes at once. A QString goes out in the local 8-bit encoding;
// bytes go out as they are.
void line(const QString &text);
void line(const QByteArray &bytes);
void line(const char *text);

// The stream the lines go to from now on (nullptr: standard output again); gives the previous one.
std::FILE *setStream(std::FILE *stream);

} // namespace ReportSink
