/*
 * Turns the answers of page scripts into JSON objects, noting them for PageAnswers(), and keeps
 * the load state. A load's end counts only while it brings the serial startLoad() gave; a later
 * start or giveUpLoad() makes it stale.
 */
#include "engine/scriptedview.h"

#include "engine/pagescripts.h"

#include <QJsonDocument>
#include <QPointer>

namespace rv {

bool ScriptedView::PageAnswers() const
{
    return m_watch.answers();
}

void ScriptedView::forgetPage()
{
    newDocument();
    m_watch.clear();
}

void ScriptedView::runScript(const QString &name, const QJsonObject &args, ScriptDone done)
{
    m_watch.sent();
    QPointer<ScriptedView> self(this);
    // The object comes back as JSON text: engines serialise objects each their own way.
    evaluate(QStringLiteral("(async function () { return JSON.stringify(await %1); })()")
                 .arg(pageScriptCall(name, args)),
             [self, done](std::optional<QString> json) {
                 if (self)
                     self->m_watch.settled(json.has_value());
                 // A script that returns 5 did answer, yet done gets an empty object and false.
                 const QJsonDocument value = QJsonDocument::fromJson(json.value_or(QString()).toUtf8());
                 done(value.object(), json && value.isObject());
             });
}

quint64 ScriptedView::startLoad()
{
    ++m_generation;
    m_loaded = false;
    m_loadError.clear();
    m_httpStatus = 0;
    newDocument();
    return ++m_loadSerial;
}

void ScriptedView::finishLoad(quint64 serial, bool ok, const QString &why, int httpStatus)
{
    if (!isCurrentLoad(serial))
        return;
    // Set before the signals: PageLoad reads DocumentLoaded() while handling DocumentComplete.
    m_loaded = ok;
    m_loadError = ok ? QString() : why;
    m_httpStatus = httpStatus;
    emit NavigateComplete2();
    emit DocumentComplete();
}

// Giving up load 1 moves the serial to 2, so a late finishLoad(1) changes nothing and emits
// nothing.
bool ScriptedView::giveUpLoad(const QString &why)
{
    if (!m_loadSerial || m_loaded || !m_loadError.isEmpty())
        return false;
    m_loadError = why;
    ++m_loadSerial;
    return true;
}

} // namespace rv
