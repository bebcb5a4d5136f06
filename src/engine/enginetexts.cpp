/*
 * Builds the Russian messages of the browser layer from the values passed in; nothing is stored,
 * so the calls need no order. The texts come in two shapes: sentences with a capital and a full
 * stop, and lower-case fragments that fit after a colon or in parentheses inside another message.
 * A few functions build on others here, for example for a default cause or a waiting time. The
 * texts about missing browsers take titles, packages and variables from the engine table through
 * findEngine(), so those names follow the table.
 */
#include "engine/enginetexts.h"

#include "core/engines.h"

namespace rv::texts {

QString browserNotFound(const QString &wanted)
{
    return QStringLiteral("Браузер \"%1\" не найден или не запускается.").arg(wanted);
}

QString noBrowserInstalled()
{
    // The result is dereferenced directly, so findEngine() must know kChromium; the same holds for
    // kFirefox and kWebKit below.
    const EngineInfo &chromium = *findEngine(kChromium);
    // %2 stands twice in the text and both places take the first package, while %3 takes the
    // second. One arg() call with all the values fills the markers in a single pass, so a percent
    // sign inside a value is not taken for a marker.
    return QStringLiteral("Браузер %1 не найден. Установите пакет %2 (sudo apt-get install %2) или %3, или "
                          "укажите путь к браузеру в переменной окружения %4.")
        .arg(chromium.title, chromium.packages.value(0), chromium.packages.value(1), chromium.variable);
}

QString noFirefoxInstalled()
{
    const EngineInfo &firefox = *findEngine(kFirefox);
    return QStringLiteral("Браузер %1 не найден. Установите пакет %2 (sudo apt-get install %2) или укажите "
                          "путь к нему в переменной окружения %3.")
        .arg(firefox.title, firefox.packages.value(0), firefox.variable);
}

QString firefoxNotListening(const QString &output)
{
    // The ending depends on output: empty gives a plain full stop, while "timeout" gives ":
    // timeout" with no stop added after it.
    return QStringLiteral("Firefox не открыл соединение WebDriver BiDi%1")
        .arg(output.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + output);
}

QString firefoxTakenOver(const QString &cause)
{
    // cause lands in parentheses in mid-sentence, so it reads best as a fragment without its own
    // full stop. The text also states that the browser has been stopped, which the caller has to
    // make true.
    return QStringLiteral("Сеанс WebDriver BiDi этого Firefox уже занят другой программой (%1); браузер "
                          "остановлен.")
        .arg(cause);
}

QString firefoxSessionFailed(const QString &cause)
{
    return QStringLiteral("Firefox не открыл сеанс WebDriver BiDi: %1").arg(cause);
}

QString engineNotBuilt(const QString &engine)
{
    return QStringLiteral("движок \"%1\" в этой сборке программы не поддерживается.").arg(engine);
}

QString noWebKitInstalled()
{
    const EngineInfo &webkit = *findEngine(kWebKit);
    // The library names and xvfb are written out here, while the title, program and package come
    // from the engine table. A move to another WebKitGTK library needs an edit here and in
    // webKitHelperBroken().
    return QStringLiteral("Движок %1 не установлен: нет программы %2. Установите пакет %3 (он ставит "
                          "libwebkit2gtk-4.1-0 и xvfb); при сборке из исходников нужен пакет "
                          "libwebkit2gtk-4.1-dev.")
        .arg(webkit.title, webkit.programs.value(0), webkit.packages.value(0));
}

QString webKitHelperBroken(const QString &program, const QString &output)
{
    return QStringLiteral("Программа %1 не запускается (нужен пакет libwebkit2gtk-4.1-0)%2")
        .arg(program, output.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + output);
}

QString noXvfbInstalled()
{
    return QStringLiteral(
        "Для снимков в WebKit нужен Xvfb. Установите пакет xvfb (sudo apt-get install xvfb).");
}

QString xvfbFailed(const QString &output)
{
    return QStringLiteral("Xvfb для WebKit не запустился%1")
        .arg(output.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + output);
}

QString xvfbEnded(const QString &output)
{
    return QStringLiteral("Xvfb для WebKit завершил работу%1")
        .arg(output.isEmpty() ? QStringLiteral(".") : QStringLiteral(": ") + output);
}

QString webKitHelperEnded(const QString &output)
{
    // Empty output adds nothing, not even the full stop that xvfbEnded() puts there, because this
    // text is a lower-case fragment.
    return QStringLiteral("процесс WebKit завершился%1")
        .arg(output.isEmpty() ? QString() : QStringLiteral(": ") + output);
}

QString pageNotLoadedIn(const QString &engine, const QString &cause)
{
    // An empty cause is replaced by the general one, so the message does not break off after the
    // colon.
    return QStringLiteral("страница не загрузилась в %1: %2")
        .arg(engine, cause.isEmpty() ? pageNotLoaded() : cause);
}

QString noPageToLoad()
{
    return QStringLiteral("в окне нет загруженной страницы, которую можно открыть в другом движке");
}

QString browserCannotPrepare(const QString &cause)
{
    return QStringLiteral("Не удаётся подготовить запуск браузера: %1").arg(cause);
}

QString folderNotMade(const QString &path)
{
    return QStringLiteral("не удаётся создать папку \"%1\"").arg(path);
}

QString browserCannotStart(const QString &program, const QString &cause)
{
    return QStringLiteral("Браузер \"%1\" не запускается: %2").arg(program, cause);
}

QString browserSetUpFailed(const QString &command, const QString &cause)
{
    return QStringLiteral("Браузер не выполнил команду %1: %2").arg(command, cause);
}

QString browserSilent(const QString &cause)
{
    return QStringLiteral("Браузер не отвечает: %1").arg(cause);
}

QString browserEnded()
{
    return QStringLiteral("Браузер завершил работу.");
}

// Promises a new start on the next navigation, so it fits only where the caller does that;
// browserEnded() makes no such promise.
QString browserEndedWillRestart()
{
    return QStringLiteral("Браузер завершил работу. Он будет запущен снова при переходе.");
}

QString remoteBrowserUnreachable(const QString &address, const QString &cause)
{
    return QStringLiteral("Браузер %1 недоступен: %2").arg(address, cause);
}

// Has neither capital nor full stop because remoteBrowserSilent() sets it in parentheses: 30 gives
// "ответа нет 30 с".
QString noAnswerFor(int seconds)
{
    return QStringLiteral("ответа нет %1 с").arg(seconds);
}

QString remoteBrowserSilent(const QString &address, int seconds)
{
    return QStringLiteral("Браузер %1 не отвечает (%2).").arg(address, noAnswerFor(seconds));
}

QString remoteNotDevTools(const QString &address)
{
    // The accepted schemes are spelled out in the text, so it must be edited whenever the set of
    // accepted addresses changes.
    return QStringLiteral("%1 - не адрес браузера с протоколом DevTools (нужен ws://, wss://, http:// "
                          "или https:// браузера, запущенного с --remote-debugging-port).")
        .arg(address);
}

QString remoteBrowserLost(const QString &address)
{
    return QStringLiteral("Связь с браузером %1 потеряна.").arg(address);
}

namespace {

// A size as a person reads it: whole mebibytes as "МБ", anything else in bytes.
QString amount(qint64 bytes)
{
    // 1 << 20 is 1048576. A limit of 67108864 divides evenly and reads "64 МБ"; 1500000 leaves a
    // remainder and reads "1500000 байт", so no rounded figure is ever shown. Zero also divides
    // evenly and gives "0 МБ".
    constexpr qint64 mib = 1 << 20;
    return bytes % mib == 0 ? QStringLiteral("%1 МБ").arg(bytes / mib) : QStringLiteral("%1 байт").arg(bytes);
}

} // namespace

QString remoteAnswerTooLarge(const QString &address, qint64 limit)
{
    return QStringLiteral("Браузер %1 прислал на /json/version ответ больше %2: ответ не принят.")
        .arg(address, amount(limit));
}

// Tells the reader that the connection is closed, whereas remoteAnswerTooLarge() only says that
// the answer was not accepted; the caller must have closed it.
QString remoteMessageTooLarge(const QString &address, qint64 limit)
{
    return QStringLiteral("Браузер %1 прислал сообщение больше %2: связь с ним закрыта.")
        .arg(address, amount(limit));
}

// Adds the closing full stop itself, so what must come without one: versionStatus(404) ends the
// sentence as "/json/version ответил кодом HTTP 404."
QString remoteNotProtocol(const QString &address, const QString &what)
{
    return QStringLiteral("Браузер %1 отвечает не по протоколу DevTools: %2.").arg(address, what);
}

QString versionStatus(int status)
{
    return QStringLiteral("/json/version ответил кодом HTTP %1").arg(status);
}

QString versionNotJson()
{
    return QStringLiteral("ответ /json/version - не JSON");
}

QString versionWithoutEndpoint()
{
    return QStringLiteral("в ответе /json/version нет адреса webSocketDebuggerUrl");
}

QString messageNotJson()
{
    return QStringLiteral("сообщение - не объект JSON");
}

QString messageWithoutIdOrMethod()
{
    return QStringLiteral("в сообщении нет ни id, ни method");
}

QString messageBinary()
{
    return QStringLiteral("двоичное сообщение вместо текста JSON");
}

// Another fragment for remoteNotProtocol(): it names the command and the field that its answer
// lacks.
QString answerWithout(const QString &command, const QString &field)
{
    return QStringLiteral("в ответе на %1 нет %2").arg(command, field);
}

QString browserNotRunning()
{
    return QStringLiteral("браузер не запущен");
}

QString badAddress(const QString &address)
{
    return QStringLiteral("Неверный адрес: \"%1\"").arg(address);
}

QString addressIsNoPage(const QString &address)
{
    return QStringLiteral("Адрес \"%1\" не открывает страницу.").arg(address);
}

QString pageSetUpFailed(const QString &command, const QString &cause)
{
    return QStringLiteral("Страница не подготовлена: браузер не выполнил команду %1 (%2).")
        .arg(command, cause);
}

QString pageNotLoaded()
{
    return QStringLiteral("страница не загрузилась");
}

QString loadInterrupted()
{
    return QStringLiteral("загрузка прервана");
}

QString pageClosed()
{
    return QStringLiteral("Страница закрыта.");
}

QString rendererCrashed()
{
    return QStringLiteral("Процесс страницы аварийно завершился.");
}

// Differs from rendererCrashed() only in the capital and the full stop, so a change of wording
// belongs in both. The HTTP error pair below works the same way.
QString rendererCrashedCause()
{
    return QStringLiteral("процесс страницы аварийно завершился");
}

QString httpError(int status)
{
    return QStringLiteral("Сервер ответил кодом HTTP %1.").arg(status);
}

QString httpErrorCause(int status)
{
    return QStringLiteral("сервер ответил кодом HTTP %1").arg(status);
}

QString rendererOutOfMemory()
{
    return QStringLiteral("Процессу страницы не хватило памяти, он завершён.");
}

// Shorter than rendererOutOfMemory(): it leaves out that the process was ended and gives only the
// reason.
QString rendererOutOfMemoryCause()
{
    return QStringLiteral("процессу страницы не хватило памяти");
}

// Keeps cause in parentheses, so the whole text can itself follow a colon as a cause;
// browserSetUpFailed() is the full-sentence form, with the colon inside.
QString commandFailed(const QString &command, const QString &cause)
{
    return QStringLiteral("браузер не выполнил команду %1 (%2)").arg(command, cause);
}

QString downloadCancelled()
{
    return QStringLiteral("загрузка файла отменена");
}

QString downloadRefused(const QString &name)
{
    return QStringLiteral("Загрузка файла \"%1\" отклонена: идёт съёмка.").arg(name);
}

QString downloadSaved(const QString &path)
{
    return QStringLiteral("Файл сохранён: %1").arg(path);
}

QString downloadNotSaved(const QString &path, const QString &cause)
{
    return QStringLiteral("Файл \"%1\" не сохранён: %2").arg(path, cause);
}

QString pageSilent(const QString &cause)
{
    return QStringLiteral("страница не отвечает (%1)").arg(cause);
}

QString viewClosed()
{
    return QStringLiteral("окно просмотра закрыто");
}

QString noView()
{
    return QStringLiteral("окна просмотра нет");
}

QString browserWaitExpired()
{
    return QStringLiteral("время ожидания браузера истекло");
}

// The order of the arguments matters, since both are sizes: the received one comes first. Got
// 800x600 and wanted 1600x1200 reads "800x600 вместо 1600x1200".
QString wrongPictureSize(QSize got, QSize wanted)
{
    return QStringLiteral("браузер отдал снимок %1x%2 вместо %3x%4")
        .arg(got.width())
        .arg(got.height())
        .arg(wanted.width())
        .arg(wanted.height());
}

QString noPicture()
{
    return QStringLiteral("браузер не отдал снимок страницы");
}

QString pageNotHeldStill()
{
    return QStringLiteral("страница не ответила на остановку движения, маски и стили перед снимком");
}

// count is the number found and most the limit; the text is true only when count is greater than
// most.
QString tooManyMasked(int count, int most)
{
    return QStringLiteral("маски (--mask) закрывают %1 элементов, больше %2: уточните селекторы")
        .arg(count)
        .arg(most);
}

// Two overloads share this name and the number of arguments picks the option named: with a reason
// it speaks of --mask and --hide, without one of --wait-for.
QString badSelector(const QString &selector, const QString &why)
{
    return QStringLiteral("селектор \"%1\" (--mask, --hide) страница не принимает: %2").arg(selector, why);
}

QString pageNavigated(const QString &loadError)
{
    const QString text = QStringLiteral("страница перешла к другому документу");
    // Without a load error the bare text is returned, so no empty parentheses appear.
    return loadError.isEmpty() ? text : QStringLiteral("%1 (%2)").arg(text, loadError);
}

QString scaleUnavailable(double scale, double least, double most)
{
    // arg() prints a double in its short form, so 1.5 reads "1.5" and 4.0 reads "4".
    return QStringLiteral("масштаб %1 недоступен: от %2 до %3").arg(scale).arg(least).arg(most);
}

QString wholeScaleOnly(const QString &engine, double scale)
{
    // Each chained arg() fills the lowest marker left, so scale must come before engine. The
    // permitted values 1 to 4 are written in the text and again in wholeScaleOnlyReason(), so a
    // new range has to be entered in both.
    return QStringLiteral("масштаб %1 недоступен в %2: только целый (1, 2, 3 или 4)").arg(scale).arg(engine);
}

QString wholeScaleOnlyReason(const QString &engine)
{
    return QStringLiteral("%1 рисует только с целым масштабом (1, 2, 3 или 4)").arg(engine);
}

QString pictureTooLargeFor(const QString &engine, QSize device, int most)
{
    // device is the size of the picture in pixels, and most applies to each side on its own, not
    // to the area.
    return QStringLiteral("снимок %1x%2 слишком велик для %3: не больше %4 пикселей по каждой стороне")
        .arg(device.width())
        .arg(device.height())
        .arg(engine)
        .arg(most);
}

QString pictureTooLargeForReason(const QString &engine, int most)
{
    return QStringLiteral("%1 рисует снимки не больше %2 пикселей по каждой стороне").arg(engine).arg(most);
}

QString sizeUnavailable(qint64 width, qint64 height, qint64 maxWidth, qint64 maxHeight)
{
    // The parameters are 64-bit, so a requested size beyond the range of int can still be quoted
    // as it was given.
    return QStringLiteral("размер %1x%2 недоступен: ширина от 1 до %3, высота от 1 до %4")
        .arg(width)
        .arg(height)
        .arg(maxWidth)
        .arg(maxHeight);
}

QString areaUnavailable(qint64 width, qint64 height, qint64 maxArea)
{
    // Covers a size refused for its product: with a limit of 100000000, 20000x20000 makes
    // 400000000 points and is too large, whatever the limits on each side.
    return QStringLiteral("размер %1x%2 недоступен: больше %3 точек").arg(width).arg(height).arg(maxArea);
}

QString sizeNotTaken(qint64 width, qint64 height)
{
    return QStringLiteral("окно просмотра не приняло размер %1x%2").arg(width).arg(height);
}

QString heightNotRead()
{
    return QStringLiteral("высота страницы не прочитана, взята высота из размера");
}

QString pageHeightProblem(const QString &problem)
{
    // Joined with + and not through arg(), so percent signs in problem stay as they are;
    // fileNotWritten() does the same with its cause.
    return QStringLiteral("высота страницы: ") + problem;
}

QString badFileName()
{
    // After C++ escaping the reader sees the three forbidden characters in quotes: slash,
    // backslash and colon.
    return QStringLiteral("имя файла не может содержать \"/\", \"\\\" или \":\"");
}

QString sizeUnsupported(qint64 maxWidth, qint64 maxHeight, qint64 maxArea)
{
    return QStringLiteral(
               "размер не поддерживается (ширина от 1 до %1, высота от 1 до %2, не больше %3 точек)")
        .arg(maxWidth)
        .arg(maxHeight)
        .arg(maxArea);
}

QString pageTooTall(qint64 maxHeight, qint64 maxArea)
{
    // Names a height limit and an area limit, because a page below the height limit can still
    // exceed the area if it is wide.
    return QStringLiteral("страница слишком высокая для снимка (не выше %1 точек, не больше %2 точек)")
        .arg(maxHeight)
        .arg(maxArea);
}

QString fileNotWritten(const QString &cause)
{
    return QStringLiteral("не удалось записать файл: ") + cause;
}

QString badSelector(const QString &selector)
{
    return QStringLiteral("неверный селектор CSS (--wait-for): \"%1\"").arg(selector);
}

QString elementNotShown(const QString &selector)
{
    // Says that the waiting time ran out, so it is meant for a selector the page accepts; one that
    // is invalid has its own text in badSelector().
    return QStringLiteral("элемент \"%1\" (--wait-for) не появился на странице за время ожидания")
        .arg(selector);
}

} // namespace rv::texts
