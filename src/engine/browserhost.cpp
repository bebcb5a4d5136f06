/*
 * Finds the program to start for a browser engine and holds the helpers that do not depend on
 * which engine runs. Views and signs of life come from the engine's own makeView() and ping(),
 * which createView() and probe() wrap.
 */
#include "engine/browserhost.h"

#include "engine/browserview.h"
#include "engine/enginetexts.h"

#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

namespace rv {

QString BrowserHost::lostReason() const
{
    return texts::remoteBrowserLost(shownName());
}

void BrowserHost::probe(QObject *context, std::function<void(bool)> answered)
{
    QPointer<QObject> guard(context);
    // The guard turns null when context is destroyed, so a late answer is dropped; a null context
    // gets no answer at all.
    ping([guard, answered](bool ok) {
        if (guard)
            answered(ok);
    });
}

std::unique_ptr<BrowserView> BrowserHost::createView(const QString &userAgent)
{
    std::unique_ptr<BrowserView> view = makeView(userAgent);
    view->SetAnswerByItself(true);
    return view;
}

QString BrowserHost::findProgram(const QString &wanted, const QString &engine, const QString &notInstalled,
                                 QString *error)
{
    const EngineInfo &row = *findEngine(engine);
    const QString chosen = wanted.isEmpty() ? qEnvironmentVariable(qPrintable(row.variable)) : wanted;
    if (!chosen.isEmpty()) {
        // With a slash it is a path, taken from the working directory when relative; a bare name
        // is searched on PATH. A choice that fails ends the search here, without falling back to
        // the engine's own programs.
        const QString path = chosen.contains(QLatin1Char('/')) ? QFileInfo(chosen).absoluteFilePath()
                                                               : QStandardPaths::findExecutable(chosen);
        if (!path.isEmpty() && QFileInfo(path).isExecutable() && QFileInfo(path).isFile())
            return path;
        if (error)
            *error = texts::browserNotFound(chosen) + u' ' + notInstalled;
        return QString();
    }
    for (const QString &name : row.programs) {
        const QString path = QStandardPaths::findExecutable(name);
        if (!path.isEmpty())
            return path;
    }
    if (error)
        *error = notInstalled;
    return QString();
}

} // namespace rv
