// The capture tool: photographs a page at every listed size without the window, for scripts.
#include "cli/capturetool.h"
#include "cli/tooltexts.h"
#include "core/captureargs.h"
#include "core/emulationlevels.h"
#include "core/listfile.h"
#include "core/programfolder.h"
#include "core/signalcatcher.h"
#include "core/sizeentry.h"
#include "engine/devtools/browserprocess.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <cstdio>

namespace {

const QString kPrefix = rv::texts::toolPrefix();

void printLine(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
    std::fflush(stream);
}

int usageError(const QString &message)
{
    printLine(stderr, kPrefix + message);
    printLine(stderr, rv::texts::helpHint());
    return rv::kExitUsage;
}

// Standard output carries only the written paths; Qt's notes go to standard error, except one that
// every container without a desktop session would print.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const bool ours = context.category && qstrncmp(context.category, "resolvista", 10) == 0;
    if (((type == QtDebugMsg || type == QtInfoMsg) && !ours) ||
        message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    printLine(stderr, qFormatLogMessage(type, context, message));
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
            return usageError(rv::texts::levelUnsupported(*args.level));
    }

    chooseHeadlessPlatform();
    qInstallMessageHandler(messageHandler);
    // Qt sees no arguments: every one was ours.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    Q_INIT_RESOURCE(resources);
    // The browser starts now and gets ready while the sizes are read.
    rv::BrowserProcess browser(args.browser);
    // Ended from outside, the browser and its folder go first. Files are written between turns of
    // the event loop, so none is half-written here, and the ones written stay.
    rv::SignalCatcher catcher([&browser](int signal) {
        browser.stop();
        rv::SignalCatcher::endBy(signal);
    });
    QString startError;
    if (!browser.start(&startError)) {
        printLine(stderr, kPrefix + startError);
        return rv::kExitLoadFailed;
    }

    QList<rv::CaptureSize> sizes = args.sizes;
    if (sizes.isEmpty()) {
        // The window's list, where the window keeps it.
        const QString listPath =
            rv::programFolder(QApplication::applicationDirPath(), QStringLiteral(RESOLVISTA_INSTALL_BINDIR),
                              rv::userDataFolder()) +
            QStringLiteral("ssizes.txt");
        QStringList entries = rv::layoutSizeEntries();
        QString error;
        if (QFileInfo(listPath).isFile() && !rv::readListFile(listPath, &entries, &error))
            return usageError(error);
        if (!rv::parseCaptureSizes(entries, false, &sizes, &error))
            return usageError(rv::texts::inSizeList(error, QDir::toNativeSeparators(listPath)));
        if (sizes.isEmpty())
            return usageError(rv::texts::sizeListEmpty(QDir::toNativeSeparators(listPath)));
    }

    rv::CaptureTool tool(args, userAgent, &browser);
    if (args.scale)
        rv::applyDefaultScale(&sizes, *args.scale);
    const int code = tool.run(sizes);
    // The browser and its folder go while signals are still caught: one that came during the
    // close would otherwise end the program before they are gone.
    browser.stop();
    return code;
}
