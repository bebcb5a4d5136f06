// The capture tool: photographs a page at every listed size without the window, for scripts.
#include "cli/baselinerun.h"
#include "cli/capturetool.h"
#include "cli/crosscheck.h"
#include "cli/sitesource.h"
#include "cli/tooltexts.h"
#include "core/captureargs.h"
#include "core/emulationlevels.h"
#include "core/engines.h"
#include "core/listfile.h"
#include "core/manifest.h"
#include "core/programfolder.h"
#include "core/runtimefolder.h"
#include "core/shardmerge.h"
#include "core/signalcatcher.h"
#include "core/sitelist.h"
#include "core/sizeentry.h"
#include "engine/browserview.h"
#include "engine/chromium/chromiumprocess.h"
#include "engine/enginetexts.h"
#include "engine/hosts/browsers.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <cstdio>
#include <memory>
#include <vector>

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

// Standard output carries only the written paths; Qt's notes go to standard error.
void messageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    const bool ours = context.category && qstrncmp(context.category, "resolvista", 10) == 0;
    if ((type == QtDebugMsg || type == QtInfoMsg) && !ours)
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
    // Where none is set, Qt would leave a runtime folder of its own in the user's temporary folder.
    rv::RuntimeFolder runtime;
    // Qt sees no arguments: every one was ours.
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    Q_INIT_RESOURCE(resources);

    if (args.merge) {
        QStringList written;
        QString error;
        rv::Manifest merged;
        if (!rv::mergeShards(args.mergeDirs, args.outDir, QStringLiteral(RESOLVISTA_VERSION), &written,
                             &error, args.report, &merged)) {
            printLine(stderr, kPrefix + error);
            return rv::kExitUsage;
        }
        for (const QString &path : std::as_const(written))
            printLine(stdout, QDir::toNativeSeparators(path));
        // As the whole run would have ended: failures win over differences.
        return rv::manifestHasFailures(merged) ? rv::kExitNoFile
               : rv::manifestDiffers(merged)   ? rv::kExitDiffers
                                               : rv::kExitOk;
    }

    // The baseline is checked before anything is started or loaded.
    std::unique_ptr<rv::BaselineRun> baseline;
    if (!args.baseline.isEmpty()) {
        baseline = std::make_unique<rv::BaselineRun>(args);
        QString error;
        if (!baseline->open(&error))
            return usageError(error);
    }

    // The browsers: one of ours for each engine, or Chromiums that run elsewhere.
    std::vector<std::unique_ptr<rv::BrowserHost>> browsers;
    for (const QString &engine : args.engines) {
        if (engine == rv::kChromium && !args.browserUrls.isEmpty()) {
            for (const QString &url : args.browserUrls) {
                auto remote = std::make_unique<rv::ChromiumProcess>();
                remote->setRemote(QUrl(url));
                browsers.push_back(std::move(remote));
            }
            continue;
        }
        QString why;
        auto browser = rv::makeBrowser(engine, engine == rv::kChromium ? args.browser : QString(), &why);
        if (!browser) {
            printLine(stderr, kPrefix + rv::texts::engineMissing(rv::engineTitle(engine), why));
            return rv::kExitLoadFailed;
        }
        browsers.push_back(std::move(browser));
    }
    auto stopAll = [&browsers] {
        for (const auto &browser : browsers)
            browser->stop();
    };
    // Ended from outside, the browser and its folder go first. Files are written between turns of
    // the event loop, so none is half-written here, and the ones written stay; the sizes that fail
    // as the browser goes say why.
    rv::CaptureTool *running = nullptr;
    rv::SignalCatcher catcher([&stopAll, &runtime, &running](int signal) {
        if (running)
            running->interrupt(signal);
        stopAll();
        runtime.remove();
        rv::SignalCatcher::endBy(signal);
    });
    QString startError;
    // Ours start now and get ready while the addresses and sizes are read.
    for (const auto &browser : browsers) {
        if (!browser->isRemote() && !browser->start(&startError)) {
            printLine(stderr, kPrefix + startError);
            stopAll();
            return rv::kExitLoadFailed;
        }
    }

    QList<rv::SitePage> pages;
    int total = 1;
    if (args.siteRun()) {
        QStringList addresses;
        QString error;
        if (!rv::readSiteAddresses(args, &addresses, &error))
            return usageError(error);
        addresses = rv::uniqueAddresses(addresses);
        total = int(addresses.size());
        const QList<int> positions = args.shard ? rv::shardPositions(total, *args.shard) : [total] {
            QList<int> all;
            for (int i = 0; i < total; ++i)
                all << i;
            return all;
        }();
        // A user name and password in an address are for its load only: shown and written nowhere.
        QStringList shown;
        for (const QString &address : std::as_const(addresses))
            shown << rv::shownAddress(address);
        // Named over the whole list, so that every shard of it names a page alike; after the address
        // as shown, so that no folder name is made from a password either.
        const QStringList names = rv::pageNames(shown);
        QStringList taken, takenNames;
        for (int position : positions) {
            pages.append({shown.at(position), names.at(position), position, addresses.at(position)});
            taken << shown.at(position);
            takenNames << names.at(position);
        }
        if (baseline)
            baseline->setPages(taken, takenNames, shown, names);
    } else {
        const QString shown = rv::shownAddress(args.address);
        pages.append({shown, QString(), 0, args.address});
        if (baseline)
            baseline->setPages({shown}, {QString()}, {shown}, {QString()});
    }
    if (!args.browserUrls.isEmpty()) {
        // A browser elsewhere cannot read this machine's files.
        for (const rv::SitePage &page : std::as_const(pages)) {
            if (QUrl::fromUserInput(page.address, QDir::currentPath(), QUrl::AssumeLocalFile).isLocalFile())
                return usageError(rv::texts::localPageOnRemoteBrowser(page.address));
        }
        for (const auto &browser : browsers) {
            if (browser->isRemote() && !browser->start(&startError)) {
                printLine(stderr, kPrefix + startError);
                return rv::kExitLoadFailed;
            }
        }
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

    // Every browser answers (its name and version go in the manifest) or says why not.
    for (const auto &browser : browsers) {
        QString error;
        // An answer after the wait has nobody left to tell.
        QObject waiting;
        if (!rv::waitForAnswer(
                [&browser, &error, &waiting](std::function<void()> done) {
                    browser->whenReady(&waiting, [&error, done](const QString &why) {
                        error = why;
                        done();
                    });
                },
                30000))
            error = browser->isRemote() ? rv::texts::remoteBrowserSilent(browser->shownName(), 30)
                                        : rv::texts::browserSilent(rv::texts::noAnswerFor(30));
        if (!error.isEmpty()) {
            printLine(stderr, kPrefix + error);
            stopAll();
            return rv::kExitLoadFailed;
        }
    }
    std::vector<rv::BrowserHost *> used;
    for (const auto &browser : browsers)
        used.push_back(browser.get());
    if (args.scale)
        rv::applyDefaultScale(&sizes, *args.scale);
    int code = rv::kExitOk;
    {
        std::unique_ptr<rv::CrossCheckRun> cross;
        if (args.crossCheck)
            cross = std::make_unique<rv::CrossCheckRun>(args);
        rv::CaptureTool tool(args, userAgent, used, baseline.get(), cross.get());
        running = &tool;
        code = tool.run(pages, sizes, total);
        running = nullptr;
    }
    // The browsers (and our folder) go while signals are still caught: one that came during the
    // close would otherwise end the program before they are gone.
    stopAll();
    return code;
}
