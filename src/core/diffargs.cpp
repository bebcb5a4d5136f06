#include "core/diffargs.h"

#include <QCommandLineParser>
#include <QLocale>
#include <cmath>

namespace rv {

namespace {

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
    for (const QString &arg : arguments) {
        const QString name = arg.section(QLatin1Char('='), 0, 0);
        if (name.startsWith(QLatin1Char('-')) &&
            name.mid(name.startsWith(QLatin1String("--")) ? 2 : 1) == typed) {
            typed = name;
            break;
        }
    }
    return QStringLiteral("Неизвестный параметр: %1").arg(typed);
}

QString badThreshold(const QString &value)
{
    return QStringLiteral("Порог (--threshold) - число от 0 до 1 с точкой: \"%1\".").arg(value);
}

QString badFailRatio(const QString &value)
{
    return QStringLiteral("Доля изменённых точек (--fail-ratio) - число от 0 до 1 с точкой: \"%1\".")
        .arg(value);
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
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions({help, version, out, threshold, failRatio, countAntialiased, jobs});
    if (!parser.parse(QStringList{QString()} + arguments))
        return failure(argumentsError(parser, arguments));
    DiffArgsResult result;
    DiffArgs &args = result.args;
    args.help = parser.isSet(help);
    args.version = parser.isSet(version);
    if (args.help || args.version)
        return result;
    if (parser.isSet(out)) {
        args.outDir = parser.value(out);
        if (args.outDir.isEmpty())
            return failure(QStringLiteral("Не указана папка для результата (--out)."));
    }
    if (parser.isSet(threshold)) {
        const auto v = parseShare(parser.value(threshold));
        if (!v)
            return failure(badThreshold(parser.value(threshold)));
        args.diff.threshold = *v;
    }
    if (parser.isSet(failRatio)) {
        const auto v = parseShare(parser.value(failRatio));
        if (!v)
            return failure(badFailRatio(parser.value(failRatio)));
        args.failRatio = *v;
    }
    args.diff.countAntialiased = parser.isSet(countAntialiased);
    if (parser.isSet(jobs)) {
        bool ok = false;
        const int v = parser.value(jobs).toInt(&ok);
        if (!ok || v < 1 || v > 64)
            return failure(QStringLiteral("Число потоков (--jobs) - целое число от 1 до 64: \"%1\".")
                               .arg(parser.value(jobs)));
        args.jobs = v;
    }
    const QStringList positional = parser.positionalArguments();
    if (positional.size() != 2)
        return failure(positional.size() < 2
                           ? QStringLiteral("Нужны два снимка или две папки: ЭТАЛОН и НОВЫЙ.")
                           : QStringLiteral("Лишний аргумент: \"%1\".").arg(positional.at(2)));
    args.base = positional.at(0);
    args.next = positional.at(1);
    if (args.base.isEmpty() || args.next.isEmpty())
        return failure(QStringLiteral("Пустой путь к снимку или папке."));
    return result;
}

QString diffUsage()
{
    return QStringLiteral(
        "Использование: resolvista-diff [параметры] ЭТАЛОН НОВЫЙ\n"
        "\n"
        "Сравнивает два снимка (JPEG или PNG) или две папки снимков точка за точкой, как их\n"
        "видит человек: цвета сравниваются по расстоянию в пространстве YIQ, сглаженные края\n"
        "(сдвиг на долю точки) изменением не считаются. Папки сравниваются по одинаковым\n"
        "путям файлов, а если в обеих есть manifest.json программы resolvista-capture - по\n"
        "адресу и размеру. У снимков разного размера сравнивается общая часть, остальное\n"
        "считается изменённым.\n"
        "\n"
        "Параметры:\n"
        "  --out ПАПКА          записать картинки различий (ИМЯ.diff.png) изменённых пар и\n"
        "                       отчёт report.html\n"
        "  --threshold T        порог различия цветов от 0 до 1 (по умолчанию 0.1)\n"
        "  --fail-ratio R       пара изменена, если доля изменённых точек больше R (по\n"
        "                       умолчанию 0: любая точка)\n"
        "  --count-antialiasing считать изменением и сглаженные края\n"
        "  --jobs N             сколько пар сравнивать одновременно (по умолчанию по числу ядер)\n"
        "  -h, --help           эта справка\n"
        "  --version            версия программы\n"
        "\n"
        "В стандартный вывод пишется по строке на каждую изменённую, новую или пропавшую пару.\n"
        "\n"
        "Коды завершения:\n"
        "  0  изменений нет\n"
        "  2  неверные параметры, нет файла или папки, файл - не снимок, папка против файла\n"
        "  4  картинку различий или отчёт не удалось записать\n"
        "  5  есть изменения\n");
}

} // namespace rv
