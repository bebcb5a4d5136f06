#include "engine/hosts/browsers.h"

#include "core/engines.h"
#include "engine/chromium/chromiumprocess.h"
#include "engine/enginetexts.h"
#include "engine/firefox/firefoxprocess.h"
#include "engine/webkit/webkitprocess.h"

namespace rv {

bool engineInstalled(const QString &engine, QString *why)
{
    QString error;
    bool found = false;
    if (engine == kChromium)
        found = !ChromiumProcess::findExecutable(QString(), &error).isEmpty();
    else if (engine == kFirefox)
        found = !FirefoxProcess::findExecutable(QString(), &error).isEmpty();
    else if (engine == kWebKit)
        found = !WebKitProcess::findHelper(QString(), &error).isEmpty();
    else
        error = texts::engineNotBuilt(engine);
    if (why)
        *why = error;
    return found;
}

std::unique_ptr<BrowserHost> makeBrowser(const QString &engine, const QString &executable, QString *why)
{
    QString error;
    if (engine == kChromium) {
        if (!ChromiumProcess::findExecutable(executable, &error).isEmpty())
            return std::make_unique<ChromiumProcess>(executable);
    } else if (engine == kFirefox) {
        if (!FirefoxProcess::findExecutable(executable, &error).isEmpty())
            return std::make_unique<FirefoxProcess>(executable);
    } else if (engine == kWebKit) {
        if (!WebKitProcess::findHelper(executable, &error).isEmpty())
            return std::make_unique<WebKitProcess>(executable);
    } else {
        error = texts::engineNotBuilt(engine);
    }
    if (why)
        *why = error;
    return nullptr;
}

} // namespace rv
