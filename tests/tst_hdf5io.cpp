// The working store's text codec: strict UTF-8 both ways, and the cut of a text to its field that
// never splits a character.
#include "helpers/HDF5_io.h"

#include <QtTest>

#include <cstring>

// Runs tables of texts and bytes through the codec and compares the results with values written
// out by hand. Qt Test calls a slot ending in _data first, then the slot of the same name once per
// row, where QFETCH reads the columns by name and type. Conversions come in two forms, one that
// throws Utf8Error and one that returns false and empties its output, and both must agree. The
// field tests use a width of 128 bytes, and the slots share no state.
class TestHdf5Io : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void invalidBytes_data();
    void invalidBytes();
    void loneSurrogate_data();
    void loneSurrogate();
    void fittingPrefix_data();
    void fittingPrefix();
    void fieldPadding();
};

void TestHdf5Io::roundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("utf8");
    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("ascii") << QStringLiteral("the * of") << QByteArray("the * of");
    QTest::newRow("two-byte") << QStringLiteral("caf\u00e9") << QByteArray("caf\xc3\xa9");
    QTest::newRow("three-byte") << QStringLiteral("\u20ac") << QByteArray("\xe2\x82\xac");
    QTest::newRow("four-byte") << QString::fromUcs4(U"\U0001F600") << QByteArray("\xf0\x9f\x98\x80");
    QTest::newRow("line feed token") << QStringLiteral("\n") << QByteArray("\n");
    // A leading mark is kept as text, not dropped as a signature. The byte literal is split
    // because "\xbfa" would be read as one hex escape.
    QTest::newRow("byte-order mark") << QStringLiteral("\ufeffa")
                                     << QByteArray("\xef\xbb\xbf"
                                                   "a");
    // The explicit length 3 keeps the bytes after the NUL; without it QByteArray would stop at
    // "a".
    QTest::newRow("inner NUL") << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"))
                               << QByteArray("a\0b", 3);
}

void TestHdf5Io::roundTrip()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, utf8);
    QCOMPARE(write_to_hdf5(text), utf8);
    QCOMPARE(read_from_hdf5(utf8), text);
    QString decoded;
    QByteArray encoded;
    QVERIFY(read_from_hdf5(utf8, decoded));
    QVERIFY(write_to_hdf5(text, encoded));
    QCOMPARE(decoded, text);
    QCOMPARE(encoded, utf8);
}

void TestHdf5Io::invalidBytes_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("lone continuation") << QByteArray("a\x80");
    // Would decode to U+0000, which has the one-byte form 00, so the longer spelling is refused.
    QTest::newRow("overlong two-byte") << QByteArray("\xc0\x80");
    QTest::newRow("overlong three-byte") << QByteArray("\xe0\x80\x80");
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80");
    // These bytes work out to U+110000, one past the last code point.
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80");
    QTest::newRow("F5 lead") << QByteArray("\xf5\x80\x80\x80");
    QTest::newRow("FF") << QByteArray("abc\xff");
    QTest::newRow("cut inside a character") << QByteArray("abc\xe2\x82");
    // C3 needs a continuation byte and "(" is not one. The 26 letters before it catch a check that
    // handles ASCII runs in blocks and misses what follows.
    QTest::newRow("bad after long ascii run") << QByteArray("abcdefghijklmnopqrstuvwxyz\xc3(");
}

void TestHdf5Io::invalidBytes()
{
    QFETCH(QByteArray, bytes);
    QVERIFY_EXCEPTION_THROWN(read_from_hdf5(bytes), Utf8Error);
    // Filled beforehand so that the isEmpty check proves the failed call cleared it.
    QString out = QStringLiteral("untouched");
    QVERIFY(!read_from_hdf5(bytes, out));
    QVERIFY(out.isEmpty());
    QVERIFY(!HDF5_io::isValidUtf8(bytes.constData(), bytes.size()));
}

void TestHdf5Io::loneSurrogate_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("high alone at end") << (QStringLiteral("a") + QChar(0xD800));
    QTest::newRow("low alone") << (QString(QChar(0xDC00)) + QStringLiteral("a"));
    QTest::newRow("high then letter") << (QString(QChar(0xD83D)) + QStringLiteral("x"));
}

void TestHdf5Io::loneSurrogate()
{
    QFETCH(QString, text);
    QVERIFY_EXCEPTION_THROWN(write_to_hdf5(text), Utf8Error);
    QByteArray out("untouched");
    QVERIFY(!write_to_hdf5(text, out));
    QVERIFY(out.isEmpty());
}

void TestHdf5Io::fittingPrefix_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<int>("expected");
    QTest::newRow("short") << QByteArray("abc") << 3;
    QTest::newRow("exactly 128") << QByteArray(128, 'a') << 128;
    QTest::newRow("130 letters") << QByteArray(130, 'a') << 128;
    // 127 + 2 = 129 bytes: a cut at 128 would keep C3 without A9, so the whole character goes and
    // 127 remain.
    QTest::newRow("two-byte across 128") << QByteArray(127, 'a') + QByteArray("\xc3\xa9") << 127;
    QTest::newRow("two-byte ends at 128") << QByteArray(126, 'a') + QByteArray("\xc3\xa9z") << 128;
    QTest::newRow("three-byte across 128, 1 in") << QByteArray(127, 'a') + QByteArray("\xe2\x82\xac") << 127;
    QTest::newRow("three-byte across 128, 2 in") << QByteArray(126, 'a') + QByteArray("\xe2\x82\xac") << 126;
    QTest::newRow("four-byte across 128, 3 in") << QByteArray(125, 'a') + QByteArray("\xf0\x9f\x98\x80") << 125;
    // The byte at index 128 is a lead byte, so the cut already falls between characters and
    // nothing more is given up.
    QTest::newRow("four-byte right after 128") << QByteArray(128, 'a') + QByteArray("\xf0\x9f\x98\x80") << 128;
    QString greek;
    for (int i = 0; i < 70; ++i)
        greek += QChar(0x03B1);
    // 70 letters of two bytes make 140; 128 bytes hold exactly 64 of them.
    QTest::newRow("all two-byte") << greek.toUtf8() << 128;
}

void TestHdf5Io::fittingPrefix()
{
    QFETCH(QByteArray, utf8);
    QFETCH(int, expected);
    const qsizetype n = HDF5_io::fittingPrefix(utf8.constData(), utf8.size(), 128);
    QCOMPARE(int(n), expected);
    // Whatever is kept decodes.
    QVERIFY(HDF5_io::isValidUtf8(utf8.constData(), n));
}

void TestHdf5Io::fieldPadding()
{
    char field[128];
    // Stale bytes make the later NUL check meaningful: fillField itself has to clear the rest of
    // the field.
    std::memset(field, 'x', sizeof field);
    HDF5_io::fillField(field, 128, QByteArray("caf\xc3\xa9"));
    QCOMPARE(HDF5_io::fieldBytes(field, 128), QByteArray("caf\xc3\xa9"));
    // The text takes 5 bytes, since the accented letter needs two, so padding starts at index 5.
    for (int i = 5; i < 128; ++i)
        QCOMPARE(field[i], '\0');

    // Trailing NUL characters of a text do not survive the field; inner ones do.
    HDF5_io::fillField(field, 128, QByteArray("a\0b\0\0", 5));
    QCOMPARE(HDF5_io::fieldBytes(field, 128), QByteArray("a\0b", 3));

    HDF5_io::fillField(field, 128, QByteArray());
    QCOMPARE(HDF5_io::fieldBytes(field, 128), QByteArray());

    // A full field has no closing NUL, so fieldBytes must stop at the given width.
    HDF5_io::fillField(field, 128, QByteArray(200, 'z'));
    QCOMPARE(HDF5_io::fieldBytes(field, 128), QByteArray(128, 'z'));
}

QTEST_GUILESS_MAIN(TestHdf5Io)
#include "tst_hdf5io.moc"
