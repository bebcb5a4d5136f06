#include "core/emulationlevels.h"
#include "core/programfolder.h"
#include "core/runtimefolder.h"
#include "core/signalcatcher.h"
#include "engine/chromium/chromiumprocess.h"
#include "engine/chromium/webview.h"
#include "engine/enginesettings.h"
#include "engine/hosts/browsers.h"
#include "ui/dialogs.h"
#include "ui/mainform.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <exception>
#include <map>
#include <memory>
#include <utility>

namespace {

// The general error report: what no handler caught is shown, and the program goes on.
class Application : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception &e) {
            Dialogs().generalError(activeWindow(), QString::fromLocal8Bit(e.what()));
        } catch (...) {
            Dialogs().generalError(activeWindow(), QStringLiteral("Неизвестная ошибка."));
        }
        return false;
    }
};

} // namespace

int main(int argc, char *argv[])
{
    // Where none is set, Qt would leave a runtime folder of its own in the user's temporary folder.
    rv::RuntimeFolder runtime;
    Application app(argc, argv); // the arguments are Qt's own; the program takes none
    QApplication::setApplicationName(QStringLiteral("Resolvista"));
    // No display name: X11 would append it to the title of every box ("Error — ...").
    QApplication::setOrganizationName(QStringLiteral("Tovik"));
    QApplication::setDesktopFileName(QStringLiteral("resolvista"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icon-256.png")));

    const QFileInfo exe(QApplication::applicationFilePath());
    EngineSettings settings(exe.fileName());
    const QString userAgent = rv::userAgentForLevel(settings.level().value_or(0));
    Dialogs dialogs;
    // One browser for the run, started now so that it is ready by the time the window asks; when
    // it cannot be started, the window says why at its first page.
    rv::ChromiumProcess browser;
    // A person is there to say where a download goes.
    browser.setDownloadsAsked(true);
    // Ended from outside (the session ends, kill, Ctrl+C in a terminal): the window closes as the
    // user closes it, so that the lists are written, then the browser and its folder go before the
    // signal ends the program. A second signal does not wait for the first.
    // The other engines' browsers, started when a snapshot run first asks for one.
    std::map<QString, std::unique_ptr<rv::BrowserHost>> others;
    auto stopAll = [&browser, &others] {
        browser.stop();
        for (auto &[engine, other] : others)
            other->stop();
    };
    TMainForm *window = nullptr;
    bool ending = false;
    rv::SignalCatcher catcher([&stopAll, &runtime, &window, &ending](int signal) {
        auto end = [&stopAll, &runtime, signal] {
            stopAll();
            runtime.remove();
            rv::SignalCatcher::endBy(signal);
        };
        if (window && !std::exchange(ending, true))
            window->CloseFromOutside(end);
        else
            end();
    });
    browser.start(nullptr);
    // Beside the executable, as a copy unpacked anywhere keeps them; an installed program keeps its
    // lists and previews in the user's data folder.
    const QString folder = rv::programFolder(exe.absolutePath(), QStringLiteral(RESOLVISTA_INSTALL_BINDIR),
                                             rv::userDataFolder());
    QDir().mkpath(folder);
    TMainForm form(folder, &settings, &dialogs,
                   [&browser, userAgent] { return new WebView(&browser, userAgent); });
    form.SetOtherEngines(
        {[](const QString &engine, QString *why) { return rv::engineInstalled(engine, why); },
         [&others, userAgent](const QString &engine) -> std::unique_ptr<BrowserView> {
             std::unique_ptr<rv::BrowserHost> &host = others[engine];
             if (!host)
                 host = rv::makeBrowser(engine, QString(), nullptr);
             return host ? host->createView(userAgent) : nullptr;
         }});
    window = &form;
    form.show();
    const int code = app.exec();
    window = nullptr;
    // The browsers and their folders go while signals are still caught: one that came during the
    // close would otherwise end the program before they are gone.
    stopAll();
    return code;
}
