#include "captureargs.h"

#include "coretexts.h"
#include "diffargs.h"
#include "emulationlevels.h"
#include "engines.h"
#include "sizeentry.h"

#include <QCommandLineParser>
#include <QLocale>
#include <QUrl>
#include <algorithm>
#include <limits>

namespace rv {

namespace {

// A decimal option value within [min, max].
std::optional<int> intOption(const QString &text, int min, int max)
{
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
    const SizeText parts = splitSizeText(entry);
    if (parts.width != QString::number(size.width))
        return SizeError::Width;
    const qsizetype at = parts.height.indexOf(QChar(u'@'));
    if ((at < 0 ? parts.height : parts.height.left(at)) != QString::number(size.height))
        return SizeError::Height;
    if (at >= 0 &&
        parts.height.mid(at + 1) != QString::number(size.scale, 'g', QLocale::FloatingPointShortest))
        return SizeError::Scale;
    return SizeError::None;
}

CaptureArgsResult failure(const QString &message)
{
    CaptureArgsResult result;
    result.error = message;
    result.exitCode = kExitUsage;
    return result;
}

} // namespace

bool parseCaptureSizes(const QStringList &entries, bool typed, QList<CaptureSize> *sizes, QString *error)
{
    QList<CaptureSize> parsed;
    for (const QString &entry : entries) {
        ParsedSize size = typed ? parseCustomSize(entry) : parseSizeEntry(entry);
        if (size.ok() && typed)
            size.error = unlikeItsFile(entry, size);
        if (!size.ok()) {
            if (error)
                *error = QStringLiteral("Размер \"%1\": %2").arg(entry, sizeErrorMessage(size.error));
            return false;
        }
        parsed.append({entry, size.width, size.height, size.scale, entry.contains(QChar(u'@'))});
    }
    if (sizes)
        *sizes = parsed;
    return true;
}

CaptureArgsResult parseCaptureArgs(const QStringList &arguments)
{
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

    QCommandLineParser parser;
    // "-quality 50" means --quality, not the short options q, u, a...
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions({help,      version,   out,    fullHeight, quality,  delay,          timeout,
                       userAgent, level,     mockup, browser,    jobs,     scale,          urls,
                       sitemap,   shard,     merge,  browserUrl, baseline, updateBaseline, report,
                       threshold, failRatio, engine, crossCheck});
    // The parser skips the program name.
    if (!parser.parse(QStringList{QString()} + arguments))
        return failure(argumentsError(parser, arguments));

    CaptureArgsResult result;
    CaptureArgs &args = result.args;
    args.help = parser.isSet(help);
    args.version = parser.isSet(version);
    if (args.help || args.version)
        return result;

    if (parser.isSet(out)) {
        args.outGiven = true;
        args.outDir = parser.value(out);
        if (args.outDir.isEmpty())
            return failure(QStringLiteral("Не указана папка для файлов (--out)."));
    }
    args.fullHeight = parser.isSet(fullHeight);
    args.mockup = parser.isSet(mockup);
    if (parser.isSet(quality)) {
        const auto v = intOption(parser.value(quality), 1, 100);
        if (!v)
            return failure(QStringLiteral("Качество JPEG (--quality) - целое число от 1 до 100: \"%1\".")
                               .arg(parser.value(quality)));
        args.quality = *v;
    }
    if (parser.isSet(delay)) {
        const auto v = intOption(parser.value(delay), 0, 3'600'000);
        if (!v)
            return failure(
                QStringLiteral("Задержка (--delay) - целое число миллисекунд от 0 до 3600000: \"%1\".")
                    .arg(parser.value(delay)));
        args.delayMs = *v;
    }
    if (parser.isSet(timeout)) {
        const auto v = intOption(parser.value(timeout), 1, 86'400);
        if (!v)
            return failure(QStringLiteral("Время ожидания загрузки (--timeout) - целое число секунд от 1 до "
                                          "86400: \"%1\".")
                               .arg(parser.value(timeout)));
        args.timeoutS = *v;
    }
    if (parser.isSet(browser)) {
        args.browser = parser.value(browser);
        if (args.browser.isEmpty())
            return failure(QStringLiteral("Не указан браузер (--browser)."));
    }
    if (parser.isSet(jobs)) {
        const auto v = intOption(parser.value(jobs), 1, 16);
        if (!v)
            return failure(QStringLiteral("Число страниц (--jobs) - целое число от 1 до 16: \"%1\".")
                               .arg(parser.value(jobs)));
        args.jobs = *v;
    }
    if (parser.isSet(scale)) {
        const auto v = parseScale(parser.value(scale));
        if (!v)
            return failure(QStringLiteral("%1 (--scale: число от 1 до 4 с точкой): \"%2\".")
                               .arg(kMsgBadScale, parser.value(scale)));
        args.scale = *v;
    }
    if (parser.isSet(userAgent) && parser.isSet(level))
        return failure(QStringLiteral("Параметры --user-agent и --level исключают друг друга."));
    if (parser.isSet(userAgent))
        args.userAgent = parser.value(userAgent);
    if (parser.isSet(level)) {
        const auto v =
            intOption(parser.value(level), std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
        if (!v)
            return failure(
                QStringLiteral("Уровень эмуляции (--level) - целое число: \"%1\".").arg(parser.value(level)));
        args.level = *v;
    }

    args.report = parser.isSet(report);
    if (parser.isSet(engine)) {
        QString why;
        if (!parseEngines(parser.value(engine), &args.engines, &why))
            return failure(why);
    }
    args.crossCheck = parser.isSet(crossCheck);
    if (args.crossCheck && (args.engines.size() < 2 || !args.engines.contains(primaryEngine().name)))
        return failure(texts::crossCheckNeedsPrimary());
    if (parser.isSet(baseline)) {
        args.baseline = parser.value(baseline);
        if (args.baseline.isEmpty())
            return failure(QStringLiteral("Не указана папка эталона (--baseline)."));
    }
    args.updateBaseline = parser.isSet(updateBaseline);
    if (args.updateBaseline && args.baseline.isEmpty())
        return failure(
            QStringLiteral("Параметр --update-baseline обновляет эталон --baseline: укажите его."));
    if (parser.isSet(threshold)) {
        const auto v = parseShare(parser.value(threshold));
        if (!v)
            return failure(badThreshold(parser.value(threshold)));
        args.threshold = *v;
    }
    if (parser.isSet(failRatio)) {
        const auto v = parseShare(parser.value(failRatio));
        if (!v)
            return failure(badFailRatio(parser.value(failRatio)));
        args.failRatio = *v;
    }
    if ((parser.isSet(threshold) || parser.isSet(failRatio)) && args.baseline.isEmpty() && !args.crossCheck)
        return failure(
            QStringLiteral("Параметры --threshold и --fail-ratio - для сравнения с эталоном --baseline."));

    QStringList positional = parser.positionalArguments();
    if (parser.isSet(merge)) {
        if (parser.isSet(urls) || parser.isSet(sitemap) || parser.isSet(shard))
            return failure(QStringLiteral("Параметр --merge не сочетается с --urls, --sitemap и --shard."));
        if (!args.baseline.isEmpty())
            return failure(QStringLiteral("Параметр --merge не сочетается с --baseline: части сравниваются с "
                                          "эталоном каждая сама, а объединение берёт их сравнения."));
        if (!args.outGiven)
            return failure(QStringLiteral("Для --merge нужна папка результата (--out)."));
        if (positional.isEmpty())
            return failure(QStringLiteral("Не указаны папки частей для --merge."));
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
            return failure(QStringLiteral("Адрес браузера (--browser-url) - ws://, wss://, http:// или "
                                          "https:// с именем машины: \"%1\".")
                               .arg(value));
        args.browserUrls << value;
    }
    if (!args.browserUrls.isEmpty() && parser.isSet(browser))
        return failure(QStringLiteral("Параметры --browser и --browser-url исключают друг друга."));
    if (!args.browserUrls.isEmpty() &&
        std::any_of(args.engines.cbegin(), args.engines.cend(),
                    [](const QString &engine) { return !findEngine(engine)->remote; }))
        return failure(texts::remoteOnlyFor());
    if (parser.isSet(urls)) {
        args.urlsFile = parser.value(urls);
        if (args.urlsFile.isEmpty())
            return failure(QStringLiteral("Не указан файл со списком адресов (--urls)."));
    }
    if (parser.isSet(sitemap)) {
        args.sitemap = parser.value(sitemap);
        if (args.sitemap.isEmpty())
            return failure(QStringLiteral("Не указана карта сайта (--sitemap)."));
    }
    if (parser.isSet(shard)) {
        args.shard = parseShard(parser.value(shard));
        if (!args.shard)
            return failure(QStringLiteral("Часть (--shard) - I/N, целые числа, 1 <= I <= N: \"%1\".")
                               .arg(parser.value(shard)));
        if (!args.siteRun())
            return failure(QStringLiteral("Параметр --shard делит список адресов (--urls или --sitemap)."));
        if (args.updateBaseline)
            return failure(QStringLiteral("Эталон обновляется одним запуском всего списка, не частями "
                                          "(--update-baseline с --shard): части на разных машинах "
                                          "обновили бы каждая свою копию."));
    }
    if (!args.siteRun()) {
        if (positional.isEmpty())
            return failure(QStringLiteral("Не указан адрес страницы."));
        args.address = positional.takeFirst();
        if (args.address.isEmpty())
            return failure(QStringLiteral("Адрес страницы пуст."));
    }
    QString error;
    if (!parseCaptureSizes(positional, true, &args.sizes, &error))
        return failure(error);
    return result;
}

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
        if (level.value)
            levels << QString::number(level.value);
    }
    return QStringLiteral(
               "Использование: resolvista-capture [параметры] АДРЕС [РАЗМЕР...]\n"
               "       resolvista-capture [параметры] --urls ФАЙЛ|--sitemap КАРТА [РАЗМЕР...]\n"
               "       resolvista-capture --merge --out ПАПКА ПАПКА_ЧАСТИ...\n"
               "\n"
               "Загружает страницу один раз и для каждого размера записывает снимок JPEG\n"
               "ПАПКА/РАЗМЕР.jpg так же, как генерация превью в окне программы.\n"
               "РАЗМЕР - ШИРИНАxВЫСОТА с латинской x, например 1920x1080, и, если нужно, @ и\n"
               "масштаб: точек экрана на точку CSS, от 1 до 4 (390x844@3 - снимок 1170x2532,\n"
               "файл 390x844@3.jpg); числа пишутся как в имени файла: без \"+\", пробелов и\n"
               "ведущих нулей. Без размеров берётся список ssizes.txt окна программы\n"
               "(рядом с программой, у установленной - в ~/.local/share/Tovik/Resolvista),\n"
               "а без него - восемь размеров по умолчанию\n"
               "(1024x768 1280x720 1600x900 1920x1080 480x320 768x1024 720x1280 1080x1920).\n"
               "Размер, начинающийся с \"-\", пишется после \"--\".\n"
               "\n"
               "Со списком адресов каждая страница снимается во всех размерах в свою папку\n"
               "ПАПКА/ИМЯ/РАЗМЕР.jpg; ИМЯ - машина, порт и путь адреса, где каждый знак, кроме\n"
               "латинских букв, цифр, \".\", \"-\" и \"_\", заменён на \"_\" (длинные имена и\n"
               "совпавшие у разных адресов дополняются коротким хешем адреса). В ПАПКА/manifest.json\n"
               "записывается, что снято и что нет.\n"
               "\n"
               "Параметры:\n"
               "  --out ПАПКА        папка для файлов (по умолчанию ./previews)\n"
               "  --full-height      высота снимка - высота страницы при этой ширине + 20\n"
               "  --quality N        качество JPEG от 1 до 100 (по умолчанию 90)\n"
               "  --delay МС         подождать после загрузки страницы, мс (по умолчанию 0)\n"
               "  --timeout С        время ожидания загрузки, с (по умолчанию 60)\n"
               "  --user-agent ТЕКСТ строка User-Agent браузера\n"
               "  --level N          уровень эмуляции браузера, как в окне программы:\n"
               "                     %1\n"
               "  --mockup           также РАЗМЕР-monitor.png: снимок на изображении монитора\n"
               "%2"
               "  --scale N          масштаб для размеров без @ (по умолчанию 1); к имени файла\n"
               "                     добавляется @N\n"
               "  --jobs N           сколько страниц снимать одновременно в каждом браузере, от 1\n"
               "                     до 16; со списком по умолчанию вдвое больше, чем ядер (не\n"
               "                     больше 8), в браузере --browser-url 2; с одним адресом -\n"
               "                     сколько вкладок снимают его размеры (по умолчанию 2, на\n"
               "                     одноядерной машине 1)\n"
               "  --urls ФАЙЛ        адреса по одному в строке (пустые строки и строки с # в\n"
               "                     начале пропускаются); \"-\" - стандартный ввод\n"
               "  --sitemap КАРТА    адреса из карты сайта sitemap.xml или индекса карт: файл\n"
               "                     или адрес http(s); сжатая (sitemap.xml.gz) распаковывается,\n"
               "                     не больше 50 МБ\n"
               "  --shard I/N        только I-я из N частей списка (для параллельных заданий CI):\n"
               "                     адреса, номер которых (с 0, без повторов) по модулю N\n"
               "                     равен I-1\n"
               "  --merge            собрать папки готовых частей в одну папку --out с одним\n"
               "                     manifest.json\n"
               "  --browser-url АДРЕС уже запущенный браузер вместо своего: ws:// или wss://\n"
               "                     (адрес DevTools браузера) или http(s)://МАШИНА:ПОРТ; можно\n"
               "                     указать несколько - страницы делятся между ними\n"
               "  --baseline ПАПКА   сравнить каждый снимок с тем же снимком эталона в ПАПКЕ\n"
               "                     (папка другого запуска; для одного адреса - и просто\n"
               "                     папка с файлами РАЗМЕР.jpg): картинки различий и\n"
               "                     отчёт report.html в ПАПКЕ вывода, код 5 при изменениях\n"
               "  --update-baseline  сделать новые и изменённые снимки эталоном (каждый файл\n"
               "                     заменяется целиком; остальное в папке эталона не трогается)\n"
               "  --threshold T      порог различия цветов от 0 до 1 (по умолчанию 0.1)\n"
               "  --fail-ratio R     снимок изменён, если доля изменённых точек больше R\n"
               "                     (по умолчанию 0: любая точка)\n"
               "  --report           записать отчёт report.html и без эталона\n"
               "%3"
               "  --cross-check      сравнить снимок каждого движка со снимком Chromium того же\n"
               "                     размера (картинки различий, доли в отчёте)\n"
               "  -h, --help         эта справка\n"
               "  --version          версия программы\n"
               "\n"
               "В стандартный вывод пишутся только пути записанных файлов, по одному в строке;\n"
               "ход работы и ошибки - в стандартный поток ошибок.\n"
               "\n"
               "Коды завершения:\n"
               "  0  все файлы записаны\n"
               "  2  неверные параметры, размер, список адресов или части для --merge; ничего\n"
               "     не загружалось\n"
               "  3  страница не загрузилась, время ожидания истекло, браузер не запускается\n"
               "     или недоступен\n"
               "  4  для одного или нескольких размеров или страниц файл не записан\n"
               "     (остальные записаны)\n"
               "  5  снимок отличается от эталона, нов для него или в эталоне есть снимок,\n"
               "     которого не сняли (всё записано; коды 3 и 4 важнее)\n")
        .arg(levels.join(QLatin1Char(' ')), texts::browserOptionHelp(), texts::engineOptionHelp());
}

} // namespace rv
