// CSV and Excel workbook writers of a result table (see TableExport.h).
#include "helpers/TableExport.h"

#include "helpers/AtomicSave.h"
#include "helpers/PlainText.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <xlsxwriter.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

constexpr qint64 kExcelRowLimit = 1048575; // 1,048,576 rows, the header's included
constexpr int kSheetNameLength = 31;
std::atomic<qint64> rowLimit{kExcelRowLimit};

// Decides which values become number cells; other types, booleans included, are written as text.
bool isNumber(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

bool isCountColumn(const QString &column)
{
    return column == QLatin1String("freq") || column == QLatin1String("doc_freq") || column == QLatin1String("slot");
}

// Standard error sent nowhere for the life of the object (other threads' lines included).
class StandardErrorMuted
{
public:
    StandardErrorMuted()
    {
#ifdef Q_OS_UNIX
        // Lines still buffered from before the muting go to the real standard error first.
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        // Redirected only when the old descriptor could be saved, as the destructor could not
        // restore it otherwise.
        if (saved_ >= 0 && nowhere >= 0)
            ::dup2(nowhere, STDERR_FILENO);
        // After dup2 standard error has its own reference to /dev/null, so this descriptor is no
        // longer needed.
        if (nowhere >= 0)
            ::close(nowhere);
#endif
    }
    ~StandardErrorMuted()
    {
#ifdef Q_OS_UNIX
        // Anything buffered while muted must be flushed before the descriptor is restored, or it
        // would appear on the real standard error after all.
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
#endif
    }
    StandardErrorMuted(const StandardErrorMuted &) = delete;
    StandardErrorMuted &operator=(const StandardErrorMuted &) = delete;

private:
    int saved_ = -1;
};

// The workbook of one save, closed (and written) on every path.
class Workbook
{
public:
    // The encoded name is kept in a member, so the pointer handed to the library stays valid as
    // long as the workbook.
    explicit Workbook(const QString &path) : path_(QFile::encodeName(path))
    {
        lxw_workbook_options options{};
        // In this mode the library keeps only the current row in memory, so cells must be written
        // in row order: once a later row is begun, an earlier one can no longer be changed.
        options.constant_memory = LXW_TRUE; // rows go to disk as they come
        book_ = workbook_new_opt(path_.constData(), &options);
    }
    ~Workbook() { close(); }
    Workbook(const Workbook &) = delete;
    Workbook &operator=(const Workbook &) = delete;

    lxw_workbook *get() const { return book_; }
    // Writes the file; the reason it could not, or the empty text.
    QString close()
    {
        if (!book_)
            return QStringLiteral("The workbook could not be made.");
        // The library prints its own lines on standard error when the file cannot be written; the
        // user is told once, in our words, with the system's reason ("No space left on device").
        lxw_error status = LXW_NO_ERROR;
        int systemError = 0;
        {
            const StandardErrorMuted muted;
            // Cleared so that an errno left by some earlier call is not reported as the reason for
            // this failure.
            errno = 0;
            status = workbook_close(book_);
            // Read before the muted scope ends, because the calls in its destructor may change
            // errno.
            systemError = errno;
        }
        // workbook_close frees the workbook even when it fails; with the pointer cleared, the
        // destructor's own close() does not touch it again.
        book_ = nullptr;
        if (status == LXW_NO_ERROR)
            return QString();
        // Only for these file and zip failures is errno taken as the cause; for other statuses it
        // may be unrelated, so the library's own text is used.
        const bool zipFailed = status == LXW_ERROR_ZIP_FILE_OPERATION || status == LXW_ERROR_ZIP_FILE_ADD ||
                               status == LXW_ERROR_ZIP_CLOSE || status == LXW_ERROR_CREATING_XLSX_FILE ||
                               status == LXW_ERROR_CREATING_TMPFILE;
        return zipFailed && systemError != 0 ? QString::fromLocal8Bit(std::strerror(systemError))
                                             : QString::fromUtf8(lxw_strerror(status));
    }

private:
    QByteArray path_;
    lxw_workbook *book_ = nullptr;
};

// The cells of one row; false when libxlsxwriter refused one.
bool writeSheetRow(lxw_worksheet *sheet, lxw_row_t row, const QStringList &columns, const QVector<QVariant> &values,
                   lxw_format *wholeNumber)
{
    // Stops at the first refused cell, leaving the rest of the row empty. The library refuses, for
    // example, a string longer than Excel's 32,767 characters.
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &value = values.at(i);
        const auto column = lxw_col_t(i);
        lxw_error status = LXW_NO_ERROR;
        if (value.isNull())
            continue;
        if (isNumber(value)) {
            // Cells hold doubles, so integers beyond 2^53 may be rounded. columns.value(i) gives
            // an empty name when a row has more values than there are headers, and such a cell
            // simply gets no format.
            status = worksheet_write_number(sheet, row, column, value.toDouble(),
                                            isCountColumn(columns.value(i)) ? wholeNumber : nullptr);
        } else {
            status = worksheet_write_string(
                sheet, row, column, TableExport::workbookText(PlainText::ofValue(value)).toUtf8().constData(), nullptr);
        }
        if (status != LXW_NO_ERROR)
            return false;
    }
    return true;
}

} // namespace

namespace TableExport {

QString csvFilter()
{
    return QStringLiteral("CSV (*.csv)");
}

QString xlsxFilter()
{
    return QStringLiteral("Excel Workbook (*.xlsx)");
}

// The chosen filter wins over the file name; the suffix counts only under "All Files" or without a
// filter. So "table.csv" saved under another filter is Tsv, while "table.CSV" under "All Files" is
// Csv.
ExportFormat formatOf(const QString &selectedFilter, const QString &path)
{
    if (selectedFilter == csvFilter())
        return ExportFormat::Csv;
    if (selectedFilter == xlsxFilter())
        return ExportFormat::Xlsx;
    // No filter at all (a dialog that gives none) is read as "All Files".
    if (selectedFilter.isEmpty() || selectedFilter.startsWith(QLatin1String("All Files"))) {
        const QString suffix = QFileInfo(path).suffix().toLower();
        if (suffix == QLatin1String("csv"))
            return ExportFormat::Csv;
        if (suffix == QLatin1String("xlsx"))
            return ExportFormat::Xlsx;
    }
    return ExportFormat::Tsv;
}

QString sheetName(const QString &wanted)
{
    // Worked on as whole code points, so that cutting the name cannot split a surrogate pair.
    QVector<uint> chars = wanted.toUcs4();
    for (uint &c : chars) {
        if (c == '[' || c == ']' || c == ':' || c == '*' || c == '?' || c == '/' || c == '\\')
            c = '_';
    }
    while (!chars.isEmpty() && chars.first() == '\'')
        chars.removeFirst();
    // Cut after the leading apostrophes are gone, so they use up none of the 31 places, and before
    // the trailing ones are removed, since the cut can bring one to the end: 30 letters followed
    // by "'s" are cut to 30 letters and "'", and end as the 30 letters.
    chars.resize(std::min(chars.size(), kSheetNameLength));
    while (!chars.isEmpty() && chars.last() == '\'')
        chars.removeLast();
    const QString name = QString::fromUcs4(chars.constData(), chars.size()).trimmed();
    return name.isEmpty() ? QStringLiteral("Results") : name;
}

// Keeps a text that happens to look like an escape from being decoded by the reader: "_x0041_" is
// stored as "_x005F_x0041_" and shown as typed. The lookahead consumes only the underscore, so one
// that closes a sequence can also open the next, and both are escaped in "_x0041_x0042_".
QString workbookText(const QString &text)
{
    // The escape is "_x", four hexadecimal digits and "_"; its "x" is taken in either case, as
    // escaping the underscore of a text that a reader would not decode changes nothing it shows.
    static const QRegularExpression escape(QStringLiteral("_(?=[xX][0-9A-Fa-f]{4}_)"));
    if (!text.contains(QLatin1Char('_')))
        return text;
    QString escaped = text;
    escaped.replace(escape, QStringLiteral("_x005F_"));
    return escaped;
}

// Quotes a field only when it holds a comma, quote or line break, doubling the quotes inside: a
// "b", c becomes "a ""b"", c".
QByteArray csvField(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.contains(',') || bytes.contains('"') || bytes.contains('\n') || bytes.contains('\r'))
        bytes = '"' + bytes.replace('"', "\"\"") + '"';
    return bytes;
}

Outcome writeCsv(const QString &path, const QStringList &columns, Rows &rows)
{
    Outcome outcome;
    AtomicSave save(path); // replaces the file only when complete
    if (!save.open())
        return Outcome{false, save.errorString(), 0, 0, false};
    QIODevice &file = save.device();
    QByteArray buffer;
    const auto appendLine = [&buffer](const QStringList &fields) {
        for (int i = 0; i < fields.size(); ++i) {
            if (i > 0)
                buffer.append(',');
            buffer.append(csvField(fields.at(i)));
        }
        buffer.append("\r\n");
    };
    appendLine(columns);
    QVector<QVariant> values;
    QStringList fields;
    while (rows.next(values)) {
        fields.clear();
        for (const QVariant &value : values)
            fields.append(PlainText::ofValue(value));
        appendLine(fields);
        ++outcome.rowsWritten;
        // Lines are gathered to about 64 KiB per write; the write after the loop takes the
        // remainder, which for a table without rows is just the header.
        if (buffer.size() >= (1 << 16)) {
            file.write(buffer);
            buffer.clear();
        }
    }
    file.write(buffer);
    if (!rows.error().isEmpty()) // not committed: the earlier file stays
        return Outcome{false, rows.error(), outcome.rowsWritten, 0, rows.stopped()};
    if (!save.commit())
        return Outcome{false, save.errorString(), outcome.rowsWritten, 0, false};
    return outcome;
}

// Fills a workbook at path and closes it before returning, so the caller gets a finished file or
// an error. Putting the file in its final place is left to writeXlsx.
static Outcome writeWorkbook(const QString &path, const QString &sheet, const QStringList &columns, Rows &rows)
{
    Outcome outcome;
    Workbook book(path);
    lxw_worksheet *worksheet =
        book.get() ? workbook_add_worksheet(book.get(), sheetName(sheet).toUtf8().constData()) : nullptr;
    if (!worksheet)
        return Outcome{false, book.close(), 0, 0, false};
    lxw_format *bold = workbook_add_format(book.get());
    format_set_bold(bold);
    lxw_format *wholeNumber = workbook_add_format(book.get());
    format_set_num_format(wholeNumber, "0");
    worksheet_freeze_panes(worksheet, 1, 0);
    bool cellsWritten = true;
    // The write stands left of &&, so each header is still written after one has failed, and the
    // failure is remembered. The row loop does the same.
    for (int i = 0; i < columns.size(); ++i)
        cellsWritten = worksheet_write_string(worksheet, 0, lxw_col_t(i),
                                              workbookText(columns.at(i)).toUtf8().constData(), bold) == LXW_NO_ERROR &&
                       cellsWritten;
    QVector<QVariant> values;
    // Read once, so a change of the limit during the save does not affect it.
    const qint64 limit = sheetRowLimit();
    while (rows.next(values)) {
        if (outcome.rowsWritten == limit) {
            ++outcome.rowsLeftOut; // counted, so the user is told how many
            continue;
        }
        // Counted before writing, so the first data row lands in sheet row 1, below the header in
        // row 0. At Excel's limit the last one has index 1,048,575, the final row of the sheet.
        ++outcome.rowsWritten;
        cellsWritten =
            writeSheetRow(worksheet, lxw_row_t(outcome.rowsWritten), columns, values, wholeNumber) && cellsWritten;
    }
    // Must come before the outcome is settled, since a full disk may show only when the library
    // assembles the file.
    const QString closeError = book.close();
    // The first cause wins: an error from the rows, then one from closing, then a refused cell. A
    // refused cell fails the whole save, though the remaining rows were still written.
    outcome.error = !rows.error().isEmpty() ? rows.error()
                    : !closeError.isEmpty() ? closeError
                    : !cellsWritten         ? QStringLiteral("A value could not be written to the workbook.")
                                            : QString();
    outcome.ok = outcome.error.isEmpty();
    outcome.stopped = rows.stopped();
    return outcome;
}

Outcome writeXlsx(const QString &path, const QString &sheet, const QStringList &columns, Rows &rows)
{
    // libxlsxwriter writes to a path: a new file beside the target, which takes its place only when
    // complete (a workbook lacking rows never passes for the table).
    Outcome outcome;
    QString reason;
    const bool saved = AtomicSave::writeThroughPath(
        path,
        [&](const QString &newPath) {
            // The outcome is kept outside the lambda because only the error text passes through
            // writeThroughPath; a non-empty text tells it that the new file is not to be used.
            outcome = writeWorkbook(newPath, sheet, columns, rows);
            return outcome.error;
        },
        reason);
    // ok and error are set again, as putting the file in place can fail after the workbook itself
    // was written well. The row counts and the stopped mark from writeWorkbook stay.
    outcome.ok = saved;
    outcome.error = saved ? QString() : reason;
    return outcome;
}

Outcome write(ExportFormat format, const QString &path, const QString &sheet, const QStringList &columns, Rows &rows)
{
    return format == ExportFormat::Xlsx ? writeXlsx(path, sheet, columns, rows) : writeCsv(path, columns, rows);
}

qint64 sheetRowLimit()
{
    return rowLimit;
}

void setSheetRowLimit(qint64 rows)
{
    // Zero or a negative number brings back Excel's own limit.
    rowLimit = rows > 0 ? rows : kExcelRowLimit;
}

// Empty when nothing was left out. With Excel's limit, a table of 1,048,600 rows is reported as
// 1,048,575 saved and 25 left out.
QString leftOutNote(const Outcome &outcome)
{
    if (outcome.rowsLeftOut == 0)
        return QString();
    return QStringLiteral("Only the first %1 rows were saved: an Excel sheet holds no more (%2 rows left out).")
        .arg(outcome.rowsWritten)
        .arg(outcome.rowsLeftOut);
}

} // namespace TableExport
