/*
 * Feeds argument lists to parseCaptureArgs and checks the outcome: the fields of args on success,
 * the exit code and the text on failure. Most tests are pairs: a _data function fills a table and
 * Qt Test runs its partner once per row, so a new case is usually a new row. QFETCH finds a column
 * by name and type at run time, so the two halves must be changed together. The other tests call
 * the neighbours directly: parseDiffArgs for wording both tools share, the text helpers behind the
 * help, and parseCaptureSizes for the two ways a size is read.
 */
#include "core/captureargs.h"
#include "core/coretexts.h"
#include "core/diffargs.h"
#include "core/sizeentry.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace rv;

namespace {

// "entry=WxH" per size, to compare a parsed list in one go.
QStringList describe(const QList<CaptureSize> &sizes)
{
    // The entry stands beside the numbers because the two can differ: "1024x768@1" gives
    // "1024x768@1=1024x768", where the ratio shows in the entry alone.
    QStringList out;
    for (const CaptureSize &s : sizes)
        out << QStringLiteral("%1=%2x%3").arg(s.entry).arg(s.width).arg(s.height);
    // Order and duplicates are kept, so comparing two such lists checks both.
    return out;
}

} // namespace

// The capture tool's command line: what a script writes and what the tool then does.
class TestCaptureArgs : public QObject
{
    Q_OBJECT

private slots:
    // Each row states the whole expected result, defaults included (folder "previews", quality 90,
    // delay 0, timeout 60), so changing one default means changing many rows.
    void accepted_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("sizes");
        QTest::addColumn<QString>("outDir");
        // Names of the switches expected to be on, in one text. A switch missing from it is
        // expected to be off, so every row checks all four.
        QTest::addColumn<QString>("flags");
        QTest::addColumn<int>("quality");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("timeoutS");

        // Without sizes the list stays empty and the parse still succeeds.
        QTest::newRow("address only: defaults")
            << QStringList{"page.html"} << "page.html" << QStringList() << "previews"
            << "" << 90 << 0 << 60;
        // 1920x1080 is given twice and must come back twice: the parser neither sorts nor removes
        // duplicates.
        QTest::newRow("sizes in the order given")
            << QStringList{"https://example.org/", "1920x1080", "480x320", "1920x1080"}
            << "https://example.org/"
            << QStringList{"1920x1080=1920x1080", "480x320=480x320", "1920x1080=1920x1080"} << "previews"
            << "" << 90 << 0 << 60;
        // Options stand before, between and after the positionals. The first positional is the
        // address and the rest are sizes, wherever the options fall; "--out=shots" and "--quality
        // 75" are equal ways to give a value.
        QTest::newRow("options around the positionals, both value forms")
            << QStringList{"--out=shots", "page.html", "800x600", "--quality",     "75",
                           "--delay=250", "--timeout", "5",       "--full-height", "--mockup"}
            << "page.html" << QStringList{"800x600=800x600"} << "shots"
            << "full-height mockup" << 75 << 250 << 5;
        QTest::newRow("how pages load and what fails")
            << QStringList{"--load-each-size", "page.html", "--allow-http-errors"} << "page.html"
            << QStringList() << "previews"
            << "load-each-size allow-http-errors" << 90 << 0 << 60;
        // "-out" must be read as the long option, not as the letters o, u and t. Quality 1 is also
        // the lowest value that passes; 0 is among the rejected rows.
        QTest::newRow("single dash long options")
            << QStringList{"-out", "o", "-quality", "1", "page.html"} << "page.html" << QStringList() << "o"
            << "" << 1 << 0 << 60;
        // The entry names the file as typed: "@1" keeps a size at ratio 1 under --scale.
        QTest::newRow("an entry with its own ratio 1")
            << QStringList{"page.html", "1024x768@1", "390x844@2.625"} << "page.html"
            << QStringList{"1024x768@1=1024x768", "390x844@2.625=390x844"} << "previews"
            << "" << 90 << 0 << 60;
        // Sizes the view cannot take are the tool's business later (exit 4), not a usage error.
        QTest::newRow("after --, a negative size")
            << QStringList{"page.html", "--", "-5x10", "0x0"} << "page.html"
            << QStringList{"-5x10=-5x10", "0x0=0x0"} << "previews"
            << "" << 90 << 0 << 60;
        // The accepted edges: quality 100 passes where 101 is rejected, delay 0 passes where -1 is
        // rejected, and a timeout of 86400 seconds is a whole day.
        QTest::newRow("bounds of the numbers")
            << QStringList{"--quality", "100", "--delay", "0", "--timeout", "86400", "p"} << "p"
            << QStringList() << "previews"
            << "" << 100 << 0 << 86400;
        // Repeating an option that holds one value is no error: 60 replaces 50.
        QTest::newRow("a later value wins")
            << QStringList{"--quality", "50", "--quality", "60", "p"} << "p" << QStringList() << "previews"
            << "" << 60 << 0 << 60;
    }
    void accepted()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, address);
        QFETCH(QStringList, sizes);
        QFETCH(QString, outDir);
        QFETCH(QString, flags);
        QFETCH(int, quality);
        QFETCH(int, delayMs);
        QFETCH(int, timeoutS);

        const CaptureArgsResult r = parseCaptureArgs(args);
        // Checked first, so that a refused row prints the parser's own message instead of a field
        // that happens to differ.
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.exitCode, kExitOk);
        QCOMPARE(r.args.address, address);
        QCOMPARE(describe(r.args.sizes), sizes);
        QCOMPARE(r.args.outDir, outDir);
        // A plain substring search in the row's text, so no switch name may be part of another
        // one.
        QCOMPARE(r.args.fullHeight, flags.contains("full-height"));
        QCOMPARE(r.args.mockup, flags.contains("mockup"));
        QCOMPARE(r.args.loadEachSize, flags.contains("load-each-size"));
        QCOMPARE(r.args.allowHttpErrors, flags.contains("allow-http-errors"));
        QCOMPARE(r.args.shot.quality, quality);
        QCOMPARE(r.args.delayMs, delayMs);
        QCOMPARE(r.args.timeoutS, timeoutS);
        // No row asks for these, so they must stay unset in all of them. The agent and the level
        // are optionals: what is tested is that they are absent, not that they are empty or zero.
        QVERIFY(!r.args.help && !r.args.version);
        QVERIFY(!r.args.userAgent && !r.args.level);
    }

    // When a loaded page is ready: the network's quiet by default, the load event alone when asked;
    // an element to wait for, kept as typed but for the spaces around it.
    void readiness_data()
    {
        QTest::addColumn<QStringList>("args");
        // Expected answer of waitsForNetwork(): true by default and for "networkidle", false for
        // "load".
        QTest::addColumn<bool>("network");
        QTest::addColumn<QString>("waitFor");
        QTest::newRow("default") << QStringList{"p"} << true << QString();
        QTest::newRow("load") << QStringList{"--wait-until", "load", "p"} << false << QString();
        // The spaces at both ends are cut, while those around ">" stay, being part of the
        // selector.
        QTest::newRow("networkidle, an element")
            << QStringList{"--wait-until=networkidle", "--wait-for", " #app > .ready[data-x=\"1\"] ", "p"}
            << true << "#app > .ready[data-x=\"1\"]";
        QTest::newRow("a later value wins")
            << QStringList{"--wait-until", "networkidle", "--wait-until", "load", "p"} << false << QString();
    }
    void readiness()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, network);
        QFETCH(QString, waitFor);
        const CaptureArgsResult r = parseCaptureArgs(args);
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.args.ready.waitsForNetwork(), network);
        QCOMPARE(r.args.ready.waitFor, waitFor);
    }

    void identity()
    {
        // The agent text must arrive whole, with its spaces, brackets and semicolon. Giving it
        // leaves the level unset, and the second half checks the reverse; both together are
        // refused in rejected_data().
        CaptureArgsResult r = parseCaptureArgs({"--user-agent", "Probe/1.0 (X; Y)", "p"});
        QVERIFY(r.ok());
        QCOMPARE(r.args.userAgent, std::optional<QString>(QStringLiteral("Probe/1.0 (X; Y)")));
        QCOMPARE(r.args.level, std::nullopt);

        // The level is checked against the engine's table by the tool, the number here.
        r = parseCaptureArgs({"--level=11001", "p"});
        QVERIFY(r.ok());
        QCOMPARE(r.args.level, std::optional<int>(11001));
        QCOMPARE(r.args.userAgent, std::nullopt);
    }

    void helpAndVersion_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("help");
        QTest::addColumn<bool>("version");
        QTest::newRow("--help") << QStringList{"--help"} << true << false;
        QTest::newRow("-h") << QStringList{"-h"} << true << false;
        QTest::newRow("--version") << QStringList{"--version"} << false << true;
        // Asking for help must work whatever else is wrong on the line.
        QTest::newRow("help beside a bad size")
            << QStringList{"page", "1x", "--quality", "0", "--help"} << true << false;
    }
    void helpAndVersion()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, help);
        QFETCH(bool, version);
        const CaptureArgsResult r = parseCaptureArgs(args);
        // Help and version count as a successful parse, with no address needed.
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.args.help, help);
        QCOMPARE(r.args.version, version);
    }

    void rejected_data()
    {
        // Rows hold fragments instead of whole messages, so the wording can change as long as the
        // option, the offending value or the shared kMsg text stays in it.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("mentions"); // every one must be in the message

        // The search is case sensitive: with no address the message must hold the lower-case word,
        // with an empty one the capitalised word.
        QTest::newRow("nothing") << QStringList() << QStringList{"адрес"};
        QTest::newRow("options only") << QStringList{"--mockup"} << QStringList{"адрес"};
        QTest::newRow("empty address") << QStringList{""} << QStringList{"Адрес"};
        QTest::newRow("unknown option") << QStringList{"--bogus=1", "p"} << QStringList{"--bogus"};
        QTest::newRow("unknown single dash") << QStringList{"-z", "p"} << QStringList{"-z"};
        // Ahead of "--" a leading dash makes this an option, and an unknown one. After "--" the
        // same text is accepted as a size, see accepted_data().
        QTest::newRow("negative size before --") << QStringList{"p", "-5x10"} << QStringList{"-5x10"};
        QTest::newRow("missing value") << QStringList{"p", "--out"} << QStringList{"--out"};
        // An empty value after "=" is refused, it does not fall back to the default folder.
        QTest::newRow("empty folder") << QStringList{"--out=", "p"} << QStringList{"--out"};
        QTest::newRow("value for a switch") << QStringList{"--mockup=yes", "p"} << QStringList{"mockup"};
        // The quotes are part of the fragment: a bare 0 would also be found inside a number such
        // as 100, and the row would prove nothing about the value typed.
        QTest::newRow("quality 0") << QStringList{"--quality", "0", "p"} << QStringList{"--quality", "\"0\""};
        QTest::newRow("quality 101") << QStringList{"--quality", "101", "p"} << QStringList{"\"101\""};
        QTest::newRow("quality fraction") << QStringList{"--quality", "9.5", "p"} << QStringList{"\"9.5\""};
        QTest::newRow("quality word") << QStringList{"--quality", "high", "p"} << QStringList{"\"high\""};
        QTest::newRow("negative delay")
            << QStringList{"--delay", "-1", "p"} << QStringList{"--delay", "\"-1\""};
        QTest::newRow("wait until what") << QStringList{"--wait-until", "domcontentloaded", "p"}
                                         << QStringList{"--wait-until", "\"domcontentloaded\""};
        // Spaces around the selector are cut, which leaves nothing here, and an empty selector is
        // refused rather than taken as no wait.
        QTest::newRow("wait for nothing")
            << QStringList{"--wait-for", "  ", "p"} << QStringList{"--wait-for"};
        // Unlike the delay, where 0 is a valid value, the timeout has to be above zero.
        QTest::newRow("zero timeout")
            << QStringList{"--timeout", "0", "p"} << QStringList{"--timeout", "\"0\""};
        // 3000000 seconds are 3000000000 ms, more than the 2147483647 a 32-bit int can hold. The
        // accepted 86400 seconds make 86400000 ms and fit.
        QTest::newRow("timeout overflows ms")
            << QStringList{"--timeout", "3000000", "p"} << QStringList{"--timeout", "\"3000000\""};
        QTest::newRow("level word") << QStringList{"--level", "ie9", "p"}
                                    << QStringList{"--level", "\"ie9\""};
        // Each of the two passes alone, see identity(); together they are refused, and the message
        // must name both.
        QTest::newRow("agent and level") << QStringList{"--user-agent", "A", "--level", "9000", "p"}
                                         << QStringList{"--user-agent", "--level"};

        // Sizes: the window's messages, and the entry that caused them.
        QTest::newRow("no Latin x") << QStringList{"p", "1920X1080"}
                                    << QStringList{"\"1920X1080\"", kMsgBadFormat};
        // U+0445 looks just like the Latin x but does not separate width from height. The message
        // repeats the entry as typed.
        QTest::newRow("Cyrillic x") << QStringList{"p", QString::fromUtf8("1920\u04451080")}
                                    << QStringList{QString::fromUtf8("\"1920\u04451080\""), kMsgBadFormat};
        QTest::newRow("bare number") << QStringList{"p", "1024"} << QStringList{"\"1024\"", kMsgBadFormat};
        // The second character is the letter O, not a zero. The x is found, so the fault lies in
        // the width and not in the format.
        QTest::newRow("bad width") << QStringList{"p", "1O24x768"}
                                   << QStringList{"\"1O24x768\"", kMsgBadWidth};
        // The x is there with nothing before it: an empty width is a width error, not a format
        // error.
        QTest::newRow("no width") << QStringList{"p", "x768"} << QStringList{kMsgBadWidth};
        QTest::newRow("bad height") << QStringList{"p", "1024x76 8"} << QStringList{kMsgBadHeight};
        // The number is too large for an int; it must be reported as a bad width and not wrap
        // round to some other size.
        QTest::newRow("width out of range")
            << QStringList{"p", "99999999999x1"} << QStringList{"\"99999999999x1\"", kMsgBadWidth};
        // The entry is cut at the first x: the width is 1024 and the height "768x2", which is no
        // number. A cut at the last x would blame the width instead.
        QTest::newRow("second x") << QStringList{"p", "1024x768x2"} << QStringList{kMsgBadHeight};
        // Both halves are bad, "a" and " b"; the width is checked first and is the one reported.
        QTest::newRow("width reported before height")
            << QStringList{"p", "ax b"} << QStringList{kMsgBadWidth};
        // Shards are counted from 1, and the number may not exceed the count: 0/3 and 3/2 fail,
        // while 2/3 passes in siteRuns().
        QTest::newRow("shard 0/3") << QStringList{"--urls", "u", "--shard", "0/3"} << QStringList{"\"0/3\""};
        QTest::newRow("shard 3/2") << QStringList{"--urls", "u", "--shard", "3/2"} << QStringList{"\"3/2\""};
        QTest::newRow("shard x/y") << QStringList{"--urls", "u", "--shard", "x/y"} << QStringList{"\"x/y\""};
        // The only positional is a single address, and the message has to point to the list that a
        // shard is a part of.
        QTest::newRow("shard without a list") << QStringList{"--shard", "1/2", "p"} << QStringList{"--urls"};
        // An empty name still counts as a given list: the error is about --urls, and "800x600" is
        // not quietly taken as the address.
        QTest::newRow("empty list name") << QStringList{"--urls=", "800x600"} << QStringList{"--urls"};
        // A merge needs its folder spelled out; the default "previews" is not used for it.
        QTest::newRow("merge without --out") << QStringList{"--merge", "a", "b"} << QStringList{"--out"};
        // "o" is the value of --out, so no folder is left to merge.
        QTest::newRow("merge without folders")
            << QStringList{"--merge", "--out", "o"} << QStringList{"--merge"};
        QTest::newRow("merge and a list")
            << QStringList{"--merge", "--urls", "u", "--out", "o", "a"} << QStringList{"--merge", "--urls"};
        QTest::newRow("browser address of no known kind")
            << QStringList{"--browser-url", "ftp://h:1", "p"} << QStringList{"--browser-url", "ftp://h:1"};
        // The scheme is a known one, but three slashes leave the host empty.
        QTest::newRow("browser address without a host")
            << QStringList{"--browser-url", "ws:///devtools", "p"} << QStringList{"ws:///devtools"};
        QTest::newRow("browser address and --browser")
            << QStringList{"--browser-url", "ws://h:1/x", "--browser", "b", "p"}
            << QStringList{"--browser", "--browser-url"};
        // The window's integer conversion takes a sign, spaces, leading zeros and hexadecimal; the
        // entry names the file, which would then not be that size's.
        QTest::newRow("space before the width")
            << QStringList{"p", " 1024x768"} << QStringList{"\" 1024x768\"", kMsgBadWidth};
        QTest::newRow("plus before the width")
            << QStringList{"p", "+1024x768"} << QStringList{"\"+1024x768\"", kMsgBadWidth};
        QTest::newRow("hexadecimal width") << QStringList{"p", "$400x300"} << QStringList{kMsgBadWidth};
        // The text must be the number's own shortest spelling, so "0800" fails although it reads
        // as 800.
        QTest::newRow("leading zero") << QStringList{"p", "0800x600"} << QStringList{kMsgBadWidth};
        // After "--" a negative width such as -5 passes, but "-0" is not how zero is written and
        // is refused.
        QTest::newRow("minus zero") << QStringList{"p", "--", "-0x600"} << QStringList{kMsgBadWidth};
        QTest::newRow("plus before the height")
            << QStringList{"p", "1024x+768"} << QStringList{"\"1024x+768\"", kMsgBadHeight};
        QTest::newRow("space before the height")
            << QStringList{"p", "1024x 768"} << QStringList{kMsgBadHeight};
        // The ratio after "@" is cut off first and is good here. The space belongs to the height,
        // so the error must be the height's and not the ratio's.
        QTest::newRow("space before the ratio's height")
            << QStringList{"p", "1024x 768@2"} << QStringList{kMsgBadHeight};
        // "@3" passes in siteRuns(). "@3.0" has the same value, but the entry names the file, so
        // one size would get two file names.
        QTest::newRow("ratio not in its shortest form")
            << QStringList{"p", "390x844@3.0"} << QStringList{"\"390x844@3.0\"", kMsgBadScale};
        // Two entries are bad and the parse stops at the first. That "b1x1" goes unmentioned is
        // checked at the end of rejected().
        QTest::newRow("the first bad size is named")
            << QStringList{"p", "800x600", "a1x1", "b1x1"} << QStringList{"\"a1x1\""};
        QTest::newRow("update without a baseline")
            << QStringList{"--update-baseline", "p"} << QStringList{"--update-baseline", "--baseline"};
        QTest::newRow("empty baseline") << QStringList{"--baseline=", "p"} << QStringList{"--baseline"};
        QTest::newRow("threshold without a baseline")
            << QStringList{"--threshold", "0.2", "p"} << QStringList{"--threshold", "--baseline"};
        // The range ends at 1; the lower end, 0, is accepted in baseline().
        QTest::newRow("threshold above 1")
            << QStringList{"--baseline", "b", "--threshold", "1.1", "p"} << QStringList{"\"1.1\""};
        // The decimal sign is a point whatever the language of the messages: "0,5" is refused, not
        // read as 0 or 5.
        QTest::newRow("fail ratio with a comma")
            << QStringList{"--baseline", "b", "--fail-ratio", "0,5", "p"} << QStringList{"\"0,5\""};
        // Both options are valid on their own, --shard having its list and --update-baseline its
        // baseline; it is the pair that is refused.
        QTest::newRow("update in shards")
            << QStringList{"--urls", "u", "--shard", "1/2", "--baseline", "b", "--update-baseline"}
            << QStringList{"--shard"};
        QTest::newRow("merge and a baseline")
            << QStringList{"--merge", "--out", "o", "--baseline", "b", "a"} << QStringList{"--baseline"};
        QTest::newRow("animations neither stop nor allow")
            << QStringList{"--animations", "none", "p"} << QStringList{"--animations", "\"none\""};
        QTest::newRow("clock a word")
            << QStringList{"--clock", "tomorrow", "p"} << QStringList{"--clock", "\"tomorrow\""};
        // The shape is right but there is no month 13, so matching the pattern alone is not
        // enough.
        QTest::newRow("clock no month 13")
            << QStringList{"--clock", "2026-13-01T00:00:00Z", "p"} << QStringList{"\"2026-13-01T00:00:00Z\""};
        QTest::newRow("empty mask") << QStringList{"--mask", "", "p"} << QStringList{"--mask"};
        QTest::newRow("blank hide") << QStringList{"--hide", "  ", "p"} << QStringList{"--hide"};
        // QColor itself knows "red", so the parser has to check for the # form before handing the
        // text over.
        QTest::newRow("mask colour by name")
            << QStringList{"--mask-color", "red", "p"} << QStringList{"--mask-color", "\"red\""};
        // Three digits are accepted in shotOptions_data(); five fit no form of a colour.
        QTest::newRow("mask colour of five digits")
            << QStringList{"--mask-color", "#12345", "p"} << QStringList{"\"#12345\""};
    }
    void rejected()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, mentions);
        const CaptureArgsResult r = parseCaptureArgs(args);
        QVERIFY(!r.ok());
        QCOMPARE(r.exitCode, kExitUsage);
        // All fragments of the row must be found; a failure prints the whole message and the one
        // that is missing.
        for (const QString &m : mentions)
            QVERIFY2(r.error.contains(m), qPrintable(r.error + " lacks " + m));
        // This matters for the row with two bad sizes, and holds trivially for the others, whose
        // arguments do not contain this text.
        QVERIFY(!r.error.contains("b1x1"));
    }

    // An option neither tool knows is named as it was typed, dashes and all, value left out: both
    // tools say it alike.
    void unknownOption_data()
    {
        QTest::addColumn<bool>("diffTool");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("typed");
        // The same rows run against both parsers, so a difference in wording between the tools
        // shows up as a failure of one half.
        for (const bool diffTool : {false, true}) {
            // The name goes into each row's tag: without it both rounds would add rows with the
            // same tags, and a failure would not tell which tool it came from.
            const char *tool = diffTool ? "diff" : "capture";
            QTest::addRow("%s: long", tool)
                << diffTool << QStringList{"--frobnicate", "a", "b"} << "--frobnicate";
            QTest::addRow("%s: long with a value", tool)
                << diffTool << QStringList{"--frobnicate=1", "a", "b"} << "--frobnicate";
            // The word has to come back whole with its single dash, not as its first letter.
            QTest::addRow("%s: one dash, a word", tool)
                << diffTool << QStringList{"a", "-frobnicate", "b"} << "-frobnicate";
            QTest::addRow("%s: one letter", tool) << diffTool << QStringList{"-z", "a", "b"} << "-z";
            // "o" is taken as the value of --out, and the error names the unknown option behind
            // it.
            QTest::addRow("%s: after a known one", tool)
                << diffTool << QStringList{"--out", "o", "--frob", "a", "b"} << "--frob";
        }
    }
    void unknownOption()
    {
        QFETCH(bool, diffTool);
        QFETCH(QStringList, args);
        QFETCH(QString, typed);
        const QString error = diffTool ? parseDiffArgs(args).error : parseCaptureArgs(args).error;
        // Compared as a whole, unlike rejected(): the text must end with the option, with no value
        // after it.
        QCOMPARE(error, QStringLiteral("Неизвестный параметр: %1").arg(typed));
    }

    // What names the engines is made from their table: the lists, the checks' messages and the
    // help, word for word as they have always read.
    void engineTexts_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        // "chromium" is known and "Opera" is not: the error names only the unknown part and keeps
        // its capital letter.
        QTest::newRow("unknown engine")
            << QStringList{"--engine", "chromium,Opera", "p"}
            << QStringLiteral("Неизвестный движок \"Opera\" (--engine): chromium, firefox или webkit.");
        // The list splits into blank parts, which are dropped. Nothing remains, so the error is
        // that no engine is given, not that an unknown one is.
        QTest::newRow("no engine") << QStringList{"--engine", " , ", "p"}
                                   << QStringLiteral(
                                          "Не указан движок (--engine): chromium, firefox или webkit.");
        QTest::newRow("cross-check without Chromium")
            << QStringList{"--engine", "firefox,webkit", "--cross-check", "p"}
            << QStringLiteral("Параметр --cross-check сравнивает снимки других движков со снимками Chromium: "
                              "укажите --engine chromium и ещё хотя бы один движок.");
        QTest::newRow("remote Firefox")
            << QStringList{"--browser-url", "ws://127.0.0.1:9/x", "--engine", "chromium,firefox", "p"}
            << QStringLiteral("Браузеры --browser-url - это Chromium: другие движки (--engine) запускаются "
                              "только здесь.");
    }
    void engineTexts()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        QCOMPARE(parseCaptureArgs(args).error, error);
    }
    void helpFromTheTable()
    {
        const QString usage = captureUsage();
        // The fragment runs into the start of the next option, which fixes the line breaks, the
        // indent and the order, and shows that nothing follows the text.
        QVERIFY(usage.contains(
            QStringLiteral("  --browser ПУТЬ     браузер Chromium (по умолчанию RESOLVISTA_BROWSER, иначе\n"
                           "                     chromium-headless-shell, chromium, chromium-browser,\n"
                           "                     google-chrome-stable или google-chrome из PATH)\n"
                           "  --scale N ")));
        QVERIFY(usage.contains(
            QStringLiteral("  --engine СПИСОК    движки через запятую: chromium, firefox, webkit (по\n"
                           "                     умолчанию chromium); файлы Firefox - РАЗМЕР.firefox.jpg,\n"
                           "                     WebKit - РАЗМЕР.webkit.jpg\n"
                           "  --cross-check ")));
    }
    // The help's options: the text from the 22nd column, wrapped at 80.
    void helpOption_data()
    {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("lines");
        // Continuation lines start below the text: 21 spaces put it in column 22. "  --out ПАПКА"
        // takes 13 columns and is padded with 8 more to the same place.
        const QString indent(21, u' ');
        QTest::newRow("one line") << "--out ПАПКА"
                                  << "папка для файлов"
                                  << "  --out ПАПКА        папка для файлов\n";
        const QString full = QString(59, u'a'); // 21 + 59: exactly 80
        // The first line is full at 80, and " b" would take it to 82, so the break replaces the
        // space and "b" starts the next line.
        QTest::newRow("exactly 80") << "-x" << full + " b"
                                    << "  -x                 " + full + "\n" + indent + "b\n";
        // 21 + 50 + 1 + 8 is exactly 80, so the second word still fits. The third does not and
        // moves down whole.
        QTest::newRow("words kept whole")
            << "-x" << QString(50, u'a') + " " + QString(8, u'b') + " " + QString(10, u'c')
            << "  -x                 " + QString(50, u'a') + " " + QString(8, u'b') + "\n" + indent +
                   QString(10, u'c') + "\n";
        // The two leading spaces and the option take all 21 columns. One space is still put
        // between, so the text starts in column 23 instead of running into the option.
        QTest::newRow("option wider than its column") << "--browser-url АДРЕС"
                                                      << "уже запущенный браузер"
                                                      << "  --browser-url АДРЕС уже запущенный браузер\n";
    }
    void helpOption()
    {
        QFETCH(QString, option);
        QFETCH(QString, text);
        QFETCH(QString, lines);
        QCOMPARE(texts::helpOption(option, text), lines);
    }
    void lists_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("orList");
        QTest::addColumn<QString>("andList");
        // An empty list gives an empty text, without a stray conjunction.
        QTest::newRow("none") << QStringList() << ""
                              << "";
        QTest::newRow("one") << QStringList{"a"} << "a"
                             << "a";
        QTest::newRow("two") << QStringList{"a", "b"} << "a или b"
                             << "a и b";
        // Commas separate all items but the last two, which the conjunction joins without a comma.
        QTest::newRow("three") << QStringList{"a", "b", "c"} << "a, b или c"
                               << "a, b и c";
    }
    void lists()
    {
        QFETCH(QStringList, items);
        QFETCH(QString, orList);
        QFETCH(QString, andList);
        QCOMPARE(texts::orList(items), orList);
        QCOMPARE(texts::andList(items), andList);
    }

    // The comparison with a baseline and its settings.
    void baseline()
    {
        CaptureArgsResult r = parseCaptureArgs({"--baseline", "base", "p"});
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.args.baseline, QStringLiteral("base"));
        // QCOMPARE allows doubles a small relative difference, so 0.1 need not match to the last
        // bit; at 0 that allowance vanishes and the value must be exactly zero.
        QCOMPARE(r.args.threshold, 0.1);
        QCOMPARE(r.args.failRatio, 0.0);
        QVERIFY(!r.args.updateBaseline && !r.args.report);
        // Takes the two ends of the range, 0 and 1, which must pass, and uses both ways of giving
        // a value.
        r = parseCaptureArgs(
            {"--baseline=base", "--update-baseline", "--threshold", "0", "--fail-ratio=1", "p"});
        QVERIFY2(r.ok(), qPrintable(r.error));
        QVERIFY(r.args.updateBaseline);
        QCOMPARE(r.args.threshold, 0.0);
        QCOMPARE(r.args.failRatio, 1.0);
        // A report can be asked for without a baseline, whereas --threshold and --update-baseline
        // cannot.
        r = parseCaptureArgs({"--report", "p"});
        QVERIFY2(r.ok() && r.args.report && r.args.baseline.isEmpty(), qPrintable(r.error));
        // A merge may write a report, although it refuses a baseline.
        r = parseCaptureArgs({"--merge", "--report", "--out", "o", "a"});
        QVERIFY2(r.ok() && r.args.report, qPrintable(r.error));
    }

    // With a list every positional argument is a size; shards, merges and remote browsers as given.
    void siteRuns()
    {
        // A lone "-" is taken as the value of --urls and kept as it is, not mistaken for an
        // option. A list and a sitemap may be given together.
        CaptureArgsResult r = parseCaptureArgs({"--urls", "-", "--sitemap", "https://example.org/sitemap.xml",
                                                "--shard", "2/3", "800x600", "390x844@3"});
        QVERIFY2(r.ok(), qPrintable(r.error));
        QVERIFY(r.args.siteRun());
        // The first positional is no longer the address: "800x600" has to land in the sizes and
        // the address stays empty.
        QCOMPARE(r.args.address, QString());
        QCOMPARE(r.args.urlsFile, QStringLiteral("-"));
        QCOMPARE(r.args.sitemap, QStringLiteral("https://example.org/sitemap.xml"));
        QCOMPARE(describe(r.args.sizes), (QStringList{"800x600=800x600", "390x844@3=390x844"}));
        // Tested before it is dereferenced below, since a run without --shard has none.
        QVERIFY(r.args.shard);
        QCOMPARE(r.args.shard->text(), QStringLiteral("2/3"));

        // With --merge the positionals are folders, so "shard-1" is not checked as a size.
        r = parseCaptureArgs({"--merge", "--out", "all", "shard-1", "shard-2"});
        QVERIFY2(r.ok(), qPrintable(r.error));
        QVERIFY(r.args.merge);
        QCOMPARE(r.args.mergeDirs, (QStringList{"shard-1", "shard-2"}));
        QCOMPARE(r.args.outDir, QStringLiteral("all"));

        // A pool's access token stays in the address as given.
        r = parseCaptureArgs({"--browser-url", "wss://pool.example:443/devtools/browser/x?token=s3cr%2Bt",
                              "--browser-url", "http://10.0.0.2:9222", "https://example.org/"});
        QVERIFY2(r.ok(), qPrintable(r.error));
        // Repeating --browser-url adds to the list in order, unlike --quality, where the last
        // value wins. "%2B" must not be decoded: a "+" in its place would be a different token.
        QCOMPARE(r.args.browserUrls, (QStringList{"wss://pool.example:443/devtools/browser/x?token=s3cr%2Bt",
                                                  "http://10.0.0.2:9222"}));
        QVERIFY(!r.args.siteRun());
        QCOMPARE(r.args.address, QStringLiteral("https://example.org/"));
    }

    // A list file entry is read as the window reads its list: a missing x is a width error there.
    // What a shot asks of the page: motion stopped unless allowed, the clock, masks, hidden
    // elements and a style sheet read from its file.
    void shotOptions_data()
    {
        // The rows hold options only; shotOptions() appends the address.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("still");
        QTest::addColumn<qint64>("clock"); // -1: none
        QTest::addColumn<QStringList>("masks");
        QTest::addColumn<QString>("maskColor");
        QTest::addColumn<QStringList>("hides");
        // The four ways of writing the clock below must all end in this one value.
        const qint64 march5 = 1772668800000; // 2026-03-05T00:00:00Z
        QTest::newRow("defaults: still, no clock, no masks")
            << QStringList() << true << qint64(-1) << QStringList() << "#ff00ff" << QStringList();
        QTest::newRow("motion allowed") << QStringList{"--animations", "allow"} << false << qint64(-1)
                                        << QStringList() << "#ff00ff" << QStringList();
        QTest::newRow("motion stopped, said") << QStringList{"--animations=stop"} << true << qint64(-1)
                                              << QStringList() << "#ff00ff" << QStringList();
        QTest::newRow("clock in UTC") << QStringList{"--clock", "2026-03-05T00:00:00Z"} << true << march5
                                      << QStringList() << "#ff00ff" << QStringList();
        // Without a zone the time is not read as local time, so the result does not depend on
        // where the tool runs.
        QTest::newRow("clock without a zone is UTC") << QStringList{"--clock", "2026-03-05T00:00:00"} << true
                                                     << march5 << QStringList() << "#ff00ff" << QStringList();
        // 03:00 at an offset of +03:00 is 00:00 in UTC, the same moment again.
        QTest::newRow("clock with an offset") << QStringList{"--clock", "2026-03-05T03:00:00+03:00"} << true
                                              << march5 << QStringList() << "#ff00ff" << QStringList();
        QTest::newRow("clock in milliseconds") << QStringList{"--clock", "1772668800000"} << true << march5
                                               << QStringList() << "#ff00ff" << QStringList();
        // --mask given twice adds a second mask and keeps the order, even with --hide between. In
        // the short colour each digit is doubled: "#0F0" becomes "#00ff00".
        QTest::newRow("masks and hides in order, a short colour")
            << QStringList{"--mask", "#clock",         "--hide",       ".ad",
                           "--mask", "div.random > b", "--mask-color", "#0F0"}
            << true << qint64(-1) << QStringList{"#clock", "div.random > b"} << "#00ff00"
            << QStringList{".ad"};
    }
    void shotOptions()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, still);
        QFETCH(qint64, clock);
        QFETCH(QStringList, masks);
        QFETCH(QString, maskColor);
        QFETCH(QStringList, hides);
        const CaptureArgsResult r = parseCaptureArgs(args + QStringList{"page.html"});
        QVERIFY2(r.ok(), qPrintable(r.error));
        const CaptureOptions &shot = r.args.shot;
        QCOMPARE(shot.stillMotion, still);
        // An unset clock turns into the -1 that the rows use for none.
        QCOMPARE(shot.clockMs.value_or(-1), clock);
        QCOMPARE(shot.masks, masks);
        // QColor::name() gives "#rrggbb" in lower case, so the rows must be written that way
        // whatever the option looked like.
        QCOMPARE(shot.maskColor.name(), maskColor);
        QCOMPARE(shot.hides, hides);
        // No row passes --style, so the style must stay empty; styleFile() covers the option.
        QVERIFY(shot.style.isEmpty());
    }
    void styleFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("shot.css");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The comment in the style sheet holds letters outside ASCII, two bytes each in UTF-8:
        // read in a one-byte encoding they would come out as four characters and the comparison
        // below would fail.
        file.write("h1 { color: #0a0 } /* ёж */");
        // QFile buffers what is written; closing flushes it, so that the parser, which opens the
        // file by its path, finds the whole text.
        file.close();
        const CaptureArgsResult r = parseCaptureArgs({"--style", path, "page.html"});
        QVERIFY2(r.ok(), qPrintable(r.error));
        QCOMPARE(r.args.shot.style, QStringLiteral("h1 { color: #0a0 } /* ёж */"));

        const QString missing = dir.filePath("none.css");
        const CaptureArgsResult none = parseCaptureArgs({"--style", missing, "page.html"});
        // The file is read while the arguments are parsed, so one that is missing is a usage error
        // naming the option and the path.
        QCOMPARE(none.exitCode, kExitUsage);
        QVERIFY2(none.error.contains("--style") && none.error.contains(missing), qPrintable(none.error));

        QFile large(dir.filePath("large.css"));
        QVERIFY(large.open(QIODevice::WriteOnly));
        // 1 << 20 is 1048576 bytes, one mebibyte; the file is a single byte longer and must be
        // refused.
        large.write(QByteArray((1 << 20) + 1, ' '));
        large.close();
        const CaptureArgsResult tooLarge = parseCaptureArgs({"--style", large.fileName(), "page.html"});
        QCOMPARE(tooLarge.exitCode, kExitUsage);
        QVERIFY2(tooLarge.error.contains("--style"), qPrintable(tooLarge.error));
    }

    void typedAndListedSizes_data()
    {
        QTest::addColumn<QString>("entry");
        // An empty error in either column means that the entry is accepted by that reading.
        QTest::addColumn<QString>("typedError");
        QTest::addColumn<QString>("listError");
        QTest::newRow("good") << "640x480" << QString() << QString();
        // With no x the typed reading blames the format, and the list reading takes the whole
        // entry for a bad width.
        QTest::newRow("no x") << "640" << kMsgBadFormat << kMsgBadWidth;
        QTest::newRow("capital X") << "640X480" << kMsgBadFormat << kMsgBadWidth;
        QTest::newRow("bad height") << "640x4a" << kMsgBadHeight << kMsgBadHeight;
        // The window's own list is read as the window reads it.
        QTest::newRow("space before the width") << " 640x480" << kMsgBadWidth << QString();
        // The list reading accepts the sign and gets 640x480, while the typed one refuses it,
        // since there the entry must be the number's plain spelling.
        QTest::newRow("plus before the height") << "640x+480" << kMsgBadHeight << QString();
    }
    void typedAndListedSizes()
    {
        QFETCH(QString, entry);
        QFETCH(QString, typedError);
        QFETCH(QString, listError);
        // Each row is run through both readings, with the same entry and its own expected error.
        for (const bool typed : {true, false}) {
            const QString expected = typed ? typedError : listError;
            // Filled beforehand, so that the test can tell a replaced list from an untouched one:
            // on success "old" must be gone, on failure it must be all there is.
            QList<CaptureSize> sizes{{"old", 1, 1}};
            QString error;
            // The good size comes first, so a failure on the second entry would leave 320x200
            // behind if sizes were stored as they are parsed.
            const bool ok = parseCaptureSizes({"320x200", entry}, typed, &sizes, &error);
            QCOMPARE(ok, expected.isEmpty());
            if (ok) {
                // The numbers are fixed at 640x480, so any row that is accepted must spell that
                // size, while the entry keeps its own spelling: " 640x480" gives "
                // 640x480=640x480".
                QCOMPARE(describe(sizes), (QStringList{"320x200=320x200", entry + "=640x480"}));
            } else {
                // The reason stands at the end of the message, and the entry that caused it is
                // quoted somewhere before.
                QVERIFY2(error.endsWith(expected), qPrintable(error));
                QVERIFY(error.contains("\"" + entry + "\""));
                QCOMPARE(describe(sizes), QStringList{"old=1x1"}); // untouched on failure
            }
        }
    }
};

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestCaptureArgs)
#include "tst_captureargs.moc"
