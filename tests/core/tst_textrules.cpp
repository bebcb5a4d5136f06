/*
 * Table-driven checks pin down the small text and number rules behind page measuring, progress
 * messages, preview file names and the report on skipped snapshots. Each _data method fills a
 * table of inputs and expected results, and the method of the same name runs once per row,
 * fetching the columns by name and comparing them with what the rv function returns. The path
 * checks need no table and compare fixed strings directly. Rows share no state, so they can be
 * added or reordered freely, but a column's name and type must match between the table and the
 * QFETCH that reads it.
 */
#include "core/csslength.h"
#include "core/heightfit.h"
#include "core/previewname.h"
#include "core/progresstext.h"

#include <QTest>

#include <limits>

using namespace rv;

using Skipped = QList<SkippedSnapshot>;
// addColumn and QFETCH go through Qt's meta-type system, so the list type has to be known to it
// before the first column of that type. The macro specialises a Qt template and therefore stands
// at global scope, outside any namespace.
Q_DECLARE_METATYPE(Skipped)

class TestTextRules : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds these slots by name through the meta-object: X_data is not a test itself but
    // is called first to build the table for X. Rename both together, or the QFETCH calls in X
    // find no data.
    void cssLength_data();
    void cssLength();
    void progress_data();
    void progress();
    void fittedHeight_data();
    void fittedHeight();
    void plainFileName_data();
    void plainFileName();
    void previewPaths();
    void snapshotReport_data();
    void snapshotReport();
};

void TestTextRules::cssLength_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");

    QTest::newRow("px") << "10px" << 10;
    // The rule exercised here keeps the ASCII digits and drops everything else before converting.
    // The sign is lost, so "-10px" gives 10, and so is the decimal point, so "1.5em" gives 15
    // rather than 1 or 2.
    QTest::newRow("negative") << "-10px" << 10;
    QTest::newRow("fraction") << "1.5em" << 15;
    QTest::newRow("negative fraction") << "-1.5em" << 15;
    QTest::newRow("percent") << "10%" << 10;
    // No digits at all gives 0 and not a failure, which lets an "auto" margin count as nothing in
    // the height sums below.
    QTest::newRow("auto") << "auto" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("leading zeros") << "0012px" << 12;
    QTest::newRow("max") << "2147483647px" << 2147483647;
    // One past the 32-bit maximum yields 0; the value is neither clamped nor wrapped.
    QTest::newRow("max + 1") << "2147483648px" << 0;
    QTest::newRow("eleven digits") << "99999999999px" << 0;
    // The "e" is dropped like any other letter, so this joins to 13 and is not read as 1000.
    QTest::newRow("exponent") << "1e3px" << 13;
    QTest::newRow("digits spread out") << "1 2 3" << 123;
    // Leading zeros must not count towards overflow: 110 digits here still fit. A check on the
    // length of the text alone would fail this row.
    QTest::newRow("zeros then max") << QString(100, QChar(u'0')) + "2147483647" << 2147483647;
    QTest::newRow("long run") << QString(300, QChar(u'7')) << 0;
    // This is 2^64 + 1. An unchecked 64-bit accumulator would wrap round to 1 and look valid, so
    // overflow has to be caught while the digits are being read.
    QTest::newRow("wraps at 2^64") << "18446744073709551617px" << 0;
    // U+0663 and U+FF17 are digits in Unicode, and QChar::isDigit accepts them, but just the ASCII
    // "5" may survive.
    QTest::newRow("non-ascii digits dropped") << QString(QChar(0x0663)) + "5" + QString(QChar(0xFF17)) << 5;
}

void TestTextRules::cssLength()
{
    QFETCH(QString, text);
    QFETCH(int, value);
    QCOMPARE(cssLengthToInt(text), value);
}

void TestTextRules::progress_data()
{
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("progressMax");
    QTest::addColumn<bool>("shown");
    // The percentage is 64-bit because progress * 100 can exceed 32 bits. Row values must have
    // exactly the column's type, hence the qint64(...) around each one.
    QTest::addColumn<qint64>("n");

    const int maxInt = std::numeric_limits<qint32>::max();
    const int minInt = std::numeric_limits<qint32>::min();

    // A maximum of zero gives no text at all, which also keeps the division from being reached
    // with a zero divisor.
    QTest::newRow("no maximum") << 5 << 0 << false << qint64(0);
    QTest::newRow("zero of zero") << 0 << 0 << false << qint64(0);
    QTest::newRow("half") << 5000 << 10000 << true << qint64(50);
    QTest::newRow("nothing yet") << 0 << 10000 << true << qint64(0);
    // The percentage is rounded up, towards positive infinity: 1 * 100 / 10000 is 0.01 and shows
    // as 1, while 7 of 700 is exactly 1 and stays 1.
    QTest::newRow("tiny rounds up") << 1 << 10000 << true << qint64(1);
    QTest::newRow("almost done") << 9999 << 10000 << true << qint64(100);
    QTest::newRow("done") << 10000 << 10000 << true << qint64(100);
    QTest::newRow("exact percent stays") << 7 << 700 << true << qint64(1);
    QTest::newRow("third") << 1 << 3 << true << qint64(34);
    // Rounding up also holds below zero: -0.01 becomes 0, and -33.33 in the rows below becomes
    // -33. With both numbers negative the quotient is positive again, so 33.33 becomes 34.
    QTest::newRow("minus one of many") << -1 << 10000 << true << qint64(0);
    QTest::newRow("minus one of one") << -1 << 1 << true << qint64(-100);
    QTest::newRow("negative maximum") << 5 << -1 << true << qint64(-500);
    QTest::newRow("negative third") << -1 << 3 << true << qint64(-33);
    QTest::newRow("third of negative") << 1 << -3 << true << qint64(-33);
    QTest::newRow("both negative") << -1 << -3 << true << qint64(34);
    QTest::newRow("max of one") << maxInt << 1 << true << qint64(214748364700);
    // Negating the 32-bit minimum overflows an int, so both operands must be widened before any
    // sign change or multiplication.
    QTest::newRow("min of minus one") << minInt << -1 << true << qint64(214748364800);
    QTest::newRow("min of one") << minInt << 1 << true << qint64(-214748364800);
    QTest::newRow("one of max") << 1 << maxInt << true << qint64(1);
    QTest::newRow("just below max") << maxInt - 1 << maxInt << true << qint64(100);
    QTest::newRow("overshoot") << 10001 << 10000 << true << qint64(101);
}

void TestTextRules::progress()
{
    QFETCH(int, progress);
    QFETCH(int, progressMax);
    QFETCH(bool, shown);
    QFETCH(qint64, n);

    const std::optional<QString> text = progressText(progress, progressMax);
    QCOMPARE(text.has_value(), shown);
    // The optional may be dereferenced only when text is expected. A failed QCOMPARE returns from
    // the method, so reaching this line with shown set means a value is present.
    if (shown)
        QCOMPARE(*text, QStringLiteral("Загрузка (%1)...").arg(n));
}

void TestTextRules::fittedHeight_data()
{
    QTest::addColumn<QVariant>("bodyScroll");
    QTest::addColumn<QVariant>("bodyTop");
    QTest::addColumn<QVariant>("bodyBottom");
    QTest::addColumn<QVariant>("rootScroll");
    QTest::addColumn<QVariant>("rootTop");
    QTest::addColumn<QVariant>("rootBottom");
    QTest::addColumn<bool>("measured");
    QTest::addColumn<int>("height");

    const QVariant none;
    // A valid variant holding a null pointer, unlike the invalid, default-constructed one above.
    // The two are told apart here because both must lead to "not measured".
    const QVariant jsNull = QVariant::fromValue(nullptr);
    const QVariant empty = QString();
    const QVariant s10 = QStringLiteral("10px");
    const int maxInt = std::numeric_limits<qint32>::max();

    // The explicit return type matters: without it the lambda would return QTestData by value
    // instead of the reference that the << chain writes to.
    auto row = [](const char *name) -> QTestData & { return QTest::newRow(name); };

    // The expected height is the larger of the two elements' sums (scroll height plus its own two
    // margins) plus 20. Here max(1500, 1520) + 20 = 1540. Cells are wrapped in QVariant because <<
    // checks the value's type against the column's.
    row("root taller") << QVariant(1500) << empty << empty << QVariant(1520) << empty << empty << true
                       << 1540;
    // Margins belong to their own element: the body gives 1000 + 10 + 10 = 1020, which beats the
    // root's 1016, so the result is 1040.
    row("body margins count") << QVariant(1000) << s10 << s10 << QVariant(1016) << empty << empty << true
                              << 1040;
    // Margins follow the digit rule of cssLength, whatever the unit: "1.5em" adds 15 and "5%" adds
    // 5, so 1000 + 15 + 5 + 20 = 1040.
    row("root margins count") << QVariant(1000) << empty << empty << QVariant(1000)
                              << QVariant(QStringLiteral("1.5em")) << QVariant(QStringLiteral("5%")) << true
                              << 1040;
    row("negative margin adds") << QVariant(1000) << QVariant(QStringLiteral("-10px"))
                                << QVariant(QStringLiteral("-10px")) << QVariant(0) << empty << empty << true
                                << 1040;
    row("auto margin") << QVariant(800) << QVariant(QStringLiteral("auto")) << empty << QVariant(600) << empty
                       << empty << true << 820;
    row("scroll height as text") << QVariant(QStringLiteral("1500")) << empty << empty << QVariant(1520)
                                 << empty << empty << true << 1540;
    // A fractional scroll height loses its fraction: 1500.5 counts as 1500, giving 1520.
    row("scroll height as double") << QVariant(1500.5) << empty << empty << QVariant(0.0) << empty << empty
                                   << true << 1520;
    row("scroll height as 64-bit") << QVariant(qlonglong(700)) << empty << empty << QVariant(qulonglong(900))
                                   << empty << empty << true << 920;
    // A numeric margin is treated as its text would be, so 1.5 counts as 15: 1000 + 10 + 15 + 20 =
    // 1045. Likewise -10 counts as 10 in the next row.
    row("numeric margins") << QVariant(1000) << QVariant(10) << QVariant(1.5) << QVariant(0) << empty << empty
                           << true << 1045;
    row("negative numeric margin") << QVariant(1000) << QVariant(-10) << empty << QVariant(0) << empty
                                   << empty << true << 1030;
    row("huge body clamps") << QVariant(maxInt) << s10 << s10 << QVariant(0) << empty << empty << true
                            << maxInt;
    row("beyond 32 bits clamps") << QVariant(qlonglong(5000000000)) << empty << empty << QVariant(0) << empty
                                 << empty << true << maxInt;
    // Two margins at the 32-bit maximum add up to 4294967294, so the sum needs a wider type before
    // it is clamped to the maximum.
    row("huge margins") << QVariant(0) << QVariant(QStringLiteral("2147483647px"))
                        << QVariant(QStringLiteral("2147483647px")) << QVariant(0) << empty << empty << true
                        << maxInt;

    // One unusable value out of the six leaves the page unmeasured, even when the other element
    // has a good height; there is no fallback to 1520 + 20. An empty string is accepted as a
    // margin but not as a scroll height.
    row("no body") << none << empty << empty << QVariant(1520) << empty << empty << false << 0;
    row("null body height") << jsNull << empty << empty << QVariant(1520) << empty << empty << false << 0;
    row("no root") << QVariant(1500) << empty << empty << none << empty << empty << false << 0;
    row("text not a number") << QVariant(QStringLiteral("tall")) << empty << empty << QVariant(1520) << empty
                             << empty << false << 0;
    row("empty text height") << empty << empty << empty << QVariant(1520) << empty << empty << false << 0;
    row("null body margin") << QVariant(1500) << jsNull << empty << QVariant(1520) << empty << empty << false
                            << 0;
    row("missing root margin") << QVariant(1500) << empty << empty << QVariant(1520) << empty << none << false
                               << 0;
    row("infinite height") << QVariant(std::numeric_limits<double>::infinity()) << empty << empty
                           << QVariant(1520) << empty << empty << false << 0;
}

void TestTextRules::fittedHeight()
{
    QFETCH(QVariant, bodyScroll);
    QFETCH(QVariant, bodyTop);
    QFETCH(QVariant, bodyBottom);
    QFETCH(QVariant, rootScroll);
    QFETCH(QVariant, rootTop);
    QFETCH(QVariant, rootBottom);
    QFETCH(bool, measured);
    QFETCH(int, height);

    PageMetrics m;
    m.bodyScrollHeight = bodyScroll;
    m.bodyMarginTop = bodyTop;
    m.bodyMarginBottom = bodyBottom;
    m.rootScrollHeight = rootScroll;
    m.rootMarginTop = rootTop;
    m.rootMarginBottom = rootBottom;

    // The rv:: qualifier is required: inside this method the unqualified name finds the test slot
    // fittedHeight first, which hides the function under test.
    const std::optional<qint32> h = rv::fittedHeight(m);
    QCOMPARE(h.has_value(), measured);
    if (measured)
        QCOMPARE(*h, height);
}

void TestTextRules::plainFileName_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("plain");

    QTest::newRow("size") << "1024x768" << true;
    QTest::newRow("negative size") << "-800x600" << true;
    QTest::newRow("cyrillic") << QStringLiteral("Другой...") << true;
    QTest::newRow("spaces kept") << " 1024x768 " << true;
    // Just "." and ".." are refused as whole names; a third dot makes an ordinary name.
    QTest::newRow("three dots") << "..." << true;
    // Backslash and colon are refused without any platform condition, so Windows separators and
    // drive prefixes fail on other systems too.
    QTest::newRow("backslash") << "..\\1024x768" << false;
    QTest::newRow("slash") << "../1024x768" << false;
    QTest::newRow("slash inside") << "1024/768" << false;
    QTest::newRow("colon") << "c:1024" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("dot") << "." << false;
    QTest::newRow("dot dot") << ".." << false;
}

void TestTextRules::plainFileName()
{
    QFETCH(QString, entry);
    QFETCH(bool, plain);
    QCOMPARE(isPlainFileName(entry), plain);
}

void TestTextRules::previewPaths()
{
    // The base folder is passed with its trailing slash, and the previews folder comes back
    // without one.
    QCOMPARE(previewsDir(QStringLiteral("/opt/tool/")), QStringLiteral("/opt/tool/previews"));
    QCOMPARE(previewFilePath(QStringLiteral("/opt/tool/"), QStringLiteral("1024x768")),
             QStringLiteral("/opt/tool/previews/1024x768.jpg"));
    // The entry is used as it is: no trimming, no case change.
    QCOMPARE(previewFilePath(QStringLiteral("/a/"), QStringLiteral(" 1024X768 ")),
             QStringLiteral("/a/previews/ 1024X768 .jpg"));
    // Every engine's file in the same folder: the window's previews beside Chromium's, the tool's
    // output folder as given (with or without its last "/") or a page's folder in it.
    QCOMPARE(
        shotPath(QStringLiteral("/opt/tool/previews"), QStringLiteral("1024x768"), QStringLiteral("firefox")),
        QStringLiteral("/opt/tool/previews/1024x768.firefox.jpg"));
    // The folder's own slash is not doubled, and Chromium's file carries no engine suffix, unlike
    // "firefox" and "webkit".
    QCOMPARE(shotPath(QStringLiteral("out/"), QStringLiteral("390x844@3"), QStringLiteral("chromium")),
             QStringLiteral("out/390x844@3.jpg"));
    QCOMPARE(shotPath(QStringLiteral("previews"), QStringLiteral("640x480"), QStringLiteral("webkit")),
             QStringLiteral("previews/640x480.webkit.jpg"));
    // The root folder must not turn into "//", and an empty engine name gives the same unsuffixed
    // file name as Chromium.
    QCOMPARE(shotPath(QStringLiteral("/"), QStringLiteral("640x480"), QString()),
             QStringLiteral("/640x480.jpg"));
}

void TestTextRules::snapshotReport_data()
{
    QTest::addColumn<Skipped>("skipped");
    QTest::addColumn<int>("total");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("text");

    const QString notAll = QStringLiteral("Превью созданы не для всех размеров");
    const QString cancelled = QStringLiteral("Генерация превью отменена");
    const QString silent = QStringLiteral("страница не отвечает (время ожидания браузера истекло)");
    const QString full =
        QStringLiteral("не удалось записать файл: На устройстве не осталось свободного места");
    const QString off = snapshotCancelled();
    // Rows below mix this variable with the literal word, so the wording is fixed first. On a
    // mismatch QCOMPARE returns here, before a single row is added.
    QCOMPARE(off, QStringLiteral("отменено"));
    // n entries "1x1", "2x1", ... with this reason, or a reason of their own when it is empty.
    auto entries = [](int n, const QString &reason) {
        Skipped out;
        for (int i = 1; i <= n; ++i) {
            const QString entry = QStringLiteral("%1x1").arg(i);
            out.append({entry, reason.isEmpty() ? QStringLiteral("причина %1").arg(i) : reason});
        }
        return out;
    };

    QTest::newRow("one size") << Skipped{{"0x768", "размер 0x768 недоступен"}} << 11 << notAll
                              << "Размеров без превью: 1 из 11.\n\n0x768 — размер 0x768 недоступен";
    // Entries are grouped by reason, and groups appear in the order their reason is first met: "c"
    // joins "a" on the first line although "b" comes between them.
    QTest::newRow("a reason's sizes share its line, in list order")
        << Skipped{{"a", silent}, {"b", full}, {"c", silent}, {"d", full}, {"e", "другое"}} << 7 << notAll
        << "Размеров без превью: 5 из 7.\n\na, c — " + silent + "\n\nb, d — " + full + "\n\ne — другое";
    QTest::newRow("cancelled only") << Skipped{{"800x600", off}, {"1024x768", off}} << 3 << cancelled
                                    << "Размеров без превью: 2 из 3.\n\n800x600, 1024x768 — отменено";
    // The cancelled heading requires that every skipped size was cancelled; a single real failure
    // brings back the general one.
    QTest::newRow("cancelled after a failure")
        << Skipped{{"640x480", full}, {"800x600", off}} << 2 << notAll
        << "Размеров без превью: 2 из 2.\n\n640x480 — " + full + "\n\n800x600 — отменено";
    // Eight is the limit for names on a line, so exactly eight are listed with no remainder. The
    // next row has 200 sizes, names eight and counts 200 - 8 = 192.
    QTest::newRow("eight sizes fill a line")
        << entries(8, off) << 8 << cancelled
        << "Размеров без превью: 8 из 8.\n\n1x1, 2x1, 3x1, 4x1, 5x1, 6x1, "
           "7x1, 8x1 — отменено";
    QTest::newRow("a line names eight and counts the rest")
        << entries(200, silent) << 200 << notAll
        << "Размеров без превью: 200 из 200.\n\n1x1, 2x1, 3x1, 4x1, 5x1, 6x1, 7x1, 8x1 и ещё 192 — " + silent;

    // Two hundred reasons of their own: twelve lines, the rest counted.
    QString twelve = QStringLiteral("Размеров без превью: 200 из 250.");
    // One arg(i) call is enough, since it replaces each occurrence of %1 in the string.
    for (int i = 1; i <= 12; ++i)
        twelve += QStringLiteral("\n\n%1x1 — причина %1").arg(i);
    // The remainder comes from the skipped sizes, not from the total: 200 - 12 = 188, with 250
    // appearing just in the first line.
    QTest::newRow("twelve lines, then how many more")
        << entries(200, {}) << 250 << notAll << twelve + "\n\nПрочих размеров без превью: 188.";
    // The lines left out count every size of their reasons, the shared ones too.
    Skipped thirteen = entries(12, {});
    // These four sizes bring three further reasons, all past the twelve-line limit. The closing
    // line must say 4, the number of sizes, and not 3, the number of lines dropped.
    thirteen << SkippedSnapshot{"a", full} << SkippedSnapshot{"b", silent} << SkippedSnapshot{"c", full}
             << SkippedSnapshot{"d", off};
    QString twelveOfFour = QStringLiteral("Размеров без превью: 16 из 16.");
    for (int i = 1; i <= 12; ++i)
        twelveOfFour += QStringLiteral("\n\n%1x1 — причина %1").arg(i);
    QTest::newRow("sizes of the lines left out")
        << thirteen << 16 << notAll << twelveOfFour + "\n\nПрочих размеров без превью: 4.";
}

void TestTextRules::snapshotReport()
{
    QFETCH(Skipped, skipped);
    QFETCH(int, total);
    QFETCH(QString, heading);
    QFETCH(QString, text);

    // The heading depends on the reasons alone, so it is not given the total.
    QCOMPARE(snapshotReportHeading(skipped), heading);
    QCOMPARE(snapshotReportText(skipped, total), text);
}

QTEST_APPLESS_MAIN(TestTextRules)
#include "tst_textrules.moc"
