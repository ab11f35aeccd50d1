// The per-slot value lists of the results table (ttr, entropy) as the results database reads them.
// The first byte gives the open-slot count K (0 to 10), the rest is the list. Checked: K values come
// back; each is the integer -1 or a finite real that is its own two-decimal rounding; a real is the
// item's number rounded (compared with the C library's reading of the item), and -1 stands only for
// an item that is missing, empty or no finite decimal number.
#include "FuzzCheck.h"
#include "SqliteActions.h"

#include <QByteArray>
#include <QList>
#include <QVariant>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// How the C library reads the item, where the item has the decimal form the store writes: an
// optional sign, digits with an optional point, an optional exponent (or the words inf / nan, which
// are no finite number). reading is set when the whole item is such a number; underflow tells a
// number too small for a double.
struct Reading
{
    bool number = false;
    bool finite = false;
    bool underflow = false;
    double value = 0;
};

Reading readItem(const QByteArray &item)
{
    Reading r;
    std::string text(item.constData(), size_t(item.size()));
    if (text.size() > 1 && text[0] == '+' && text[1] != '-')
        text.erase(0, 1);
    if (text.empty() || text[0] == '+')
        return r;
    for (const char c : text) {
        // No blanks, no hexadecimal form, no NUL inside (strtod would stop there).
        if (c == '\0' || c == 'x' || c == 'X' || c == 'p' || c == 'P' || std::isspace(static_cast<unsigned char>(c)))
            return r;
    }
    errno = 0;
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (end != text.c_str() + text.size())
        return r;
    r.number = true;
    r.value = value;
    r.finite = std::isfinite(value);
    r.underflow = errno == ERANGE && std::fabs(value) <= 2.2250738585072014e-308;
    return r;
}

QList<QByteArray> referenceItems(const QByteArray &list, int slotCount)
{
    QList<QByteArray> items = list.split(' ');
    while (items.size() > slotCount)
        items.removeLast();
    return items; // fewer than slotCount: the rest are missing
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int slotCount = data[0] % 11;
    const QByteArray list(reinterpret_cast<const char *>(data + 1), int(size - 1));

    const QVector<QVariant> values = SqliteActions::slot_values(list, slotCount);
    FUZZ_REQUIRE(values.size() == slotCount, "one value per open slot");
    const QList<QByteArray> items = referenceItems(list, slotCount);

    for (int k = 0; k < slotCount; ++k) {
        const QVariant &v = values.at(k);
        const QByteArray item = k < items.size() ? items.at(k) : QByteArray();
        FUZZ_REQUIRE(v == SqliteActions::slot_value(item), "a list value is the value of its item");
        if (v.type() == QVariant::Int) {
            FUZZ_REQUIRE(v.toInt() == -1, "the only integer is -1");
            const Reading r = readItem(item);
            // from_chars may take a number too small for a double as out of range; the C library
            // gives zero or a subnormal for it. Either reading is fine.
            FUZZ_REQUIRE(!r.number || !r.finite || r.underflow, "-1 only for an item that is no finite number");
            continue;
        }
        FUZZ_REQUIRE(v.type() == QVariant::Double, "a value is -1 or a real");
        const double d = v.toDouble();
        FUZZ_REQUIRE(std::isfinite(d), "a real value is finite");
        FUZZ_REQUIRE(SqliteActions::round_two_decimals(d) == d, "a real value is rounded to two decimals");
        const Reading r = readItem(item);
        FUZZ_REQUIRE(r.number && r.finite, "a real value comes from a finite number");
        FUZZ_REQUIRE(std::fabs(d - r.value) <= 0.005 + std::fabs(r.value) * 1e-15,
                     "a real value is the item's number rounded to two decimals");
    }
    return 0;
}
