/*
 * Builds the Russian wording the program shows: error causes, option faults, manifest and shard
 * messages, report headings, pair lines and the two usage texts. The functions keep no state and
 * mostly fill numbered markers in a fixed literal, so the order of arguments at the call decides
 * what lands where. Some return whole sentences, others lower-case fragments without a full stop
 * that read as a cause inside another message. Lists of engines come from the engine table at each
 * call, pass through the joining helper and, for the help, through the line wrapper before
 * captureUsage puts them into its text.
 */
#include "core/coretexts.h"

#include "core/engines.h"

namespace rv::texts {

namespace {

// Joins with commas, except that the last two items are joined by last, which must bring its own
// spaces. With {a, b, c} and " или " the result is "a, b или c"; with {a, b} it is "a или b".
QString joinedList(const QStringList &items, const QString &last)
{
    // An empty list gives an empty string and a single item comes back as it is. The check also
    // guards the line below, since back() must not be called on an empty list.
    if (items.size() < 2)
        return items.join(QString());
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + last + items.back();
}

// The help's columns: options from the third, texts from the twenty-second, lines of at most 80.
constexpr qsizetype kHelpTextColumn = 21;
constexpr qsizetype kHelpWidth = 80;

// Puts each value in double quotes and keeps their order. Quotes inside a value are not escaped,
// so the result is for reading and not for parsing.
QStringList quoted(const QStringList &values)
{
    QStringList out;
    for (const QString &value : values)
        out << QStringLiteral("\"%1\"").arg(value);
    return out;
}

} // namespace

// The choice form of joinedList. Messages here use it to name the allowed values and the engines,
// so an empty list leaves a gap in the sentence rather than an error.
QString orList(const QStringList &items)
{
    return joinedList(items, QStringLiteral(" или "));
}

QString andList(const QStringList &items)
{
    return joinedList(items, QStringLiteral(" и "));
}

// Lays out one option of the help: the option in the left column, then the text wrapped word by
// word under its own column. The result ends with a newline, so captureUsage can place it between
// two finished lines. Runs of spaces in text shrink to one, because the text is split at spaces
// and joined again.
QString helpOption(const QString &option, const QString &text)
{
    // Two spaces, the option padded to 18 and one space make 21 characters, so the text starts in
    // the twenty-second column. leftJustified does not cut a longer option: it pushes the text to
    // the right, with one space still between them.
    QString out = QStringLiteral("  ") + option.leftJustified(kHelpTextColumn - 3) + u' ';
    // Counts the characters of the current output line only, while out may already hold several
    // lines. It starts from the real length, so an overlong option leaves less room on its first
    // line.
    qsizetype line = out.size();
    bool first = true;
    for (const QString &word : text.split(u' ', Qt::SkipEmptyParts)) {
        if (!first && line + 1 + word.size() > kHelpWidth) {
            // The newline takes the place of the separating space, so wrapped lines carry no
            // trailing blank. The new line has room for 59 characters after the indent; a longer
            // word is not split and runs past the width.
            out += u'\n' + QString(kHelpTextColumn, u' ');
            line = kHelpTextColumn;
        } else if (!first) {
            out += u' ';
            ++line;
        }
        out += word;
        line += word.size();
        first = false;
    }
    // With an empty text this still returns the padded option and a newline, so the lines of the
    // help stay separate.
    return out + u'\n';
}

// Path and cause go into one arg call, which fills both markers in a single pass. With two chained
// calls, a path holding "%2" would have the cause written into it. The cause ends the message and
// no full stop is added, so its own ending is what the reader sees.
QString cannotWriteFile(const QString &path, const QString &cause)
{
    return QStringLiteral("Не удаётся записать файл \"%1\": %2").arg(path, cause);
}

QString cannotReadFile(const QString &path, const QString &cause)
{
    return QStringLiteral("Не удаётся прочитать файл \"%1\": %2").arg(path, cause);
}

QString cannotOpenFile(const QString &path, const QString &cause)
{
    return QStringLiteral("Не удаётся открыть файл \"%1\": %2").arg(path, cause);
}

// A whole sentence with its full stop; folderNotMadeInside gives the same fault as a fragment that
// can stand as the cause in another message.
QString cannotCreateFolder(const QString &path)
{
    return QStringLiteral("Не удаётся создать папку \"%1\".").arg(path);
}

QString fileReadOnly()
{
    return QStringLiteral("файл доступен только для чтения");
}

QString deviceFull()
{
    return QStringLiteral("На устройстве не осталось свободного места");
}

QString noFileNamed()
{
    return QStringLiteral("не указан файл");
}

QString notAFolder(const QString &path)
{
    return QStringLiteral("\"%1\" - не папка").arg(path);
}

QString notARegularFile(const QString &path)
{
    return QStringLiteral("\"%1\" - не обычный файл").arg(path);
}

// The fragment form of cannotCreateFolder: lower case and no full stop, so it can follow a colon,
// as in fieldFault or cannotWriteFile.
QString folderNotMadeInside(const QString &path)
{
    return QStringLiteral("не удаётся создать папку \"%1\"").arg(path);
}

// Names the file itself, for a message that does not name it elsewhere; fileTooLarge is the same
// fault for use after a path that has already been given.
QString fileTooLargeAt(const QString &path)
{
    return QStringLiteral("\"%1\": файл слишком велик").arg(path);
}

// The two literals join into one before the marker is filled, and the space at the end of the
// first keeps the words apart.
QString linkRefused(const QString &path)
{
    return QStringLiteral("\"%1\" - символическая ссылка, а по ссылкам внутри папки файлы не читаются и не "
                          "пишутся")
        .arg(path);
}

// This text, pathNotRelative and pathLeavesFolder name three separate faults of a relative path.
// All are fragments without a full stop, so they fit fieldFault, which adds one.
QString pathHasBackslash(const QString &relative)
{
    return QStringLiteral("путь \"%1\" содержит обратную косую черту").arg(relative);
}

QString pathNotRelative(const QString &relative)
{
    return QStringLiteral("путь \"%1\" не относительный").arg(relative);
}

QString pathLeavesFolder(const QString &relative)
{
    return QStringLiteral("путь \"%1\" выходит за пределы папки").arg(relative);
}

QString noImageToSave()
{
    return QStringLiteral("Нет изображения для сохранения");
}

// Chained arg calls fill the lowest marker left each time, so width, height and most must stay in
// this order. Chaining does no harm with numbers, since they cannot bring in a marker of their
// own.
QString imageTooLargeForJpeg(int width, int height, int most)
{
    return QStringLiteral("Изображение %1 × %2 слишком велико для JPEG (не больше %3 точек по стороне)")
        .arg(width)
        .arg(height)
        .arg(most);
}

QString noMemoryToConvert()
{
    return QStringLiteral("Не хватает памяти для преобразования изображения");
}

QString jpegCompressionFailed(const QString &message)
{
    return QStringLiteral("Ошибка сжатия JPEG: %1").arg(message);
}

QString fileTooLarge()
{
    return QStringLiteral("файл слишком велик");
}

QString fileEmpty()
{
    return QStringLiteral("файл пуст");
}

QString notJpegOrPng()
{
    return QStringLiteral("это не JPEG и не PNG");
}

QString pngUnreadable(const QString &message)
{
    return QStringLiteral("PNG не читается: %1").arg(message);
}

QString pngTooLarge()
{
    return QStringLiteral("PNG слишком велик");
}

QString pngBroken(const QString &message)
{
    return QStringLiteral("PNG повреждён или обрезан: %1").arg(message);
}

// One text for two cases, a header that does not parse and a picture that is too large, so the
// reader cannot tell from it which one occurred. jpegBroken is about the data being damaged or cut
// short.
QString jpegHeaderUnreadable()
{
    return QStringLiteral("заголовок JPEG не читается или снимок слишком велик");
}

QString jpegBroken()
{
    return QStringLiteral("JPEG повреждён или обрезан");
}

QString noDiffPicture()
{
    return QStringLiteral("нет картинки различий");
}

QString pngNotEncoded(const QString &message)
{
    return QStringLiteral("ошибка кодирования PNG: %1").arg(message);
}

// Says that the baseline is damaged without giving a cause; baselineUnreadable is the form that
// carries one. The new picture has the same two forms in newShotBroken and newShotUnreadable.
QString baselineBroken()
{
    return QStringLiteral("эталон повреждён или обрезан");
}

QString newShotBroken()
{
    return QStringLiteral("новый снимок повреждён или обрезан");
}

QString baselineUnreadable(const QString &cause)
{
    return QStringLiteral("эталон не читается: %1").arg(cause);
}

QString newShotUnreadable(const QString &cause)
{
    return QStringLiteral("новый снимок не читается: %1").arg(cause);
}

// A fragment without a full stop, like heightChanged, so the two can stand side by side in one
// reason. From 1280 to 1024 it reads "ширина 1280 -> 1024".
QString widthChanged(int from, int to)
{
    return QStringLiteral("ширина %1 -> %2").arg(from).arg(to);
}

QString heightChanged(int from, int to)
{
    return QStringLiteral("высота %1 -> %2").arg(from).arg(to);
}

QString noReportTemplate()
{
    return QStringLiteral("нет шаблона отчёта");
}

QString reportComparedHeading()
{
    return QStringLiteral("Сравнение с эталоном");
}

QString reportShotsHeading()
{
    return QStringLiteral("Снимки");
}

QString missingFromRun()
{
    return QStringLiteral("в эталоне есть, в этом запуске не снят");
}

QString pageNotSettled()
{
    return QStringLiteral("страница не успокоилась: снята, когда истекло время ожидания");
}

QString loadingProgress(qint64 percent)
{
    return QStringLiteral("Загрузка (") + QString::number(percent) + QStringLiteral(")...");
}

QString entryCancelled()
{
    return QStringLiteral("отменено");
}

QString snapshotRunCancelled()
{
    return QStringLiteral("Генерация превью отменена");
}

QString snapshotRunIncomplete()
{
    return QStringLiteral("Превью созданы не для всех размеров");
}

// skipped comes first and total second: 3 and 8 give "Размеров без превью: 3 из 8."
QString sizesWithoutPreview(qsizetype skipped, int total)
{
    return QStringLiteral("Размеров без превью: %1 из %2.").arg(skipped).arg(total);
}

// Begins with a space because it is meant to be put straight after a list that was cut short; a
// caller that adds its own space would get two.
QString andMore(qsizetype more)
{
    return QStringLiteral(" и ещё %1").arg(more);
}

// Plain concatenation, so a "%1" inside the entries or the reason stays as it was written.
QString entriesWithReason(const QString &entries, const QString &reason)
{
    return entries + QStringLiteral(" — ") + reason;
}

QString otherSizesWithoutPreview(qsizetype unlisted)
{
    return QStringLiteral("Прочих размеров без превью: %1.").arg(unlisted);
}

// The 50 МБ is part of the text and most fills only the number of bytes in brackets. If the limit
// passed in changes, the literal has to change with it, or the two figures disagree.
QString sitemapTooLarge(qint64 most)
{
    return QStringLiteral("она больше 50 МБ (%1 байт) - предела протокола карт сайтов").arg(most);
}

QString zlibNotReady()
{
    return QStringLiteral("gzip не распаковывается: zlib не готов");
}

QString gzipTrailing()
{
    return QStringLiteral("после данных gzip идёт что-то ещё");
}

QString gzipCut()
{
    return QStringLiteral("данные gzip обрываются");
}

QString gzipBroken(const QString &message)
{
    return QStringLiteral("данные gzip повреждены (%1)").arg(message);
}

// Takes the name of the root element that was found. The angle brackets belong to the literal, so
// root must be the bare name: "html" gives "<html>".
QString notASitemap(const QString &root)
{
    return QStringLiteral("Это не карта сайта: корневой элемент <%1>, а не <urlset> или <sitemapindex>.")
        .arg(root);
}

// The message goes in last, after both numbers. It may hold any characters, and since no arg call
// follows, a percent sign with a digit in it is not taken for a marker.
QString xmlError(qint64 line, qint64 column, const QString &message)
{
    return QStringLiteral("Ошибка XML в строке %1, столбце %2: %3").arg(line).arg(column).arg(message);
}

// The json texts down to jsonArrayOfAtMost are in the instrumental case because they complete
// fieldMustBe: "Поле "x" должно быть строкой." A new kind has to be worded in the same case and
// without a full stop.
QString jsonString()
{
    return QStringLiteral("строкой");
}

QString jsonBoolean()
{
    return QStringLiteral("логическим значением");
}

QString jsonInteger(qint64 min, qint64 max)
{
    return QStringLiteral("целым числом от %1 до %2").arg(min).arg(max);
}

// The numbers are printed in the general format, which drops trailing zeros: the bounds 0.0 and
// 1.0 read "числом от 0 до 1".
QString jsonNumber(double min, double max)
{
    return QStringLiteral("числом от %1 до %2").arg(min).arg(max);
}

QString jsonObject()
{
    return QStringLiteral("объектом");
}

QString jsonArray()
{
    return QStringLiteral("массивом");
}

QString jsonArrayOfAtMost(int most)
{
    return QStringLiteral("массивом не больше чем из %1 элементов").arg(most);
}

// what is one of the json fragments above. The full stop is added here, so a fragment that ended
// with its own would show two.
QString fieldMustBe(const QString &field, const QString &what)
{
    return QStringLiteral("Поле \"%1\" должно быть %2.").arg(field, what);
}

QString fieldMustBeObjectOrNull(const QString &field)
{
    return QStringLiteral("Поле \"%1\" должно быть объектом или null.").arg(field);
}

QString noField(const QString &field)
{
    return QStringLiteral("Нет поля \"%1\".").arg(field);
}

// Quotes the allowed values, joins them with orList and then shows the value that was found. With
// a and b allowed and c found it reads "должно быть "a" или "b": "c"". The joined list goes in as
// one argument of a single pass, so a marker inside a value or the field name stays untouched.
QString fieldNotOneOf(const QString &field, const QStringList &values, const QString &value)
{
    return QStringLiteral("Поле \"%1\" должно быть %2: \"%3\".").arg(field, orList(quoted(values)), value);
}

// Wraps a fault worded elsewhere, such as pathNotRelative, and closes the sentence. The fault
// therefore has to be a fragment in lower case with no full stop.
QString fieldFault(const QString &field, const QString &fault)
{
    return QStringLiteral("Поле \"%1\": %2.").arg(field, fault);
}

QString fieldUnknownEngine(const QString &field, const QString &engine)
{
    return QStringLiteral("Поле \"%1\": неизвестный движок \"%2\".").arg(field, engine);
}

QString fieldNotFolderName(const QString &field, const QString &name)
{
    return QStringLiteral("Поле \"%1\": \"%2\" не может быть именем папки.").arg(field, name);
}

QString writtenShotWithoutFile()
{
    return QStringLiteral("у записанного снимка не указан файл");
}

// For a JSON object whose "tool" field holds something else: tool is the name expected and value
// the one found. Swapping the two still gives a fluent sentence that says the opposite.
QString notOurManifest(const QString &tool, const QString &value)
{
    return QStringLiteral("Это не манифест %1 (поле \"tool\": \"%2\").").arg(tool, value);
}

QString noManifestFile(const QString &path)
{
    return QStringLiteral("Нет файла манифеста \"%1\".").arg(path);
}

// The offset is turned into a string first because the form of arg that fills several markers in
// one pass takes strings. That keeps a path holding "%2" or "%3" as it is.
QString fileNotJson(const QString &path, const QString &error, qint64 offset)
{
    return QStringLiteral("Файл \"%1\" - не JSON: %2 (позиция %3).")
        .arg(path, error, QString::number(offset));
}

// The case after fileNotJson: the file did parse as JSON, but its top level is something other
// than an object, an array for instance.
QString fileNotManifest(const QString &path)
{
    return QStringLiteral("Файл \"%1\" - не манифест: в нём не объект JSON.").arg(path);
}

// Puts the file in front of a message that lacks it. No full stop is added, so the cause may be a
// whole sentence such as those of noField or fieldMustBe.
QString inFile(const QString &path, const QString &cause)
{
    return QStringLiteral("Файл \"%1\": %2").arg(path, cause);
}

QString noShardFolders()
{
    return QStringLiteral("Не указаны папки для объединения.");
}

// manifest is the name of the file looked for and not its path, as the folder is already named in
// the same sentence.
QString shardWithoutManifest(const QString &folder, const QString &manifest)
{
    return QStringLiteral("В папке \"%1\" нет файла %2: это не папка законченного запуска.")
        .arg(folder, manifest);
}

// The folders come first and their sizes after them, both in the order first, then folder. All
// four are strings, so the compiler will not notice a swap.
QString shardsDifferInSizes(const QString &first, const QString &folder, const QString &firstSizes,
                            const QString &sizes)
{
    return QStringLiteral("Папки \"%1\" и \"%2\" сняты с разными размерами: \"%3\" и \"%4\".")
        .arg(first, folder, firstSizes, sizes);
}

// Says only that one folder has the option and the other has not, not which is which. The order of
// the arguments does not change the meaning, but the text holds only when the two really differ;
// shardsDifferInLoading works the same way.
QString shardsDifferInFullHeight(const QString &first, const QString &folder)
{
    return QStringLiteral("Папки \"%1\" и \"%2\" сняты по-разному: одна с --full-height, другая без него.")
        .arg(first, folder);
}

QString shardsDifferInLoading(const QString &first, const QString &folder)
{
    return QStringLiteral("Папки \"%1\" и \"%2\" сняты по-разному: одна с --load-each-size, другая без него.")
        .arg(first, folder);
}

// Unlike the two texts above this one shows the values, so firstQuality has to belong to first and
// quality to folder. They are made strings to go in together with the folder names in one pass.
QString shardsDifferInQuality(const QString &first, const QString &folder, int firstQuality, int quality)
{
    return QStringLiteral("Папки \"%1\" и \"%2\" сняты с разным качеством JPEG: %3 и %4.")
        .arg(first, folder, QString::number(firstQuality), QString::number(quality));
}

QString addressTwiceInShard(const QString &address, const QString &folder)
{
    return QStringLiteral("Адрес \"%1\" дважды записан в папке \"%2\".").arg(address, folder);
}

QString addressInTwoShards(const QString &address, const QString &first, const QString &folder)
{
    return QStringLiteral("Адрес \"%1\" есть и в папке \"%2\", и в папке \"%3\".")
        .arg(address, first, folder);
}

// Each address is followed by its own folder in both the parameters and the markers. Five strings
// in a row have nothing but their order to tell them apart, so a caller has to keep the pairs
// together.
QString nameOfTwoAddresses(const QString &name, const QString &firstAddress, const QString &firstFolder,
                           const QString &address, const QString &folder)
{
    return QStringLiteral(
               "Имя папки \"%1\" дано двум адресам: \"%2\" в папке \"%3\" и \"%4\" в папке \"%5\".")
        .arg(name, firstAddress, firstFolder, address, folder);
}

QString fileInTwoShards(const QString &file, const QString &first, const QString &folder)
{
    return QStringLiteral("Файл \"%1\" записан и в папке \"%2\", и в папке \"%3\".").arg(file, first, folder);
}

// This text and the next three describe faults in growing detail: the file is not there, it cannot
// be read, it is read but is no picture, and it is a picture of another size than the manifest
// states.
QString shardFileMissing(const QString &folder, const QString &file)
{
    return QStringLiteral("В папке \"%1\" нет файла \"%2\", записанного по её манифесту.").arg(folder, file);
}

QString shardFileUnreadable(const QString &folder, const QString &file, const QString &cause)
{
    return QStringLiteral("В папке \"%1\" файл \"%2\" не читается: %3.").arg(folder, file, cause);
}

QString shardFileNotPicture(const QString &folder, const QString &file, const QString &cause)
{
    return QStringLiteral("В папке \"%1\" файл \"%2\" - не снимок: %3.").arg(folder, file, cause);
}

// picture is the size found in the file and manifest the size recorded for it; both have the same
// type, so only their order keeps the message true.
QString shardPictureWrongSize(const QString &folder, const QString &file, QSize picture, QSize manifest)
{
    // One pass: a file's name from a shard may hold "%3" itself.
    return QStringLiteral("В папке \"%1\" файл \"%2\" - снимок %3x%4, а по манифесту %5x%6.")
        .arg(folder, file, QString::number(picture.width()), QString::number(picture.height()),
             QString::number(manifest.width()), QString::number(manifest.height()));
}

QString unknownOption(const QString &typed)
{
    return QStringLiteral("Неизвестный параметр: %1").arg(typed);
}

// The bounds stand in the wording alone, here and in the other texts about option values; nothing
// in these functions checks them. A change of an accepted range has to be made in the text too,
// and in captureUsage or diffUsage where the range is repeated.
QString badThreshold(const QString &value)
{
    return QStringLiteral("Порог (--threshold) - число от 0 до 1 с точкой: \"%1\".").arg(value);
}

QString badFailRatio(const QString &value)
{
    return QStringLiteral("Доля изменённых точек (--fail-ratio) - число от 0 до 1 с точкой: \"%1\".")
        .arg(value);
}

QString badAnimations(const QString &value)
{
    return QStringLiteral("Анимации (--animations) - stop или allow: \"%1\".").arg(value);
}

QString badClock(const QString &value)
{
    return QStringLiteral("Время (--clock) - дата и время ISO 8601 (2026-01-01T12:00:00Z) или целое число "
                          "миллисекунд от 1970 года: \"%1\".")
        .arg(value);
}

// Takes the option's name because captureUsage lists more than one option with a selector. For
// --wait-for there is also a text of its own, noWaitForSelector.
QString emptySelector(const QString &option)
{
    return QStringLiteral("Селектор (%1) не может быть пустым.").arg(option);
}

QString badMaskColor(const QString &value)
{
    return QStringLiteral("Цвет масок (--mask-color) - #RRGGBB или #RGB: \"%1\".").arg(value);
}

// Adds the full stop after the cause, unlike cannotReadFile, so the cause has to come without one.
QString styleNotRead(const QString &path, const QString &cause)
{
    return QStringLiteral("Не удалось прочитать таблицу стилей (--style) \"%1\": %2.").arg(path, cause);
}

QString styleTooLarge(const QString &path, qint64 most)
{
    return QStringLiteral("Таблица стилей (--style) \"%1\" больше %2 байт.").arg(path).arg(most);
}

QString badQuality(const QString &value)
{
    return QStringLiteral("Качество JPEG (--quality) - целое число от 1 до 100: \"%1\".").arg(value);
}

// The upper bound, 3600000 ms, is one hour. The help gives only the default, so this message is
// where a user learns the limit.
QString badDelay(const QString &value)
{
    return QStringLiteral("Задержка (--delay) - целое число миллисекунд от 0 до 3600000: \"%1\".").arg(value);
}

QString badWaitUntil(const QString &value)
{
    return QStringLiteral("Чего ждать после загрузки (--wait-until): load или networkidle, а не \"%1\".")
        .arg(value);
}

QString noWaitForSelector()
{
    return QStringLiteral("Не указан селектор элемента, которого ждать (--wait-for).");
}

// The bound is in seconds, and 86400 of them make one day, while --delay counts in milliseconds.
// The two units must not be mixed up when either text is edited.
QString badTimeout(const QString &value)
{
    return QStringLiteral("Время ожидания загрузки (--timeout) - целое число секунд от 1 до 86400: \"%1\".")
        .arg(value);
}

QString noBrowserGiven()
{
    return QStringLiteral("Не указан браузер (--browser).");
}

QString badJobs(const QString &value)
{
    return QStringLiteral("Число страниц (--jobs) - целое число от 1 до 16: \"%1\".").arg(value);
}

// kMsgBadScale opens the sentence and the bracket with the range follows it at once, so that
// message has to read well without a full stop after it.
QString badScaleOption(const QString &value)
{
    return QStringLiteral("%1 (--scale: число от 1 до 4 с точкой): \"%2\".").arg(kMsgBadScale, value);
}

QString userAgentWithLevel()
{
    return QStringLiteral("Параметры --user-agent и --level исключают друг друга.");
}

QString badLevel(const QString &value)
{
    return QStringLiteral("Уровень эмуляции (--level) - целое число: \"%1\".").arg(value);
}

QString noOutFolder()
{
    return QStringLiteral("Не указана папка для файлов (--out).");
}

QString noBaselineGiven()
{
    return QStringLiteral("Не указана папка эталона (--baseline).");
}

QString updateWithoutBaseline()
{
    return QStringLiteral("Параметр --update-baseline обновляет эталон --baseline: укажите его.");
}

// One text serves both options, so it does not tell which of them was given. mergeWithList does
// the same for its three.
QString thresholdWithoutBaseline()
{
    return QStringLiteral("Параметры --threshold и --fail-ratio - для сравнения с эталоном --baseline.");
}

QString mergeWithList()
{
    return QStringLiteral("Параметр --merge не сочетается с --urls, --sitemap и --shard.");
}

QString mergeWithBaseline()
{
    return QStringLiteral("Параметр --merge не сочетается с --baseline: части сравниваются с эталоном каждая "
                          "сама, а объединение берёт их сравнения.");
}

QString mergeWithoutOut()
{
    return QStringLiteral("Для --merge нужна папка результата (--out).");
}

QString mergeWithoutFolders()
{
    return QStringLiteral("Не указаны папки частей для --merge.");
}

QString badBrowserUrl(const QString &value)
{
    return QStringLiteral("Адрес браузера (--browser-url) - ws://, wss://, http:// или https:// с именем "
                          "машины: \"%1\".")
        .arg(value);
}

QString browserWithBrowserUrl()
{
    return QStringLiteral("Параметры --browser и --browser-url исключают друг друга.");
}

QString noUrlsFile()
{
    return QStringLiteral("Не указан файл со списком адресов (--urls).");
}

QString noSitemapGiven()
{
    return QStringLiteral("Не указана карта сайта (--sitemap).");
}

QString badShard(const QString &value)
{
    return QStringLiteral("Часть (--shard) - I/N, целые числа, 1 <= I <= N: \"%1\".").arg(value);
}

QString shardWithoutList()
{
    return QStringLiteral("Параметр --shard делит список адресов (--urls или --sitemap).");
}

QString shardWithUpdate()
{
    return QStringLiteral("Эталон обновляется одним запуском всего списка, не частями (--update-baseline с "
                          "--shard): части на разных машинах обновили бы каждая свою копию.");
}

// For an address that was not given at all; emptyAddress is for one that was given but holds
// nothing.
QString noAddress()
{
    return QStringLiteral("Не указан адрес страницы.");
}

QString emptyAddress()
{
    return QStringLiteral("Адрес страницы пуст.");
}

// error is placed after the size as it comes, with no full stop added, so its own wording closes
// the message.
QString badSize(const QString &entry, const QString &error)
{
    return QStringLiteral("Размер \"%1\": %2").arg(entry, error);
}

// The names offered come from knownEngines at the time of the call, so the message follows the
// engine table without an edit here. noEngineGiven does the same for an option with no value.
QString unknownEngine(const QString &name)
{
    return QStringLiteral("Неизвестный движок \"%1\" (--engine): %2.").arg(name, orList(knownEngines()));
}

QString noEngineGiven()
{
    return QStringLiteral("Не указан движок (--engine): %1.").arg(orList(knownEngines()));
}

// title is the engine's name for the reader and name is the word to type after --engine, so the
// two are not interchangeable. In captureUsage the description of --cross-check writes the engine
// out in the literal, and a change of the primary engine has to be made there by hand.
QString crossCheckNeedsPrimary()
{
    const EngineInfo &primary = primaryEngine();
    return QStringLiteral("Параметр --cross-check сравнивает снимки других движков со снимками %1: "
                          "укажите --engine %2 и ещё хотя бы один движок.")
        .arg(primary.title, primary.name);
}

// Collects the titles of the engines marked remote, in table order, and joins them as a choice.
// Marking another engine in the table is enough to have it named here.
QString remoteOnlyFor()
{
    QStringList remote;
    for (const EngineInfo &engine : engineTable()) {
        if (engine.remote)
            remote << engine.title;
    }
    return QStringLiteral(
               "Браузеры --browser-url - это %1: другие движки (--engine) запускаются только здесь.")
        .arg(orList(remote));
}

namespace {

// The help's lines made from the engines' table.
QString browserOptionHelp()
{
    const EngineInfo &primary = primaryEngine();
    return helpOption(QStringLiteral("--browser ПУТЬ"),
                      QStringLiteral("браузер %1 (по умолчанию %2, иначе %3 из PATH)")
                          .arg(primary.title, primary.variable, orList(primary.programs)));
}

// Builds the --engine entry: the names to type, the default one, and how the files of the engines
// with a suffix are named. The result is wrapped by helpOption, so its lines may break at any
// space in the text.
QString engineOptionHelp()
{
    QStringList files;
    for (const EngineInfo &engine : engineTable()) {
        // An engine with an empty suffix writes the plain РАЗМЕР.jpg that captureUsage already
        // describes, so it is left out. One titled T with the suffix "-t" adds "T - РАЗМЕР-t.jpg".
        if (!engine.suffix.isEmpty())
            files << QStringLiteral("%1 - РАЗМЕР%2.jpg").arg(engine.title, engine.suffix);
    }
    QString text = QStringLiteral("движки через запятую: %1 (по умолчанию %2)")
                       .arg(knownEngines().join(QStringLiteral(", ")), primaryEngine().name);
    // Without a suffix in the whole table the clause is dropped, otherwise the text would end in
    // "; файлы" with nothing after it.
    if (!files.isEmpty())
        text += QStringLiteral("; файлы ") + files.join(QStringLiteral(", "));
    return helpOption(QStringLiteral("--engine СПИСОК"), text);
}

} // namespace

// The whole help of resolvista-capture, with levels put in under --level. That text is inserted as
// it comes and is not wrapped, so it has to fit after the indent or bring its own line breaks and
// indents. The rest is wrapped by hand to the same columns as helpOption uses.
QString captureUsage(const QString &levels)
{
    // The markers for the two generated entries stand without a newline after them, because
    // helpOption already ends its lines; adding one would leave a blank line. All three are filled
    // in one pass, so a percent sign inside levels or an engine's text is kept. A percent sign
    // followed by a digit must not be added to the literal itself, as it would be taken for a
    // marker. The exit codes listed at the end are what scripts rely on, so they have to match
    // what the program returns.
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
               "  --wait-until СОБЫТИЕ когда страница готова к снимку: networkidle (по\n"
               "                     умолчанию) - после загрузки 500 мс нет ни одного запроса,\n"
               "                     шрифты и картинки на экране готовы, два снимка подряд\n"
               "                     одинаковы; load - сразу после события load\n"
               "  --wait-for СЕЛЕКТОР ждать, пока на странице появится видимый элемент CSS\n"
               "                     СЕЛЕКТОРА (не дольше --timeout; не появился - страница не\n"
               "                     снята)\n"
               "  --delay МС         подождать после загрузки страницы, мс (по умолчанию 0)\n"
               "  --timeout С        время ожидания загрузки, с (по умолчанию 60)\n"
               "  --load-each-size   загружать страницу для каждого размера заново, сразу в\n"
               "                     этом размере, как её открывает посетитель с таким экраном\n"
               "                     (без него страница загружается один раз, в первом размере)\n"
               "  --allow-http-errors снимать и страницы, на которые сервер ответил кодом 4xx\n"
               "                     или 5xx (без него такая страница считается незагруженной)\n"
               "  --user-agent ТЕКСТ строка User-Agent браузера\n"
               "  --level N          уровень эмуляции браузера, как в окне программы:\n"
               "                     %1\n"
               "  --mockup           также РАЗМЕР-monitor.png: снимок на изображении монитора\n"
               "  --animations РЕЖИМ stop (по умолчанию): на время снимка анимации CSS, переходы\n"
               "                     и Web Animations завершены (бесконечные - в начале), курсор\n"
               "                     ввода скрыт, видео и звук на паузе, потом страница идёт\n"
               "                     дальше; allow - снимать страницу в движении\n"
               "  --clock ВРЕМЯ      Date показывает ВРЕМЯ (ГГГГ-ММ-ДДTЧЧ:ММ:СС, без пояса -\n"
               "                     UTC, или мс от 1970 года), Math.random с одним зерном - в\n"
               "                     каждом документе с его начала\n"
               "  --mask СЕЛЕКТОР    закрасить рамку каждого элемента СЕЛЕКТОРА цветом маски;\n"
               "                     при сравнении закрашенное не считается изменением; можно\n"
               "                     указать несколько\n"
               "  --mask-color ЦВЕТ  цвет масок: #RRGGBB или #RGB (по умолчанию #FF00FF)\n"
               "  --hide СЕЛЕКТОР    скрыть элементы (visibility: hidden); можно несколько\n"
               "  --style ФАЙЛ       добавить на время снимка таблицу стилей из ФАЙЛА\n"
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
               "  3  страница не загрузилась (или сервер ответил кодом 4xx или 5xx), время\n"
               "     ожидания истекло, браузер не запускается или недоступен\n"
               "  4  для одного или нескольких размеров или страниц файл не записан\n"
               "     (остальные записаны)\n"
               "  5  снимок отличается от эталона, нов для него или в эталоне есть снимок,\n"
               "     которого не сняли (всё записано; коды 3 и 4 важнее)\n")
        .arg(levels, browserOptionHelp(), engineOptionHelp());
}

// Ends with a space so that the message can follow directly.
QString diffPrefix()
{
    return QStringLiteral("resolvista-diff: ");
}

QString diffHelpHint()
{
    return QStringLiteral("Справка: resolvista-diff --help");
}

QString noDiffOutFolder()
{
    return QStringLiteral("Не указана папка для результата (--out).");
}

// The range differs from that of badJobs: threads here go up to 64, pages there up to 16.
// diffUsage does not state the bound, so this message is the one that gives it.
QString badDiffJobs(const QString &value)
{
    return QStringLiteral("Число потоков (--jobs) - целое число от 1 до 64: \"%1\".").arg(value);
}

QString twoPicturesNeeded()
{
    return QStringLiteral("Нужны два снимка или две папки: ЭТАЛОН и НОВЫЙ.");
}

QString extraArgument(const QString &argument)
{
    return QStringLiteral("Лишний аргумент: \"%1\".").arg(argument);
}

QString emptyPicturePath()
{
    return QStringLiteral("Пустой путь к снимку или папке.");
}

// The help of resolvista-diff, a fixed text with no markers and no arg call, so a percent sign
// needs no care here. The defaults for --threshold and --fail-ratio and the meaning of code 5 are
// also told in captureUsage; a change to both programs has to be made in both texts.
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

// The line for a pair with PairStatus::New, as pairMissing is for Missing; a changed pair has two
// forms below. There is no such line for Same, in keeping with diffUsage, which promises lines
// only for changed, new or lost pairs.
QString pairNew(const QString &name)
{
    return QStringLiteral("%1: новый, в эталоне нет").arg(name);
}

QString pairMissing(const QString &name)
{
    return QStringLiteral("%1: нет в новой папке").arg(name);
}

// For a change explained in words, such as a file that does not read or a different width, where a
// share of pixels would say nothing. pairChanged is the form with the figures.
QString pairChangedBecause(const QString &name, const QString &reason)
{
    return QStringLiteral("%1: изменено; %2").arg(name, reason);
}

// percent arrives already formatted, so the rounding is the caller's. The bare percent sign after
// its marker is followed by a space and is therefore printed as it is: "a.jpg: изменено 1.25 %
// (340 точек)".
QString pairChanged(const QString &name, const QString &percent, qint64 pixels)
{
    // One pass: a picture's name may hold "%3" itself.
    return QStringLiteral("%1: изменено %2 % (%3 точек)").arg(name, percent, QString::number(pixels));
}

QString diffPictureNotWrittenNote(const QString &cause)
{
    return QStringLiteral("картинка различий не записана: ") + cause;
}

QString noSuchFileOrFolder(const QString &path)
{
    return QStringLiteral("Нет такого файла или папки: \"%1\".").arg(path);
}

// base is the earlier side and next the new one, in the order of the command line. The text does
// not say which of them is the folder, so it serves both mixes.
QString folderAgainstFile(const QString &base, const QString &next)
{
    return QStringLiteral("Папка сравнивается только с папкой, снимок - со снимком: \"%1\" и \"%2\".")
        .arg(base, next);
}

QString notAPicture(const QString &path, const QString &cause)
{
    return QStringLiteral("\"%1\" не читается как снимок: %2").arg(path, cause);
}

QString folderUnreadable(const QString &folder, const QString &cause)
{
    return QStringLiteral("Папка \"%1\" не читается: %2").arg(folder, cause);
}

QString comparisonHeading(const QString &base, const QString &next)
{
    return QStringLiteral("Сравнение: %1 и %2").arg(base, next);
}

// Sums up a comparison in one line. Ten pairs with 2 changed, 1 new, 0 missing, 7 the same, 1
// unreadable and 340 ms end in "без изменений 7; не читается 1; 340 мс". PairStatus puts an
// unreadable pair under Changed, so broken may overlap changed and need not add to the total.
QString pairsSummary(qsizetype pairs, int changed, int added, int missing, int same, int broken, qint64 ms)
{
    // The markers are filled from the lowest up, so the calls must keep this order. The sixth is a
    // whole clause with its own "; " at the end, or nothing when broken is 0, which is why no
    // separator stands between it and the time. Its inner marker is filled before the clause goes
    // in, so the last call finds only the one for ms.
    return QStringLiteral("пар: %1; изменено %2, новых %3, нет в новой папке %4, без изменений %5; %6%7 мс")
        .arg(pairs)
        .arg(changed)
        .arg(added)
        .arg(missing)
        .arg(same)
        .arg(broken ? QStringLiteral("не читается %1; ").arg(broken) : QString())
        .arg(ms);
}

} // namespace rv::texts
