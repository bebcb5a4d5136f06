#include "cli/tooltexts.h"

#include "engine/enginetexts.h"

namespace rv::texts {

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

QString cannotMakeFolder(const QString &path)
{
    return QStringLiteral("Не удаётся создать папку \"%1\"").arg(path);
}

QString loadTimedOut(const QString &address, int seconds)
{
    return QStringLiteral("Не удаётся загрузить \"%1\": время ожидания (%2 с) истекло")
        .arg(address)
        .arg(seconds);
}

QString cannotLoad(const QString &address, const QString &cause)
{
    return QStringLiteral("Не удаётся загрузить \"%1\": %2")
        .arg(address, cause.isEmpty() ? pageNotLoaded() : cause);
}

QString cannotWriteFile(const QString &path, const QString &cause)
{
    return QStringLiteral("Не удаётся записать файл \"%1\": %2").arg(path, cause);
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
    return QStringLiteral("%1x%2, %3 мс").arg(size.width()).arg(size.height()).arg(ms);
}

QString sizeNotWritten(const QString &error)
{
    return QStringLiteral("файл не записан: ") + error;
}

} // namespace rv::texts
