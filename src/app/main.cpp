#include "core/emulationlevels.h"
#include "core/programfolder.h"
#include "engine/devtools/browserprocess.h"
#include "engine/devtools/webview.h"
#include "engine/enginesettings.h"
#include "ui/dialogs.h"
#include "ui/mainform.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <exception>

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
    rv::BrowserProcess browser;
    // A person is there to say where a download goes.
    browser.setDownloadsAsked(true);
    browser.start(nullptr);
    // Beside the executable, as a copy unpacked anywhere keeps them; an installed program keeps its
    // lists and previews in the user's data folder.
    const QString folder = rv::programFolder(exe.absolutePath(), QStringLiteral(RESOLVISTA_INSTALL_BINDIR),
                                             rv::userDataFolder());
    QDir().mkpath(folder);
    TMainForm form(folder, &settings, &dialogs,
                   [&browser, userAgent] { return new WebView(&browser, userAgent); });
    form.show();
    return app.exec();
}
