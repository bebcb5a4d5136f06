#pragma once
#include "engine/answerwatch.h"

#include <QJsonValue>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace rv {

class PageSession;

// The world of ours beside a page's own (Page.createIsolatedWorld, named "resolvista"), in which
// the engine's page scripts run: the page's scripts cannot change what they see. It is made on
// first use in each document; a script that was waiting when its document went is asked once more
// in the next one. It also keeps how long the page has left the scripts unanswered.
class UtilityWorld : public QObject
{
    Q_OBJECT
public:
    static const QString kName;

    explicit UtilityWorld(PageSession *page);

    // Evaluates a JavaScript expression in the world; its value comes as JSON (ok false when it
    // threw or the page did not answer). Promises are awaited.
    void evaluate(const QString &expression, std::function<void(const QJsonValue &value, bool ok)> done);
    // False while a script sent to the page a while ago has had no answer and nothing else has
    // answered since (its renderer is busy for good, or waits on a dialog).
    bool answers() const;

    // A new document has committed: the world of the last one went with it, and what still waits
    // on it is asked again in the new one.
    void documentChanged();
    // The renderer crashed: the next script makes a world in the next one (what waited is answered
    // by the crash itself).
    void rendererGone();
    // The page went: whoever waits for the world hears there is none.
    void pageGone();

private:
    struct ScriptCall
    {
        int contextId = 0;
        QString expression;
        bool retried = false;
        std::function<void(const QJsonValue &, bool)> finish; // empty once answered
    };
    void withContext(std::function<void(int contextId)> done);
    void evaluateIn(const QString &expression, bool retried,
                    std::function<void(const QJsonValue &, bool)> finish);
    void retry(const std::shared_ptr<ScriptCall> &call);
    void worldGone(int contextId);

    PageSession *m_page;
    int m_context = 0;
    bool m_asked = false;
    std::vector<std::function<void(int)>> m_waiting;
    std::vector<std::shared_ptr<ScriptCall>> m_scripts; // sent to a world, not answered
    AnswerWatch m_watch;                                // the scripts sent and whether the page answers them
};

} // namespace rv
