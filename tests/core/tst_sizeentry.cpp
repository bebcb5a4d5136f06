/*
 * Checks how size text such as "390x844@3" is split, read as 32-bit numbers, judged and written
 * back in one normal form, and how CSS pixels become device pixels. The tables go from the inside
 * out: a single number, the cut into width and height, whole entries, then the ratio after "@". Qt
 * Test runs a test slot once per row of the table filled by the slot of the same name ending in
 * _data. QFETCH finds a cell by column name and type, so both slots must change together.
 */
#include "core/intconv.h"
#include "core/sizeentry.h"

#include <QTest>

#include <limits>

using namespace rv;

// Table cells are stored as QVariant, so the enum has to be known to the meta-type system. The
// macro must stand outside any namespace, hence the qualified name.
Q_DECLARE_METATYPE(rv::SizeError)

class TestSizeEntry : public QObject
{
    Q_OBJECT

private slots:
    void strToInt_data();
    void strToInt();
    void splitSizeText_data();
    void splitSizeText();
    void parseSize_data();
    void parseSize();
    void deviceRatio_data();
    void deviceRatio();
    void devicePixels_data();
    void devicePixels();
    void errorMessages();
};

void TestSizeEntry::strToInt_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    // Compared only when ok is true; the 0 in a failing row is a filler, not a promised result.
    QTest::addColumn<int>("value");

    const int minInt = std::numeric_limits<qint32>::min();
    const int maxInt = std::numeric_limits<qint32>::max();

    // decimal and its range, which depends on the sign
    QTest::newRow("zero") << "0" << true << 0;
    QTest::newRow("plain") << "768" << true << 768;
    QTest::newRow("plus") << "+768" << true << 768;
    QTest::newRow("minus") << "-768" << true << -768;
    QTest::newRow("minus zero") << "-0" << true << 0;
    // Twelve digits, more than the ten of the largest int, yet valid: the range is judged by
    // value, not by length.
    QTest::newRow("leading zeros") << "000000000768" << true << 768;
    QTest::newRow("max") << "2147483647" << true << maxInt;
    QTest::newRow("min") << "-2147483648" << true << minInt;
    QTest::newRow("max + 1") << "2147483648" << false << 0;
    // A plus sign does not widen the range. Only a minus makes 2147483648 acceptable.
    QTest::newRow("+max + 1") << "+2147483648" << false << 0;
    QTest::newRow("min - 1") << "-2147483649" << false << 0;
    QTest::newRow("eleven digits") << "99999999999" << false << 0;
    // This is 2^64 + 1. A 64-bit sum that wrapped round would end at 1 and look valid, so overflow
    // has to be noticed while the digits are read.
    QTest::newRow("wraps at 2^64") << "18446744073709551617" << false << 0;
    QTest::newRow("very long") << QString(200, QChar(u'9')) << false << 0;
    QTest::newRow("long run of zeros") << QString(200, QChar(u'0')) + "5" << true << 5;

    // spaces: only leading U+0020
    QTest::newRow("leading spaces") << "   768" << true << 768;
    QTest::newRow("spaces before sign") << "  -5" << true << -5;
    QTest::newRow("tab") << "\t768" << false << 0;
    QTest::newRow("no-break space") << QString(QChar(0xA0)) + "768" << false << 0;
    QTest::newRow("trailing space") << "768 " << false << 0;
    QTest::newRow("space after sign") << "- 5" << false << 0;
    QTest::newRow("inner space") << "7 68" << false << 0;

    // what may not stand around the digits
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("spaces only") << "   " << false << 0;
    QTest::newRow("plus alone") << "+" << false << 0;
    QTest::newRow("minus alone") << "-" << false << 0;
    QTest::newRow("two signs") << "+-5" << false << 0;
    QTest::newRow("double minus") << "--5" << false << 0;
    QTest::newRow("unit") << "768px" << false << 0;
    QTest::newRow("exponent") << "1e3" << false << 0;
    QTest::newRow("decimal point") << "12.0" << false << 0;
    QTest::newRow("size entry") << "1024x768" << false << 0;
    // QChar::isDigit() is true for this character and the next one, so a reader built on it would
    // take them for 3 and 7. Only ASCII digits count here.
    QTest::newRow("arabic-indic digit") << QString(QChar(0x0663)) << false << 0;
    QTest::newRow("fullwidth digit") << QString(QChar(0xFF17)) << false << 0;

    // hexadecimal prefixes
    QTest::newRow("dollar") << "$400" << true << 1024;
    QTest::newRow("x") << "x300" << true << 768;
    QTest::newRow("X") << "X300" << true << 768;
    QTest::newRow("0x") << "0x1A" << true << 26;
    QTest::newRow("0X lower digits") << "0X1a" << true << 26;
    QTest::newRow("hex zero") << "$0" << true << 0;
    QTest::newRow("0x0") << "0x0" << true << 0;
    // The order is spaces, sign, prefix, digits: the minus applies to hex 10, which is 16.
    QTest::newRow("signed hex") << "  -$10" << true << -16;
    QTest::newRow("plus hex") << "+x10" << true << 16;
    QTest::newRow("dollar alone") << "$" << false << 0;
    QTest::newRow("x alone") << "x" << false << 0;
    // The leading 0 is not read as a decimal zero once "0x" has been seen. A prefix needs at least
    // one digit after it.
    QTest::newRow("0x alone") << "0x" << false << 0;
    QTest::newRow("0X alone") << "0X" << false << 0;
    QTest::newRow("sign and prefix") << "-$" << false << 0;
    QTest::newRow("plus 0x alone") << "+0x" << false << 0;
    // The prefix is "0x" right at the start of the number, so a second zero before the x makes the
    // text invalid.
    QTest::newRow("prefix after zeros") << "00x10" << false << 0;
    QTest::newRow("zero dollar") << "0$10" << false << 0;
    QTest::newRow("double prefix") << "$$10" << false << 0;
    QTest::newRow("0x then dollar") << "0x$10" << false << 0;
    QTest::newRow("bad hex digit") << "$1G" << false << 0;
    QTest::newRow("hex trailing space") << "$10 " << false << 0;

    // hex width and the two's-complement reading
    QTest::newRow("all ones") << "$FFFFFFFF" << true << -1;
    QTest::newRow("hex max") << "$7FFFFFFF" << true << maxInt;
    QTest::newRow("hex min") << "$80000000" << true << minInt;
    // The pattern is already -2147483648. Its negation, 2147483648, does not fit and wraps back to
    // the same value; done on a plain signed int, that negation would be undefined behaviour.
    QTest::newRow("negated min wraps") << "-$80000000" << true << minInt;
    QTest::newRow("negated all ones") << "-$FFFFFFFF" << true << 1;
    // Nine digits without a leading zero need 33 bits. The next rows show that zeros in front are
    // skipped before the width is counted.
    QTest::newRow("nine digits") << "$100000000" << false << 0;
    QTest::newRow("leading zeros do not count") << "$000000001" << true << 1;
    QTest::newRow("zeros then eight digits") << "0x0000000000FFFFFFFF" << true << -1;
    QTest::newRow("many zeros only") << "$" + QString(40, QChar(u'0')) << true << 0;
}

void TestSizeEntry::strToInt()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, value);

    // Inside the class the bare name would find the test slot, which hides the function under
    // test, so the namespace has to be spelled out.
    const std::optional<qint32> result = rv::strToInt(text);
    QCOMPARE(result.has_value(), ok);
    // A failed QCOMPARE returns from the slot, so here has_value() equals ok and the optional is
    // not read while empty.
    if (ok)
        QCOMPARE(*result, value);
}

// The cut is made at the first small Latin x, and the halves are passed on unchecked, so "768x2"
// is a legal height at this stage.
void TestSizeEntry::splitSizeText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");

    QTest::newRow("plain") << "1024x768"
                           << "1024"
                           << "768";
    QTest::newRow("first x separates") << "1024x768x2"
                                       << "1024"
                                       << "768x2";
    QTest::newRow("leading x") << "x768"
                               << ""
                               << "768";
    QTest::newRow("trailing x") << "1024x"
                                << "1024"
                                << "";
    // Without a separator the whole text lands in height and width stays empty. Whole entries read
    // from the list depend on this: they report a width error for such text.
    QTest::newRow("no x") << "1024"
                          << ""
                          << "1024";
    QTest::newRow("capital X") << "1024X768"
                               << ""
                               << "1024X768";
    // The letter between the numbers is the Cyrillic one, which looks the same as the Latin x but
    // does not separate.
    QTest::newRow("cyrillic") << QStringLiteral("1024х768") << "" << QStringLiteral("1024х768");
    // A capital X can belong to a hex width, so "0X10" comes out in one piece.
    QTest::newRow("capital X before x") << "0X10x5"
                                        << "0X10"
                                        << "5";
}

void TestSizeEntry::splitSizeText()
{
    QFETCH(QString, text);
    QFETCH(QString, width);
    QFETCH(QString, height);

    const SizeText parts = rv::splitSizeText(text);
    QCOMPARE(parts.width, width);
    QCOMPARE(parts.height, height);
}

// The two readers differ just where the text has no small x: a typed size is then a format error,
// while a list entry is a width error because its width half is empty.
void TestSizeEntry::parseSize_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<rv::SizeError>("customError"); // typed into the custom size box
    QTest::addColumn<rv::SizeError>("entryError");  // chosen from the list
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QString>("normalised");

    using E = SizeError;
    QTest::newRow("plain") << "1024x768" << E::None << E::None << 1024 << 768 << "1024x768";
    QTest::newRow("capital X") << "1024X768" << E::Format << E::Width << 0 << 0 << "";
    QTest::newRow("cyrillic x") << QStringLiteral("1024х768") << E::Format << E::Width << 0 << 0 << "";
    QTest::newRow("custom entry text")
        << QStringLiteral("Другой...") << E::Format << E::Width << 0 << 0 << "";
    QTest::newRow("empty") << "" << E::Format << E::Width << 0 << 0 << "";
    // Leading spaces are allowed in either half, as the halves are read separately. A trailing
    // space is not, so in the next row the width "1024 " fails.
    QTest::newRow("leading spaces") << " 1024x 768" << E::None << E::None << 1024 << 768 << "1024x768";
    QTest::newRow("space before x") << "1024 x768" << E::Width << E::Width << 0 << 0 << "";
    QTest::newRow("trailing space") << "1024x768 " << E::Height << E::Height << 0 << 0 << "";
    QTest::newRow("no width") << "x768" << E::Width << E::Width << 0 << 0 << "";
    QTest::newRow("no height") << "1024x" << E::Height << E::Height << 0 << 0 << "";
    // Width is checked before height, so with both wrong the user hears about the width.
    QTest::newRow("both wrong reports width") << "abcxdef" << E::Width << E::Width << 0 << 0 << "";
    QTest::newRow("second x in height") << "1024x768x2" << E::Height << E::Height << 0 << 0 << "";
    QTest::newRow("hex both") << "$400x$300" << E::None << E::None << 1024 << 768 << "1024x768";
    // The first x separates and the second is the hex prefix of the height: x300 is 3 * 256 = 768.
    QTest::newRow("hex height via x") << "1024xx300" << E::None << E::None << 1024 << 768 << "1024x768";
    QTest::newRow("hex height via 0x") << "1024x0x300" << E::None << E::None << 1024 << 768 << "1024x768";
    QTest::newRow("zero-padded height")
        << "1024x000000000768" << E::None << E::None << 1024 << 768 << "1024x768";
    QTest::newRow("zero-padded both") << "01024x0768" << E::None << E::None << 1024 << 768 << "1024x768";
    QTest::newRow("hex and padded") << "$400x0768" << E::None << E::None << 1024 << 768 << "1024x768";
    QTest::newRow("width out of range") << "99999999999x100" << E::Width << E::Width << 0 << 0 << "";
    QTest::newRow("height out of range") << "100x2147483648" << E::Height << E::Height << 0 << 0 << "";
    QTest::newRow("largest width") << "2147483647x1" << E::None << E::None << 2147483647 << 1
                                   << "2147483647x1";
    // Reading does not ask whether a size is usable; negative and zero sizes pass here.
    QTest::newRow("negative") << "-800x600" << E::None << E::None << -800 << 600 << "-800x600";
    QTest::newRow("plus sign dropped") << "+800x+600" << E::None << E::None << 800 << 600 << "800x600";
    // Taken alone, "0x0" is hex zero. In an entry the cut comes first, giving width 0 and height
    // 0.
    QTest::newRow("zero") << "0x0" << E::None << E::None << 0 << 0 << "0x0";
    QTest::newRow("all-ones height") << "1024x$FFFFFFFF" << E::None << E::None << 1024 << -1 << "1024x-1";
    // 2147483648 does not fit an int, so the smallest value is written as -2147483647 - 1.
    QTest::newRow("smallest") << "-2147483648x-2147483648" << E::None << E::None << int(-2147483647 - 1)
                              << int(-2147483647 - 1) << "-2147483648x-2147483648";
}

void TestSizeEntry::parseSize()
{
    QFETCH(QString, text);
    QFETCH(rv::SizeError, customError);
    QFETCH(rv::SizeError, entryError);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QString, normalised);

    const ParsedSize custom = parseCustomSize(text);
    const ParsedSize entry = parseSizeEntry(text);
    QCOMPARE(custom.error, customError);
    QCOMPARE(entry.error, entryError);
    QCOMPARE(custom.ok(), customError == SizeError::None);
    // Numbers and normal form count only after a successful reading. The normal form is built from
    // the numbers, so "$400x0768" and "1024x768" end up as the same text.
    if (entry.ok()) {
        QCOMPARE(entry.width, width);
        QCOMPARE(entry.height, height);
        QCOMPARE(normalisedSizeEntry(entry.width, entry.height), normalised);
    }
    if (custom.ok()) {
        QCOMPARE(custom.width, width);
        QCOMPARE(custom.height, height);
    }
}

// The ratio is a plain decimal from 1 to 4, both included. A missing one reads as 1, and 1 is left
// out of the normal form, so both spellings give one entry.
void TestSizeEntry::deviceRatio_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<rv::SizeError>("error");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QString>("normalised");

    using E = SizeError;
    QTest::newRow("phone at 3") << "390x844@3" << E::None << 3.0 << "390x844@3";
    QTest::newRow("laptop at 2") << "1440x900@2" << E::None << 2.0 << "1440x900@2";
    QTest::newRow("fraction") << "412x915@2.625" << E::None << 2.625 << "412x915@2.625";
    QTest::newRow("trailing zeros dropped") << "412x915@2.6250" << E::None << 2.625 << "412x915@2.625";
    QTest::newRow("leading zero dropped") << "412x915@02" << E::None << 2.0 << "412x915@2";
    QTest::newRow("lowest, same as none") << "1024x768@1" << E::None << 1.0 << "1024x768";
    QTest::newRow("1.0, same as none") << "1024x768@1.0" << E::None << 1.0 << "1024x768";
    QTest::newRow("highest") << "320x240@4" << E::None << 4.0 << "320x240@4";
    QTest::newRow("no ratio") << "1024x768" << E::None << 1.0 << "1024x768";
    // Hex stays allowed before the "@": 186 is 256 + 8 * 16 + 6 = 390.
    QTest::newRow("width read as today") << "$186x844@3" << E::None << 3.0 << "390x844@3";

    // An "@" promises a ratio, so an empty one is an error and does not fall back to 1.
    QTest::newRow("nothing after @") << "390x844@" << E::Scale << 0.0 << "";
    QTest::newRow("below 1") << "390x844@0.5" << E::Scale << 0.0 << "";
    QTest::newRow("above 4") << "390x844@4.01" << E::Scale << 0.0 << "";
    // Closer to the bounds than a double tells: found by the fuzzer, taken for 4 and 1.
    QTest::newRow("above 4 by 1e-20") << "390x844@0004.00000000000000000001" << E::Scale << 0.0 << "";
    QTest::newRow("below 1 by 1e-20") << "390x844@0.99999999999999999999" << E::Scale << 0.0 << "";
    // A long fraction is no fault in itself; twenty zeros still make exactly 4.
    QTest::newRow("4 with many zeros") << "390x844@4.00000000000000000000" << E::None << 4.0 << "390x844@4";
    QTest::newRow("comma") << "390x844@2,5" << E::Scale << 0.0 << "";
    // The ratio is stricter than width and height, which accept a plus sign and leading spaces.
    QTest::newRow("plus sign") << "390x844@+2" << E::Scale << 0.0 << "";
    QTest::newRow("space") << "390x844@ 2" << E::Scale << 0.0 << "";
    QTest::newRow("point without digits after") << "390x844@2." << E::Scale << 0.0 << "";
    QTest::newRow("point without digits before") << "390x844@.5" << E::Scale << 0.0 << "";
    QTest::newRow("exponent") << "390x844@2e0" << E::Scale << 0.0 << "";
    QTest::newRow("unit") << "390x844@2x" << E::Scale << 0.0 << "";
    // The cut is at the first "@", leaving "2@3" as the ratio. A cut at the last one would leave
    // "844@2" as the height and report that instead.
    QTest::newRow("two ratios") << "390x844@2@3" << E::Scale << 0.0 << "";
    // The 9 is out of range too, but errors come in the order width, height, ratio.
    QTest::newRow("height reported before the ratio") << "390xabc@9" << E::Height << 0.0 << "";
    QTest::newRow("no height") << "390x@3" << E::Height << 0.0 << "";
    QTest::newRow("width reported first") << "abcx844@9" << E::Width << 0.0 << "";
}

void TestSizeEntry::deviceRatio()
{
    QFETCH(QString, text);
    QFETCH(rv::SizeError, error);
    QFETCH(double, scale);
    QFETCH(QString, normalised);

    // Typed and chosen alike.
    for (const ParsedSize &size : {parseSizeEntry(text), parseCustomSize(text)}) {
        QCOMPARE(size.error, error);
        if (error != SizeError::None)
            continue;
        QCOMPARE(size.scale, scale);
        QCOMPARE(normalisedSizeEntry(size.width, size.height, size.scale), normalised);
    }
}

void TestSizeEntry::devicePixels_data()
{
    QTest::addColumn<int>("css");
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("device");

    // As Chromium 156 sizes its pictures (seen with Playwright's deviceScaleFactor).
    QTest::newRow("390 at 3") << 390 << 3.0 << 1170;
    // 412 * 2.625 = 1081.5, and the half goes up to 1082; cutting off the fraction would give
    // 1081.
    QTest::newRow("412 at 2.625, half up") << 412 << 2.625 << 1082;
    QTest::newRow("915 at 2.625") << 915 << 2.625 << 2402;
    QTest::newRow("333 at 1.5") << 333 << 1.5 << 500;
    // 101 * 1.33 = 134.33 goes down, while 57 * 1.33 = 75.81 in the next row goes up. Together
    // they rule out both plain truncation and rounding up throughout.
    QTest::newRow("101 at 1.33, down") << 101 << 1.33 << 134;
    QTest::newRow("57 at 1.33, up") << 57 << 1.33 << 76;
    QTest::newRow("at 1 unchanged") << 65500 << 1.0 << 65500;
}

void TestSizeEntry::devicePixels()
{
    QFETCH(int, css);
    QFETCH(double, scale);
    QFETCH(int, device);
    // The result is 64-bit because a large size outgrows an int: 2147483647 at 4 is 8589934588.
    // The cast gives both sides of the comparison one type.
    QCOMPARE(rv::devicePixels(css, scale), qint64(device));
}

void TestSizeEntry::errorMessages()
{
    // No error means empty text. QString compares null and empty as equal, so this line does not
    // tell them apart.
    QCOMPARE(sizeErrorMessage(SizeError::None), QString());
    QCOMPARE(sizeErrorMessage(SizeError::Format), QStringLiteral("Разрешение указано в неверном формате!"));
    QCOMPARE(sizeErrorMessage(SizeError::Width), QStringLiteral("Неправильно указана ширина!"));
    QCOMPARE(sizeErrorMessage(SizeError::Height), QStringLiteral("Неправильно указана высота!"));
    QCOMPARE(sizeErrorMessage(SizeError::Scale), QStringLiteral("Неправильно указан масштаб!"));
}

// Builds a main() without an application object, which is enough for work on text and numbers. The
// moc output is included after it because the Q_OBJECT class lives in a .cpp file.
QTEST_APPLESS_MAIN(TestSizeEntry)
#include "tst_sizeentry.moc"
