/*
 * Turns the comparison program's command line into a DiffArgsResult: options first, then the two
 * paths to compare. Qt's parser splits the arguments, and each value given is then checked in
 * turn. The first fault ends the parse with a message, so one error is reported at a time. A
 * caller should look at ok(), then at help and version, before it uses the paths.
 */
#include "core/diffargs.h"

#include "core/coretexts.h"

#include <QCommandLineParser>
#include <QLocale>
#include <cmath>

namespace rv {

namespace {

// The arguments gathered so far are dropped: a failed result holds default args beside its
// message.
DiffArgsResult failure(const QString &message)
{
    DiffArgsResult result;
    result.error = message;
    return result;
}

} // namespace

std::optional<double> parseShare(const QString &text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text, &ok);
    // Qt's conversion accepts "nan" and "inf". NaN would pass both range tests, since comparisons
    // with it are false, hence the isfinite test.
    if (!ok || !std::isfinite(value) || value < 0.0 || value > 1.0)
        return std::nullopt;
    return value;
}

QString argumentsError(const QCommandLineParser &parser, const QStringList &arguments)
{
    const QStringList unknown = parser.unknownOptionNames();
    if (unknown.isEmpty())
        return parser.errorText();
    QString typed = unknown.first();
    // Finds the argument whose text before "=" matches once its dashes are off: "--foo=3" is cut
    // to "--foo", matches "foo" and is reported as "--foo". Without a match the bare name stays.
    for (const QString &arg : arguments) {
        const QString name = arg.section(QLatin1Char('='), 0, 0);
        if (name.startsWith(QLatin1Char('-')) &&
            name.mid(name.startsWith(QLatin1String("--")) ? 2 : 1) == typed) {
            typed = name;
            break;
        }
    }
    return texts::unknownOption(typed);
}

DiffArgsResult parseDiffArgs(const QStringList &arguments)
{
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version(QStringLiteral("version"), QString());
    const QCommandLineOption out(QStringLiteral("out"), QString(), QStringLiteral("dir"));
    const QCommandLineOption threshold(QStringLiteral("threshold"), QString(), QStringLiteral("t"));
    const QCommandLineOption failRatio(QStringLiteral("fail-ratio"), QString(), QStringLiteral("r"));
    const QCommandLineOption countAntialiased(QStringLiteral("count-antialiasing"), QString());
    const QCommandLineOption jobs(QStringLiteral("jobs"), QString(), QStringLiteral("n"));
    QCommandLineParser parser;
    // Makes "-out dir" read as --out, not as the short options o, u and t.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions({help, version, out, threshold, failRatio, countAntialiased, jobs});
    // The parser skips the first entry as the program's name, so an empty one is put in front;
    // otherwise the first real argument would be lost.
    if (!parser.parse(QStringList{QString()} + arguments))
        return failure(argumentsError(parser, arguments));
    DiffArgsResult result;
    DiffArgs &args = result.args;
    args.help = parser.isSet(help);
    args.version = parser.isSet(version);
    // Returns before values and paths are checked, so "--help --jobs 0" succeeds with both paths
    // empty.
    if (args.help || args.version)
        return result;
    if (parser.isSet(out)) {
        args.outDir = parser.value(out);
        if (args.outDir.isEmpty())
            return failure(texts::noDiffOutFolder());
    }
    if (parser.isSet(threshold)) {
        const auto v = parseShare(parser.value(threshold));
        if (!v)
            return failure(texts::badThreshold(parser.value(threshold)));
        args.diff.threshold = *v;
    }
    if (parser.isSet(failRatio)) {
        const auto v = parseShare(parser.value(failRatio));
        if (!v)
            return failure(texts::badFailRatio(parser.value(failRatio)));
        args.failRatio = *v;
    }
    args.diff.countAntialiased = parser.isSet(countAntialiased);
    if (parser.isSet(jobs)) {
        bool ok = false;
        const int v = parser.value(jobs).toInt(&ok);
        if (!ok || v < 1 || v > 64)
            return failure(texts::badDiffJobs(parser.value(jobs)));
        args.jobs = v;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 2)
        return failure(positional.size() < 2 ? texts::twoPicturesNeeded()
                                             : texts::extraArgument(positional.at(2)));
    args.base = positional.at(0);
    args.next = positional.at(1);
    // An empty argument still counts as positional, so the count above does not catch it.
    if (args.base.isEmpty() || args.next.isEmpty())
        return failure(texts::emptyPicturePath());
    return result;
}

} // namespace rv
