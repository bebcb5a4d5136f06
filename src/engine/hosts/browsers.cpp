#include "engine/hosts/browsers.h"

#include "core/engines.h"
#include "engine/chromium/chromiumprocess.h"
#include "engine/enginetexts.h"
#include "engine/firefox/firefoxprocess.h"
#include "engine/webkit/webkitprocess.h"

namespace rv {

namespace {

// How the browser of each engine of the table (core/engines.h) is found and made here.
struct BrowserFactory
{
    const QString &engine;
    // The program to start (wanted: the one asked for; empty: the engine's own way of finding it);
    // empty with the reason.
    QString (*find)(const QString &wanted, QString *error);
    std::unique_ptr<BrowserHost> (*make)(const QString &executable);
};

template <class Host> std::unique_ptr<BrowserHost> make(const QString &executable)
{
    return std::make_unique<Host>(executable);
}

const BrowserFactory kFactories[] = {
    {kChromium, &ChromiumProcess::findExecutable, &make<ChromiumProcess>},
    {kFirefox, &FirefoxProcess::findExecutable, &make<FirefoxProcess>},
    {kWebKit, &WebKitProcess::findHelper, &make<WebKitProcess>},
};

const BrowserFactory *factoryOf(const QString &engine)
{
    for (const BrowserFactory &factory : kFactories) {
        if (factory.engine == engine)
            return &factory;
    }
    return nullptr;
}

} // namespace

bool engineInstalled(const QString &engine, QString *why)
{
    const BrowserFactory *factory = factoryOf(engine);
    QString error = factory ? QString() : texts::engineNotBuilt(engine);
    const bool found = factory && !factory->find(QString(), &error).isEmpty();
    if (why)
        *why = error;
    return found;
}

std::unique_ptr<BrowserHost> makeBrowser(const QString &engine, const QString &executable, QString *why)
{
    const BrowserFactory *factory = factoryOf(engine);
    QString error = factory ? QString() : texts::engineNotBuilt(engine);
    if (factory && !factory->find(executable, &error).isEmpty())
        return factory->make(executable);
    if (why)
        *why = error;
    return nullptr;
}

} // namespace rv
