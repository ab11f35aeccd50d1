// The writers of a saved result table in the formats a spreadsheet opens: CSV (RFC 4180) and an
// Excel workbook. The tab-separated text stays with the results database's own export.
#pragma once

#include "helpers/RunInputs.h"

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace TableExport {

// The save dialog's filters of the two formats.
QString csvFilter();
QString xlsxFilter();

// The format of a save: the one of the chosen filter, or by the file name's extension (in any
// case) with "All Files" or no filter; anything else is the tab-separated text.
ExportFormat formatOf(const QString &selectedFilter, const QString &path);

// A name Excel takes for a sheet: at most 31 characters, none of []:*?/\ (each becomes "_"), no
// apostrophe at either end, not empty ("Results").
QString sheetName(const QString &wanted);

// The rows of a table one at a time.
class Rows
{
public:
    virtual ~Rows() = default;
    // The values of the next row, as the results database gives them; false at the end or on a
    // failure (error() then says why).
    virtual bool next(QVector<QVariant> &values) = 0;
    virtual QString error() const { return QString(); }
    // Whether the rows ended because the user stopped the save (error() then says so too).
    virtual bool stopped() const { return false; }
};

struct Outcome
{
    bool ok = true;
    QString error; // why the file could not be written, when !ok
    qint64 rowsWritten = 0;
    qint64 rowsLeftOut = 0; // rows past the sheet's last row
    bool stopped = false;   // the rows were stopped: nothing was written, the earlier file stays
};

// The header and the rows as CSV: fields with a comma, a quote or a line end in quotes, quotes
// doubled; UTF-8 without a byte-order mark; CR LF after every line. Values in the plain text form of
// the text file. Written whole or not at all.
Outcome writeCsv(const QString &path, const QStringList &columns, Rows &rows);
// One sheet: a bold header row kept in view, texts as texts, numbers as numbers (freq, doc_freq and
// slot as whole numbers), at most sheetRowLimit() rows after the header (the others are counted).
// A text that reads as the workbook's escape of a character ("_x0041_") is kept as it stands.
Outcome writeXlsx(const QString &path, const QString &sheet, const QStringList &columns, Rows &rows);
// By format; Tsv is not written here.
Outcome write(ExportFormat format, const QString &path, const QString &sheet, const QStringList &columns, Rows &rows);

// One field of a CSV line.
QByteArray csvField(const QString &text);
// A text as a workbook's cell holds it: each "_x" that starts an escape of the form _xHHHH_ gets
// its underscore escaped (_x005F_), so that a spreadsheet shows the text and not the character.
QString workbookText(const QString &text);

// The rows below the header an Excel sheet holds (1,048,575); tests lower it.
qint64 sheetRowLimit();
void setSheetRowLimit(qint64 rows); // 0 restores it

// What the user is told when rows did not fit in the sheet.
QString leftOutNote(const Outcome &outcome);

} // namespace TableExport
