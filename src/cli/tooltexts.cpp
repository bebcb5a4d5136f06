/*
 * Builds the tool's messages, nearly all in Russian, from the values passed in; no state is kept,
 * so the calls need no order. Some results are whole sentences, others are lower-case fragments
 * without a full stop that a caller sets inside another message: in reading a sitemap, the text of
 * timedOut becomes the cause given to cannotReadSource. Optional causes and reasons are joined on
 * only when they are not empty, so that no line ends in a bare separator. Nothing is printed here.
 */
#include "cli/tooltexts.h"

#include "engine/enginetexts.h"

#include <csignal>

namespace rv::texts {

// Ends in a space, so the message can follow it directly.
QString toolPrefix()
{
    return QStringLiteral("resolvista-capture: ");
}

QString helpHint()
{
    return QStringLiteral("Справка: resolvista-capture --help");
}

QString levelUnsupported(int level)
{
    return QStringLiteral("Уровень эмуляции %1 не поддерживается.").arg(level);
}

QString inSizeList(const QString &error, const QString &listPath)
{
    return QStringLiteral("%1 (список \"%2\")").arg(error, listPath);
}

QString sizeListEmpty(const QString &listPath)
{
    return QStringLiteral("Список размеров \"%1\" пуст.").arg(listPath);
}

QString cannotMakeFolder(const QString &path, const QString &cause)
{
    const QString text = QStringLiteral("Не удаётся создать папку \"%1\"").arg(path);
    // Without a cause the text stops after the quoted path; the colon comes only with something to
    // follow it.
    return cause.isEmpty() ? text : text + QStringLiteral(": ") + cause;
}

QString loadTimedOut(const QString &address, int seconds)
{
    return QStringLiteral("Не удаётся загрузить \"%1\": время ожидания (%2 с) истекло")
        .arg(address)
        .arg(seconds);
}

QString cannotLoad(const QString &address, const QString &cause)
{
    // Both values go in through one arg call, which does not search inserted text for markers: an
    // address holding "%2F" stays as it is, where a second chained call would take its "%2" for a
    // place to fill. An empty cause is replaced by the general text, so something always follows
    // the colon.
    return QStringLiteral("Не удаётся загрузить \"%1\": %2")
        .arg(address, cause.isEmpty() ? pageNotLoaded() : cause);
}

QString snapshotUnreadable(const QString &path)
{
    return QStringLiteral("снимок \"%1\" не читается").arg(path);
}

QString noMonitorPicture()
{
    return QStringLiteral("нет изображения монитора");
}

QString outOfMemory()
{
    return QStringLiteral("недостаточно памяти");
}

QString pngEncodingFailed()
{
    return QStringLiteral("ошибка кодирования PNG");
}

QString sizeWritten(QSize size, qint64 ms)
{
    // Width comes before height: 1280 by 720 in 350 ms gives "1280x720, 350 мс".
    return QStringLiteral("%1x%2, %3 мс").arg(size.width()).arg(size.height()).arg(ms);
}

QString sizeNotWritten(const QString &error)
{
    return QStringLiteral("файл не записан: ") + error;
}

QString pageTaken(const QString &name, qint64 ms)
{
    return QStringLiteral("снята в папку %1, %2 мс").arg(name).arg(ms);
}

QString pagePartlyTaken(const QString &name)
{
    return QStringLiteral("снята не во всех размерах, папка %1").arg(name);
}

QString notSettled(int seconds)
{
    return QStringLiteral("страница не успокоилась за %1 с (запросы не кончились или картинка менялась): "
                          "снята, какой была")
        .arg(seconds);
}

QString pageMoved(const QString &address, const QString &why)
{
    // The reason opens the line as a sentence of its own, so it is passed to arg first, the
    // reverse of the parameter order.
    return QStringLiteral("%1 Страница \"%2\" будет снята в другом браузере.").arg(why, address);
}

QString pageFailed(const QString &address)
{
    return QStringLiteral("Страница не снята: %1").arg(address);
}

QString noBrowserLeft()
{
    return QStringLiteral("не осталось браузера, который мог бы её снять");
}

QString browserGone(const QString &engine)
{
    return QStringLiteral("браузер %1 завершил работу").arg(engine);
}

QString runInterrupted(int signal)
{
    // The three signals named here are shown by name, and every other one by its decimal number.
    const QString name = signal == SIGTERM  ? QStringLiteral("SIGTERM")
                         : signal == SIGINT ? QStringLiteral("SIGINT")
                         : signal == SIGHUP ? QStringLiteral("SIGHUP")
                                            : QString::number(signal);
    return QStringLiteral("запуск прерван сигналом %1").arg(name);
}

QString cannotReadSource(const QString &source, const QString &cause)
{
    return QStringLiteral("Не удаётся прочитать \"%1\": %2").arg(source, cause);
}

QString timedOut(int seconds)
{
    return QStringLiteral("время ожидания (%1 с) истекло").arg(seconds);
}

// Serves both ways a sitemap's data can fail after it was read: getting the XML out of it and
// parsing that XML.
QString badSitemap(const QString &source, const QString &cause)
{
    return QStringLiteral("Карта сайта \"%1\" не читается: %2").arg(source, cause);
}

QString sitemapNamesNonWeb(const QString &location)
{
    return QStringLiteral("Карта сайта из сети называет \"%1\": из сети берутся только адреса http:// и "
                          "https://.")
        .arg(location);
}

QString sitemapTooDeep(const QString &source, int levels)
{
    return QStringLiteral("Карта сайта \"%1\": вложенность индексов карт больше %2.").arg(source).arg(levels);
}

QString sitemapLoop(const QStringList &chain)
{
    QStringList quoted;
    // The caller passes the loop from the first visit to the repeated one, so the same sitemap
    // stands at both ends: "A" -> "B" -> "A", or "A" -> "A" for an index that names itself.
    for (const QString &source : chain)
        quoted << QStringLiteral("\"%1\"").arg(source);
    return QStringLiteral("Индекс карт сайта ссылается по кругу: %1; адресов страниц так не получить.")
        .arg(quoted.join(QStringLiteral(" -> ")));
}

// An empty result counts as a failure in readSiteAddresses, even when each source was read without
// error.
QString noAddresses()
{
    return QStringLiteral("В списке нет ни одного адреса.");
}

QString localPageOnRemoteBrowser(const QString &address)
{
    return QStringLiteral("Адрес \"%1\" - файл этой машины, а браузер --browser-url работает на другой и "
                          "его не прочтёт. Откройте папку через веб-сервер.")
        .arg(address);
}

QString noBaselineFolder(const QString &path)
{
    return QStringLiteral("Нет папки эталона \"%1\" (--baseline). Чтобы создать эталон, добавьте "
                          "--update-baseline.")
        .arg(path);
}

QString baselineNotFolder(const QString &path)
{
    return QStringLiteral("Эталон \"%1\" (--baseline) - не папка.").arg(path);
}

QString baselineIsOut(const QString &path)
{
    return QStringLiteral("Папка эталона \"%1\" - та же, что папка вывода (--out): снимки заменили бы "
                          "эталон, с которым сравниваются.")
        .arg(path);
}

QString badBaseline(const QString &why)
{
    return QStringLiteral("Эталон не читается: %1").arg(why);
}

QString diffPictureNotWritten(const QString &cause)
{
    return QStringLiteral("картинка различий не записана: %1").arg(cause);
}

QString shotChanged(const QString &file, const QString &percent, qint64 pixels, const QString &reason)
{
    // The first call fills %1 and %2 and leaves %3 for the count. The lone percent sign has no
    // digit after it, so arg keeps it as text: "a.png", "1.5" and 300 give "a.png: изменено 1.5 %
    // (300 точек)" after the tag.
    QString line = QStringLiteral("[эталон] %1: изменено %2 % (%3 точек)").arg(file, percent).arg(pixels);
    if (!reason.isEmpty())
        line += QStringLiteral("; ") + reason;
    return line;
}

QString shotNew(const QString &file)
{
    return QStringLiteral("[эталон] %1: новый снимок, в эталоне его нет").arg(file);
}

QString shotMissing(const QString &what)
{
    return QStringLiteral("[эталон] %1: есть в эталоне, в этом запуске не снят").arg(what);
}

QString comparisonSummary(int same, int changed, int added, int missing)
{
    // Each chained arg fills the lowest marker left, so the order of the calls decides which count
    // lands where; keep it in step with the wording.
    return QStringLiteral("Сравнение с эталоном: как в эталоне %1, изменено %2, новых %3, нет в запуске %4.")
        .arg(same)
        .arg(changed)
        .arg(added)
        .arg(missing);
}

QString baselineUpdated(int files, const QString &folder)
{
    // The folder is passed first because it is %1 in the text, though the count comes first in the
    // parameters.
    return QStringLiteral("Эталон \"%1\" обновлён: файлов записано %2.").arg(folder).arg(files);
}

QString crossChecked(const QString &file, const QString &percent, const QString &reason)
{
    // The percentage arrives as finished text, so its rounding is the caller's choice; the sign
    // after it is added here.
    QString line = QStringLiteral("[движки] %1: отличается от снимка Chromium на %2 %").arg(file, percent);
    if (!reason.isEmpty())
        line += QStringLiteral("; ") + reason;
    return line;
}

QString engineMissing(const QString &engine, const QString &why)
{
    return QStringLiteral("Движок %1 недоступен: %2").arg(engine, why);
}

} // namespace rv::texts
