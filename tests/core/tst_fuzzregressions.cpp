// Every input the fuzzers stored, the seeds and the regressions, checked for the fuzz targets'
// properties: what once broke stays fixed, and the properties themselves run in every test run.
#include "../../fuzz/properties.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {

using Check = QString (*)(const QByteArray &);

// The name is both the target's folder name under the input folders and the first word of its row
// names. The check returns an empty string when the property holds, otherwise a text that says
// what broke.
struct Target
{
    const char *name;
    Check check;
};

// Rows of storedInputs carry an index into this table, so the order is free, but an entry needs at
// least one stored file or everyTargetHasInputs fails.
const Target kTargets[] = {
    {"listfile", rvfuzz::checkListFile},     {"sizeentry", rvfuzz::checkSizeEntry},
    {"csslength", rvfuzz::checkCssLength},   {"jpegfile", rvfuzz::checkJpegData},
    {"jpegencode", rvfuzz::checkJpegEncode}, {"captureargs", rvfuzz::checkCaptureArgs},
};

// Regressions beside the other fixtures, seeds in the fuzz folder.
QList<std::pair<QString, QFileInfo>> inputFiles(const char *target)
{
    const QString name = QLatin1String(target);
    // FIXTURES_DIR has to be a string literal macro, because it is joined to the neighbouring
    // literals at compile time.
    const std::pair<QString, QString> folders[] = {
        {QStringLiteral("regression"), QStringLiteral(FIXTURES_DIR "/fuzz/") + name},
        {QStringLiteral("seed"), QStringLiteral(FIXTURES_DIR "/../../fuzz/corpus/") + name}};
    QList<std::pair<QString, QFileInfo>> files;
    for (const auto &[kind, folder] : folders) {
        // A folder that does not exist lists as empty, so a target may have seeds without
        // regressions or the reverse. Sorting by name keeps the row order the same on different
        // file systems.
        for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files, QDir::Name))
            files.append({kind, file});
    }
    return files;
}

} // namespace

class TestFuzzRegressions : public QObject
{
    Q_OBJECT

private slots:
    void everyTargetHasInputs();
    void storedInputs_data();
    void storedInputs();
    void progressiveAtPixelLimitIsNotDecoded();
    void roundTripCheckSeesLoss_data();
    void roundTripCheckSeesLoss();
    void strToIntStandIn_data();
    void strToIntStandIn();
    void sizeEntryStandIn_data();
    void sizeEntryStandIn();
};

void TestFuzzRegressions::everyTargetHasInputs()
{
    // A moved or misspelt folder would otherwise just drop its rows from storedInputs unnoticed.
    // One file in either folder is enough.
    for (const Target &target : kTargets)
        QVERIFY2(!inputFiles(target.name).isEmpty(), target.name);
}

void TestFuzzRegressions::storedInputs_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("path");
    for (int t = 0; t < int(std::size(kTargets)); ++t) {
        for (const auto &[kind, file] : inputFiles(kTargets[t].name)) {
            // The kind keeps a seed and a regression of the same file name apart, as in "jpegfile
            // regression progressive-17320x17320".
            const QString row =
                QStringLiteral("%1 %2 %3").arg(QLatin1String(kTargets[t].name), kind, file.fileName());
            QTest::newRow(qPrintable(row)) << t << file.absoluteFilePath();
        }
    }
}

void TestFuzzRegressions::storedInputs()
{
    QFETCH(int, target);
    QFETCH(QString, path);
    QFile file(path);
    // An unreadable file must fail here; its empty content could otherwise pass the check.
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    const QString broken = kTargets[target].check(file.readAll());
    QVERIFY2(broken.isEmpty(), qPrintable(broken));
}

// A progressive file keeps every coefficient while it decodes: at the pixel limit several times
// the picture's own memory. The holder takes the header but gives no picture.
void TestFuzzRegressions::progressiveAtPixelLimitIsNotDecoded()
{
    QFile file(QStringLiteral(FIXTURES_DIR "/fuzz/jpegfile/progressive-17320x17320"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    rv::JpegImage holder;
    QVERIFY(holder.loadFromData(file.readAll()));
    // 17320 x 17320 is 299,982,400 pixels, while one more on both sides gives 300,017,041 and
    // passes 300 million.
    QCOMPARE(holder.size(), QSize(17320, 17320));
    // The load succeeded and the size stands, so the refusal shows only when the picture is asked
    // for.
    QVERIFY(holder.image().isNull());
}

// The round-trip check must notice lists that cannot survive a write and a read, or it
// would pass anything.
void TestFuzzRegressions::roundTripCheckSeesLoss_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::newRow("line feed") << QStringList{QStringLiteral("a\nb")};
    QTest::newRow("carriage return at the end") << QStringList{QStringLiteral("a"), QStringLiteral("b\r")};
    QTest::newRow("NUL") << QStringList{QStringLiteral("a"), QString(QChar(u'\0')), QStringLiteral("c")};
    // Half of a surrogate pair has no valid UTF-8 form, so an encoder has to replace it and the
    // entry changes.
    QTest::newRow("lone surrogate") << QStringList{QString(QChar(u'\xd800'))};
}

void TestFuzzRegressions::roundTripCheckSeesLoss()
{
    QFETCH(QStringList, entries);
    // The reverse of storedInputs: a reported break is the pass here.
    QVERIFY(!rvfuzz::checkListRoundTrip(entries).isEmpty());
}

// The integer check compares with a stand-in; the stand-in on its own, on the edge cases.
void TestFuzzRegressions::strToIntStandIn_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<qint32>>("value");
    const qint32 min = std::numeric_limits<qint32>::min();
    // The magnitude 0x80000000 is 2147483648, one more than the maximum, yet negated it is exactly
    // the minimum. The row also fixes that a leading space is accepted, unlike the trailing space
    // and the tab below.
    QTest::newRow("hex minimum negated") << QStringLiteral(" -$80000000") << std::optional<qint32>(min);
    QTest::newRow("decimal minimum") << QStringLiteral("-2147483648") << std::optional<qint32>(min);
    QTest::newRow("decimal over maximum") << QStringLiteral("2147483648") << std::optional<qint32>();
    QTest::newRow("prefix alone") << QStringLiteral("0x") << std::optional<qint32>();
    QTest::newRow("leading zeros do not count") << QStringLiteral("$000000001") << std::optional<qint32>(1);
    // Nine significant digits make 2^32, which needs a 33rd bit. The row above also has nine
    // digits, but eight of them are leading zeros.
    QTest::newRow("nine hex digits") << QStringLiteral("$100000000") << std::optional<qint32>();
    // The x works as a prefix without a zero before it: 1 * 16 + 15 = 31.
    QTest::newRow("sign and x prefix") << QStringLiteral("+x1f") << std::optional<qint32>(31);
    QTest::newRow("trailing space") << QStringLiteral("1 ") << std::optional<qint32>();
    QTest::newRow("tab") << QStringLiteral("\t1") << std::optional<qint32>();
}

void TestFuzzRegressions::strToIntStandIn()
{
    QFETCH(QString, text);
    QFETCH(std::optional<qint32>, value);
    QCOMPARE(rvfuzz::expectedStrToInt(text), value);
}

// The size entry check compares with a stand-in too: width, then height, then ratio.
void TestFuzzRegressions::sizeEntryStandIn_data()
{
    // In every failing row the scale is expected to be 1.0, even where the text has a readable
    // ratio, as in "1024@2".
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("error");
    QTest::addColumn<double>("scale");
    using E = rv::SizeError;
    QTest::newRow("no ratio") << QStringLiteral("1024x768") << int(E::None) << 1.0;
    QTest::newRow("ratio") << QStringLiteral("412x915@2.625") << int(E::None) << 2.625;
    QTest::newRow("zeros around the upper limit") << QStringLiteral("1x1@0004.000") << int(E::None) << 4.0;
    QTest::newRow("no x: the width is empty") << QStringLiteral("1024@2") << int(E::Width) << 1.0;
    QTest::newRow("bad width before a bad ratio") << QStringLiteral("ax1@9") << int(E::Width) << 1.0;
    QTest::newRow("bad height before a bad ratio") << QStringLiteral("1x1a@9") << int(E::Height) << 1.0;
    // The explicit length of 13 carries the text past the NUL. The error is expected in the ratio,
    // so the width 0 and the height 3640 must both have been taken before it.
    QTest::newRow("height ends at the @") << QString::fromUtf8("0x3640@\0...8s", 13) << int(E::Scale) << 1.0;
    QTest::newRow("a second x belongs to the height") << QStringLiteral("1x2x3@2") << int(E::Height) << 1.0;
    QTest::newRow("a second @ belongs to the ratio") << QStringLiteral("1x2@2@3") << int(E::Scale) << 1.0;
    QTest::newRow("empty ratio") << QStringLiteral("1x1@") << int(E::Scale) << 1.0;
    QTest::newRow("point without digits after it") << QStringLiteral("1x1@2.") << int(E::Scale) << 1.0;
    QTest::newRow("point without digits before it") << QStringLiteral("1x1@.5") << int(E::Scale) << 1.0;
    QTest::newRow("sign") << QStringLiteral("1x1@+2") << int(E::Scale) << 1.0;
    QTest::newRow("space") << QStringLiteral("1x1@ 2") << int(E::Scale) << 1.0;
    QTest::newRow("comma") << QStringLiteral("1x1@2,5") << int(E::Scale) << 1.0;
    // Unicode counts this character as a decimal digit, so a digit test wider than 0 to 9 would
    // let it in.
    QTest::newRow("Arabic-Indic digit") << QString::fromUtf8("1x1@\u0663") << int(E::Scale) << 1.0;
    QTest::newRow("below 1") << QStringLiteral("1x1@0.5") << int(E::Scale) << 1.0;
    QTest::newRow("over 4 by little") << QStringLiteral("1x1@4.0001") << int(E::Scale) << 1.0;
    // A double would round these into the range.
    QTest::newRow("below 1 by less than a double tells")
        << QStringLiteral("1x1@0.99999999999999999999") << int(E::Scale) << 1.0;
    // Doubles just above 4 lie about 9e-16 apart, so an excess of 1e-20 vanishes in conversion.
    QTest::newRow("over 4 by less than a double tells")
        << QStringLiteral("1x1@4.00000000000000000001") << int(E::Scale) << 1.0;
}

void TestFuzzRegressions::sizeEntryStandIn()
{
    QFETCH(QString, text);
    QFETCH(int, error);
    QFETCH(double, scale);
    const rv::ParsedSize expected = rvfuzz::expectedSizeEntry(text);
    QCOMPARE(int(expected.error), error);
    // QCOMPARE is fuzzy for doubles, so the rows just outside the range rest on the error code.
    QCOMPARE(expected.scale, scale);
}

QTEST_GUILESS_MAIN(TestFuzzRegressions)
#include "tst_fuzzregressions.moc"
