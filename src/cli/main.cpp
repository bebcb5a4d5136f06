// The capture tool: photographs a page at every listed size without the window, for scripts.
#include "cli/capturetool.h"
#include "core/captureargs.h"
#include "core/listfile.h"
#include "core/sizeentry.h"
#include "engine/engineapp.h"
#include "engine/identities.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>
#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

const QString kPrefix = QStringLiteral("resolvista-capture: ");

void printLine(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

int usageError(const QString &message)
{
    printLine(stderr, kPrefix + message);
    printLine(stderr, QStringLiteral("Справка: resolvista-capture --help"));
    return rv::kExitUsage;
}

// The engine's start-up notes and the pages' console are not ours to report; the rest of Qt's
// warnings go to stderr as usual (stdout carries only the written paths).
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const QByteArray category(context.category ? context.category : "");
    if (category.startsWith("qt.webenginecontext") || category == "js")
        return;
    // Expected with the software renderer, and in containers without a session.
    if (message.startsWith(QLatin1String("No suitable graphics backend found")) ||
        message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    printLine(stderr, qFormatLogMessage(type, context, message));
}

// The engine ends the whole process when it is started as root with its sandbox on; say why
// before that happens.
bool sandboxRefusesRoot()
{
#ifdef Q_OS_UNIX
    return ::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX") &&
           !qEnvironmentVariable("QTWEBENGINE_CHROMIUM_FLAGS").contains(QLatin1String("--no-sandbox"));
#else
    return false;
#endif
}

void chooseHeadlessPlatform()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const rv::CaptureArgsResult parsed = rv::parseCaptureArgs(arguments);
    if (!parsed.ok())
        return usageError(parsed.error);
    const rv::CaptureArgs &args = parsed.args;
    if (args.help) {
        printLine(stdout, rv::captureUsage());
        return rv::kExitOk;
    }
    if (args.version) {
        printLine(stdout, QStringLiteral("resolvista-capture " RESOLVISTA_VERSION));
        return rv::kExitOk;
    }
    QString userAgent = args.userAgent.value_or(QString());
    if (args.level) {
        userAgent = rv::userAgentForLevel(*args.level);
        if (userAgent.isEmpty())
            return usageError(QStringLiteral("Уровень эмуляции %1 не поддерживается.").arg(*args.level));
    }

    chooseHeadlessPlatform();
    qInstallMessageHandler(messageHandler);
    rv::prepareEngine();
    // Qt sees no arguments: every one was ours.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    Q_INIT_RESOURCE(resources);

    QList<rv::CaptureSize> sizes = args.sizes;
    if (sizes.isEmpty()) {
        const QString listPath =
            QDir(QApplication::applicationDirPath()).filePath(QStringLiteral("ssizes.txt"));
        QStringList entries = rv::layoutSizeEntries();
        QString error;
        if (QFileInfo(listPath).isFile() && !rv::readListFile(listPath, &entries, &error))
            return usageError(error);
        if (!rv::parseCaptureSizes(entries, false, &sizes, &error))
            return usageError(
                QStringLiteral("%1 (список \"%2\")").arg(error, QDir::toNativeSeparators(listPath)));
        if (sizes.isEmpty())
            return usageError(
                QStringLiteral("Список размеров \"%1\" пуст.").arg(QDir::toNativeSeparators(listPath)));
    }

    if (sandboxRefusesRoot()) {
        printLine(stderr,
                  kPrefix + QStringLiteral("Браузер не запускается от имени root с включённой песочницей: "
                                           "запустите программу от имени другого пользователя или "
                                           "задайте QTWEBENGINE_DISABLE_SANDBOX=1."));
        return rv::kExitLoadFailed;
    }
    CaptureTool tool(args, userAgent);
    return tool.run(sizes);
}
