/*
 * Turns the capture tool's command line into a CaptureArgs, or into a message and a usage exit
 * code at the first thing found wrong. Options are read in a fixed order, and a check that
 * combines options looks at what earlier blocks stored in args, so moving a block can break a
 * later check. What remains after the options is the shard folders of a merge, or an address
 * followed by sizes, or sizes alone when the pages come from a list. The default ratio is a
 * separate step on the finished sizes, and the usage text takes its levels from the emulation
 * table.
 */
#include "captureargs.h"

#include "coretexts.h"
#include "diffargs.h"
#include "emulationlevels.h"
#include "engines.h"
#include "sizeentry.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>
#include <algorithm>
#include <limits>

namespace rv {

namespace {

// A decimal option value within [min, max].
std::optional<int> intOption(const QString &text, int min, int max)
{
    // Base 10 refuses "0x10", and a number too large for int clears ok just as a word does, so an
    // overflow does not reach the range test as some other value.
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

// A typed entry names its file as typed: its numbers must be written as the file of that size is
// named (decimal, no "+", no space, no leading zero), or " 1024x768" and "+1024x768" would be
// files apart from 1024x768.jpg. The window's conversion takes them (and the window names its
// sizes anew); its list file is still read as the window reads it.
SizeError unlikeItsFile(const QString &entry, const ParsedSize &size)
{
    // The height part still carries the ratio here: "1024x768@2" gives "1024" and "768@2", which
    // is why the height is cut at the "@" below.
    const SizeText parts = splitSizeText(entry);
    // Each number is written back from its parsed value and compared with what was typed: "0800"
    // parses to 800, comes back as "800" and is refused as a width error.
    if (parts.width != QString::number(size.width))
        return SizeError::Width;
    const qsizetype at = parts.height.indexOf(QChar(u'@'));
    if ((at < 0 ? parts.height : parts.height.left(at)) != QString::number(size.height))
        return SizeError::Height;
    // The shortest form that still reads back as the same double is the only spelling taken:
    // "@1.5" passes, while "@2.0" comes back as "2" and is refused.
    if (at >= 0 &&
        parts.height.mid(at + 1) != QString::number(size.scale, 'g', QLocale::FloatingPointShortest))
        return SizeError::Scale;
    return SizeError::None;
}

// --clock: ISO 8601 (no zone: UTC) or milliseconds since the epoch.
std::optional<qint64> clockOption(const QString &text)
{
    // Fifteen digits fit a qint64, so toLongLong below cannot overflow; a longer run is tried as a
    // date instead. Digits alone count as milliseconds, so "2024" is about two seconds after the
    // epoch and not a year.
    static const QRegularExpression digits(QStringLiteral("^-?[0-9]{1,15}$"));
    if (digits.match(text).hasMatch())
        return text.toLongLong();
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid())
        return std::nullopt;
    // Qt reads a time without a zone as local time, which would make the result depend on the
    // machine. setTimeZone keeps the date and hour and changes only the zone:
    // "2024-01-01T12:00:00" becomes noon UTC. The dashes of a bare date do not match the offset
    // pattern, so "2024-01-01" is midnight UTC.
    if (!text.endsWith(QChar(u'Z')) &&
        !QRegularExpression(QStringLiteral("[+-][0-9]{2}:?[0-9]{2}$")).match(text).hasMatch())
        time.setTimeZone(QTimeZone::utc());
    return time.toMSecsSinceEpoch();
}

// Starts from a fresh result, so the args read before the error are dropped and the caller gets
// the defaults with the message.
CaptureArgsResult failure(const QString &message)
{
    CaptureArgsResult result;
    result.error = message;
    result.exitCode = kExitUsage;
    return result;
}

} // namespace

// *sizes is written only once every entry has parsed; on failure the caller's list stays as it
// was. An empty list of entries succeeds and empties *sizes, duplicates are kept, and either
// pointer may be null.
bool parseCaptureSizes(const QStringList &entries, bool typed, QList<CaptureSize> *sizes, QString *error)
{
    QList<CaptureSize> parsed;
    for (const QString &entry : entries) {
        ParsedSize size = typed ? parseCustomSize(entry) : parseSizeEntry(entry);
        // Only an entry that parsed is checked for its spelling; otherwise this would replace the
        // parser's own error with a less fitting one.
        if (size.ok() && typed)
            size.error = unlikeItsFile(entry, size);
        if (!size.ok()) {
            if (error)
                *error = texts::badSize(entry, sizeErrorMessage(size.error));
            return false;
        }
        // The text is kept as given because it names the file. Whether a ratio was given is taken
        // from the "@" and not from the value, so a size ending in "@1" keeps its ratio when
        // applyDefaultScale runs.
        parsed.append({entry, size.width, size.height, size.scale, entry.contains(QChar(u'@'))});
    }
    if (sizes)
        *sizes = parsed;
    return true;
}

// An option needs three places here: its declaration, its entry in one of the addOptions lists,
// and the block that reads it. Left out of the lists, it is refused as unknown when typed, and
// isSet reports it as not given.
CaptureArgsResult parseCaptureArgs(const QStringList &arguments)
{
    // An option with a value name as its third argument takes a value, and one without is a
    // switch. The descriptions stay empty; the usage text is the one captureUsage returns.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version(QStringLiteral("version"), QString());
    const QCommandLineOption out(QStringLiteral("out"), QString(), QStringLiteral("dir"));
    const QCommandLineOption fullHeight(QStringLiteral("full-height"), QString());
    const QCommandLineOption quality(QStringLiteral("quality"), QString(), QStringLiteral("n"));
    const QCommandLineOption delay(QStringLiteral("delay"), QString(), QStringLiteral("ms"));
    const QCommandLineOption timeout(QStringLiteral("timeout"), QString(), QStringLiteral("s"));
    const QCommandLineOption userAgent(QStringLiteral("user-agent"), QString(), QStringLiteral("text"));
    const QCommandLineOption level(QStringLiteral("level"), QString(), QStringLiteral("n"));
    const QCommandLineOption mockup(QStringLiteral("mockup"), QString());
    const QCommandLineOption browser(QStringLiteral("browser"), QString(), QStringLiteral("path"));
    const QCommandLineOption jobs(QStringLiteral("jobs"), QString(), QStringLiteral("n"));
    const QCommandLineOption scale(QStringLiteral("scale"), QString(), QStringLiteral("n"));
    const QCommandLineOption urls(QStringLiteral("urls"), QString(), QStringLiteral("file"));
    const QCommandLineOption sitemap(QStringLiteral("sitemap"), QString(), QStringLiteral("source"));
    const QCommandLineOption shard(QStringLiteral("shard"), QString(), QStringLiteral("i/n"));
    const QCommandLineOption merge(QStringLiteral("merge"), QString());
    const QCommandLineOption browserUrl(QStringLiteral("browser-url"), QString(), QStringLiteral("url"));
    const QCommandLineOption baseline(QStringLiteral("baseline"), QString(), QStringLiteral("dir"));
    const QCommandLineOption updateBaseline(QStringLiteral("update-baseline"), QString());
    const QCommandLineOption report(QStringLiteral("report"), QString());
    const QCommandLineOption threshold(QStringLiteral("threshold"), QString(), QStringLiteral("t"));
    const QCommandLineOption failRatio(QStringLiteral("fail-ratio"), QString(), QStringLiteral("r"));
    const QCommandLineOption engine(QStringLiteral("engine"), QString(), QStringLiteral("list"));
    const QCommandLineOption crossCheck(QStringLiteral("cross-check"), QString());
    const QCommandLineOption loadEachSize(QStringLiteral("load-each-size"), QString());
    const QCommandLineOption allowHttpErrors(QStringLiteral("allow-http-errors"), QString());
    const QCommandLineOption waitUntil(QStringLiteral("wait-until"), QString(), QStringLiteral("event"));
    const QCommandLineOption waitFor(QStringLiteral("wait-for"), QString(), QStringLiteral("selector"));
    const QCommandLineOption animations(QStringLiteral("animations"), QString(), QStringLiteral("mode"));
    const QCommandLineOption clock(QStringLiteral("clock"), QString(), QStringLiteral("time"));
    const QCommandLineOption mask(QStringLiteral("mask"), QString(), QStringLiteral("selector"));
    const QCommandLineOption maskColor(QStringLiteral("mask-color"), QString(), QStringLiteral("color"));
    const QCommandLineOption hide(QStringLiteral("hide"), QString(), QStringLiteral("selector"));
    const QCommandLineOption style(QStringLiteral("style"), QString(), QStringLiteral("file"));

    QCommandLineParser parser;
    // "-quality 50" means --quality, not the short options q, u, a...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions({help,      version,   out,    fullHeight, quality,  delay,          timeout,
                       userAgent, level,     mockup, browser,    jobs,     scale,          urls,
                       sitemap,   shard,     merge,  browserUrl, baseline, updateBaseline, report,
                       threshold, failRatio, engine, crossCheck, waitUntil, waitFor});
    parser.addOptions({loadEachSize, allowHttpErrors});
    parser.addOptions({animations, clock, mask, maskColor, hide, style});
    // The parser skips the program name.
    if (!parser.parse(QStringList{QString()} + arguments))
        return failure(argumentsError(parser, arguments));

    CaptureArgsResult result;
    CaptureArgs &args = result.args;
    // The parse above has already run, so an unknown option beside --help still ends in an error.
    // From here on help and version win over any bad value, conflict or absent address.
    args.help = parser.isSet(help);
    args.version = parser.isSet(version);
    if (args.help || args.version)
        return result;

    // value() gives the last one when an option is repeated. outGiven is kept apart because outDir
    // has a default, so the folder's name alone cannot tell whether --out was typed.
    if (parser.isSet(out)) {
        args.outGiven = true;
        args.outDir = parser.value(out);
        if (args.outDir.isEmpty())
            return failure(texts::noOutFolder());
    }
    args.fullHeight = parser.isSet(fullHeight);
    args.mockup = parser.isSet(mockup);
    args.loadEachSize = parser.isSet(loadEachSize);
    args.allowHttpErrors = parser.isSet(allowHttpErrors);
    if (parser.isSet(quality)) {
        const auto v = intOption(parser.value(quality), 1, 100);
        if (!v)
            return failure(texts::badQuality(parser.value(quality)));
        args.shot.quality = *v;
    }
    // CaptureOptions itself starts with motion left alone, while the tool stops it unless told
    // otherwise. This has to come before --animations is read, or it would undo "allow".
    args.shot.stillMotion = true;
    if (parser.isSet(animations)) {
        const QString mode = parser.value(animations);
        if (mode != QLatin1String("stop") && mode != QLatin1String("allow"))
            return failure(texts::badAnimations(mode));
        args.shot.stillMotion = mode == QLatin1String("stop");
    }
    // The test below is for an empty optional, not for zero, so the epoch itself ("0") and times
    // before it are valid clocks.
    if (parser.isSet(clock)) {
        args.shot.clockMs = clockOption(parser.value(clock));
        if (!args.shot.clockMs)
            return failure(texts::badClock(parser.value(clock)));
    }
    // Pairs of pointers let one loop fill both lists in args directly. Both options may be
    // repeated and their selectors keep the order typed; one of spaces alone is refused, under the
    // option's own name.
    for (const auto &[option, list] :
         {std::pair{&mask, &args.shot.masks}, std::pair{&hide, &args.shot.hides}}) {
        for (const QString &selector : parser.values(*option)) {
            if (selector.trimmed().isEmpty())
                return failure(texts::emptySelector(QStringLiteral("--") + option->names().constFirst()));
            *list << selector;
        }
    }
    if (parser.isSet(maskColor)) {
        // The pattern is narrower than QColor, which would also take names such as "red" and forms
        // with an alpha part; only "#f0f" and "#ff00ff" style values get through.
        static const QRegularExpression hex(QStringLiteral("^#([0-9A-Fa-f]{3}|[0-9A-Fa-f]{6})$"));
        const QString value = parser.value(maskColor);
        if (!hex.match(value).hasMatch())
            return failure(texts::badMaskColor(value));
        args.shot.maskColor = QColor(value);
    }
    if (parser.isSet(style)) {
        const QString path = parser.value(style);
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return failure(texts::styleNotRead(path, file.errorString()));
        // A style sheet goes to every page in every shot's script: one of this size is no style sheet.
        constexpr qint64 kMostStyle = 1 << 20;
        // One byte more than the limit is asked for, so a full megabyte (1048576 bytes) passes and
        // anything longer shows itself, without reading a huge file whole or relying on a size the
        // source may not report. The limit counts bytes, before the text is decoded.
        const QByteArray text = file.read(kMostStyle + 1);
        if (text.size() > kMostStyle)
            return failure(texts::styleTooLarge(path, kMostStyle));
        args.shot.style = QString::fromUtf8(text);
    }
    if (parser.isSet(delay)) {
        // From no delay up to one hour, in milliseconds.
        const auto v = intOption(parser.value(delay), 0, 3'600'000);
        if (!v)
            return failure(texts::badDelay(parser.value(delay)));
        args.delayMs = *v;
    }
    if (parser.isSet(waitUntil)) {
        const QString value = parser.value(waitUntil);
        // The names are matched exactly, so "Load" is refused. Without the option, ready keeps its
        // default of waiting for the network.
        if (value == u"load")
            args.ready.waitUntil = ReadyOptions::WaitUntil::Load;
        else if (value == u"networkidle")
            args.ready.waitUntil = ReadyOptions::WaitUntil::NetworkIdle;
        else
            return failure(texts::badWaitUntil(value));
    }
    if (parser.isSet(waitFor)) {
        // Trimmed before the test, so a selector of spaces alone counts as none instead of
        // becoming a wait for nothing.
        args.ready.waitFor = parser.value(waitFor).trimmed();
        if (args.ready.waitFor.isEmpty())
            return failure(texts::noWaitForSelector());
    }
    if (parser.isSet(timeout)) {
        // One second to one day; 0 is refused, so it cannot be used to mean no time-out.
        const auto v = intOption(parser.value(timeout), 1, 86'400);
        if (!v)
            return failure(texts::badTimeout(parser.value(timeout)));
        args.timeoutS = *v;
    }
    if (parser.isSet(browser)) {
        args.browser = parser.value(browser);
        if (args.browser.isEmpty())
            return failure(texts::noBrowserGiven());
    }
    if (parser.isSet(jobs)) {
        const auto v = intOption(parser.value(jobs), 1, 16);
        if (!v)
            return failure(texts::badJobs(parser.value(jobs)));
        args.jobs = *v;
    }
    if (parser.isSet(scale)) {
        const auto v = parseScale(parser.value(scale));
        if (!v)
            return failure(texts::badScaleOption(parser.value(scale)));
        args.scale = *v;
    }
    // Tested by isSet and not by value, so an empty --user-agent beside --level is refused too.
    if (parser.isSet(userAgent) && parser.isSet(level))
        return failure(texts::userAgentWithLevel());
    // The optional tells an empty user agent that was typed from one that was not given.
    if (parser.isSet(userAgent))
        args.userAgent = parser.value(userAgent);
    if (parser.isSet(level)) {
        // The whole range of int is allowed, so this only settles that the text is a number: "-1"
        // passes here, "nine" does not. Whether such a level exists is for the caller to check.
        const auto v =
            intOption(parser.value(level), std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        if (!v)
            return failure(texts::badLevel(parser.value(level)));
        args.level = *v;
    }

    args.report = parser.isSet(report);
    if (parser.isSet(engine)) {
        QString why;
        if (!parseEngines(parser.value(engine), &args.engines, &why))
            return failure(why);
    }
    args.crossCheck = parser.isSet(crossCheck);
    // Needs the engines read just above. The default list holds the primary engine alone, so
    // --cross-check without --engine ends here as well.
    if (args.crossCheck && (args.engines.size() < 2 || !args.engines.contains(primaryEngine().name)))
        return failure(texts::crossCheckNeedsPrimary());
    if (parser.isSet(baseline)) {
        args.baseline = parser.value(baseline);
        if (args.baseline.isEmpty())
            return failure(texts::noBaselineGiven());
    }
    args.updateBaseline = parser.isSet(updateBaseline);
    // An empty --baseline was refused above, so an empty string here can only mean that the option
    // was not given.
    if (args.updateBaseline && args.baseline.isEmpty())
        return failure(texts::updateWithoutBaseline());
    if (parser.isSet(threshold)) {
        const auto v = parseShare(parser.value(threshold));
        if (!v)
            return failure(texts::badThreshold(parser.value(threshold)));
        args.threshold = *v;
    }
    if (parser.isSet(failRatio)) {
        const auto v = parseShare(parser.value(failRatio));
        if (!v)
            return failure(texts::badFailRatio(parser.value(failRatio)));
        args.failRatio = *v;
    }
    // The two limits matter only where pictures are compared, which takes a baseline or a
    // cross-check. isSet is asked instead of the values, so typing the default of 0.1 without
    // either is refused too.
    if ((parser.isSet(threshold) || parser.isSet(failRatio)) && args.baseline.isEmpty() && !args.crossCheck)
        return failure(texts::thresholdWithoutBaseline());

    QStringList positional = parser.positionalArguments();
    // A merge takes the positional arguments as folders and returns before any address or size is
    // looked for, so a folder is not tried as a size. --update-baseline needs no test of its own:
    // it got this far only with a baseline, which is refused here.
    if (parser.isSet(merge)) {
        if (parser.isSet(urls) || parser.isSet(sitemap) || parser.isSet(shard))
            return failure(texts::mergeWithList());
        if (!args.baseline.isEmpty())
            return failure(texts::mergeWithBaseline());
        // outDir would not do for this test, since it holds "previews" when nothing was typed.
        if (!args.outGiven)
            return failure(texts::mergeWithoutOut());
        if (positional.isEmpty())
            return failure(texts::mergeWithoutFolders());
        args.merge = true;
        args.mergeDirs = positional;
        return result;
    }
    for (const QString &value : parser.values(browserUrl)) {
        const QUrl url(value, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        const bool known = scheme == QLatin1String("ws") || scheme == QLatin1String("wss") ||
                           scheme == QLatin1String("http") || scheme == QLatin1String("https");
        if (!url.isValid() || !known || url.host().isEmpty())
            return failure(texts::badBrowserUrl(value));
        args.browserUrls << value;
    }
    if (!args.browserUrls.isEmpty() && parser.isSet(browser))
        return failure(texts::browserWithBrowserUrl());
    // The pointer from findEngine is followed directly, so args.engines must hold only names it
    // knows; they come from parseEngines or from the default. One engine that cannot run remotely
    // is enough to refuse the whole run.
    if (!args.browserUrls.isEmpty() &&
        std::any_of(args.engines.cbegin(), args.engines.cend(),
                    [](const QString &engine) { return !findEngine(engine)->remote; }))
        return failure(texts::remoteOnlyFor());
    // --urls and --sitemap may be given together. Either makes siteRun() true, which decides below
    // how the positional arguments are read, so both must be read before that.
    if (parser.isSet(urls)) {
        args.urlsFile = parser.value(urls);
        if (args.urlsFile.isEmpty())
            return failure(texts::noUrlsFile());
    }
    if (parser.isSet(sitemap)) {
        args.sitemap = parser.value(sitemap);
        if (args.sitemap.isEmpty())
            return failure(texts::noSitemapGiven());
    }
    // Comes after the two lists because siteRun() looks at them: a shard is a part of a list, and
    // a single address has none.
    if (parser.isSet(shard)) {
        args.shard = parseShard(parser.value(shard));
        if (!args.shard)
            return failure(texts::badShard(parser.value(shard)));
        if (!args.siteRun())
            return failure(texts::shardWithoutList());
        if (args.updateBaseline)
            return failure(texts::shardWithUpdate());
    }
    // With "example.com 800x600" the first argument is taken off as the address and "800x600" is
    // left for the sizes. With a list nothing is taken off, so an address typed there is reported
    // as a bad size.
    if (!args.siteRun()) {
        if (positional.isEmpty())
            return failure(texts::noAddress());
        args.address = positional.takeFirst();
        if (args.address.isEmpty())
            return failure(texts::emptyAddress());
    }
    QString error;
    if (!parseCaptureSizes(positional, true, &args.sizes, &error))
        return failure(error);
    return result;
}

// Run this once per list: scaleGiven stays false on the sizes it changes, so a second call would
// append another "@" ratio to the entry. sizes must not be null.
void applyDefaultScale(QList<CaptureSize> *sizes, double scale)
{
    for (CaptureSize &size : *sizes) {
        if (size.scaleGiven || scale == 1.0)
            continue;
        size.scale = scale;
        size.entry += QChar(u'@') + QString::number(scale, 'g', QLocale::FloatingPointShortest);
    }
}

QString captureUsage()
{
    QStringList levels;
    for (const EmulationLevel &level : emulationLevels()) {
        // An entry of the table whose value is 0 is left out of the list of levels.
        if (level.value)
            levels << QString::number(level.value);
    }
    return texts::captureUsage(levels.join(QLatin1Char(' ')));
}

} // namespace rv
