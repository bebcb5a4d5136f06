#include "engine/chromium/utilityworld.h"

#include "engine/chromium/pagesession.h"

#include <QJsonObject>
#include <QPointer>

namespace rv {

const QString UtilityWorld::kName = QStringLiteral("resolvista");

UtilityWorld::UtilityWorld(PageSession *page) : QObject(page), m_page(page)
{
}

bool UtilityWorld::answers() const
{
    return m_watch.answers();
}

void UtilityWorld::withContext(std::function<void(int contextId)> done)
{
    if (m_context) {
        done(m_context);
        return;
    }
    m_waiting.push_back(std::move(done));
    if (m_asked)
        return;
    m_asked = true;
    QPointer<UtilityWorld> self(this);
    m_page->send(QStringLiteral("Page.createIsolatedWorld"),
                 {{QStringLiteral("frameId"), m_page->targetId()}, {QStringLiteral("worldName"), kName}},
                 [self](const Answer &answer) {
                     if (!self)
                         return;
                     self->m_asked = false;
                     self->m_context = answer.result.value(QStringLiteral("executionContextId")).toInt();
                     auto waiting = std::exchange(self->m_waiting, {});
                     for (auto &w : waiting)
                         w(self->m_context);
                 });
}

void UtilityWorld::evaluate(const QString &expression, std::function<void(const QJsonValue &, bool)> done)
{
    // Counted from here: a renderer that does not even make the world answers nothing either.
    m_watch.sent();
    QPointer<UtilityWorld> self(this);
    auto finish = [self, done](const QJsonValue &value, bool ok) {
        if (self)
            self->m_watch.settled(ok);
        done(value, ok);
    };
    evaluateIn(expression, false, std::move(finish));
}

void UtilityWorld::evaluateIn(const QString &expression, bool retried,
                              std::function<void(const QJsonValue &, bool)> finish)
{
    QPointer<UtilityWorld> self(this);
    withContext([self, expression, retried, finish](int contextId) {
        if (!self || !contextId) {
            finish(QJsonValue(), false);
            return;
        }
        // Kept until answered: a document that goes takes its world along, and the renderer that
        // held it may never answer (one swapped out while it waits on a dialog).
        auto call = std::make_shared<ScriptCall>(ScriptCall{contextId, expression, retried, finish});
        self->m_scripts.push_back(call);
        self->m_page->send(
            QStringLiteral("Runtime.evaluate"),
            {{QStringLiteral("expression"), expression},
             {QStringLiteral("contextId"), contextId},
             {QStringLiteral("returnByValue"), true},
             {QStringLiteral("awaitPromise"), true}},
            [self, call](const Answer &answer) {
                if (!call->finish)
                    return; // answered when its world went
                if (self)
                    std::erase(self->m_scripts, call);
                // The world goes with its document; a new one is made for the next. A page
                // that went or crashed has no next document to try.
                const bool worldGone = !answer.ok() && answer.error->kind == ProtocolError::Kind::Protocol;
                if (worldGone && self) {
                    if (self->m_context == call->contextId)
                        self->m_context = 0;
                    self->retry(call);
                    return;
                }
                const auto finish = std::exchange(call->finish, nullptr);
                if (!answer.ok()) {
                    finish(QJsonValue(), false);
                    return;
                }
                // A script that threw has still been answered.
                if (self)
                    self->m_watch.heard();
                if (answer.result.contains(QStringLiteral("exceptionDetails"))) {
                    finish(QJsonValue(), false);
                    return;
                }
                finish(
                    answer.result.value(QStringLiteral("result")).toObject().value(QStringLiteral("value")),
                    true);
            });
    });
}

void UtilityWorld::retry(const std::shared_ptr<ScriptCall> &call)
{
    const auto finish = std::exchange(call->finish, nullptr);
    if (!finish)
        return;
    if (call->retried || !m_page->hasPage()) {
        finish(QJsonValue(), false);
        return;
    }
    evaluateIn(call->expression, true, finish);
}

void UtilityWorld::worldGone(int contextId)
{
    // What still waits on the world of a document that went is asked again in the next one.
    std::vector<std::shared_ptr<ScriptCall>> gone;
    std::erase_if(m_scripts, [&gone, contextId](const std::shared_ptr<ScriptCall> &call) {
        if (call->contextId != contextId)
            return false;
        gone.push_back(call);
        return true;
    });
    for (const auto &call : gone)
        retry(call);
}

void UtilityWorld::documentChanged()
{
    if (const int old = std::exchange(m_context, 0))
        worldGone(old);
}

void UtilityWorld::rendererGone()
{
    // Nothing the dead renderer was asked will be answered (the world asked for included: its
    // answer hands the scripts waiting for it a context of 0).
    m_context = 0;
    m_asked = false;
}

void UtilityWorld::pageGone()
{
    m_context = 0;
    m_asked = false;
    auto waiting = std::exchange(m_waiting, {});
    for (auto &w : waiting)
        w(0);
}

} // namespace rv
