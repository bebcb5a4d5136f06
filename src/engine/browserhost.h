#pragma once
#include "core/engines.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class BrowserView;

namespace rv {

// A browser that snapshots are taken in, whatever its engine (Chromium over its DevTools protocol,
// Firefox over WebDriver BiDi): started (or reached) once for a run, with views made on it. The
// capture tool and the window's run in other engines know nothing more of it.
class BrowserHost : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The engine's browser program to start: wanted (a path or a name on PATH), else the one its
    // environment variable names, else the first of its programs found on PATH (engines.h); empty
    // with the reason (ending in notInstalled, which names the package) when there is none.
    static QString findProgram(const QString &wanted, const QString &engine, const QString &notInstalled,
                               QString *error);

    // "chromium", "firefox" or "webkit": the name the files and the manifest give it.
    virtual QString engine() const = 0;
    // Starts the browser (connects to one elsewhere) unless it runs; false with the reason.
    virtual bool start(QString *error) = 0;
    virtual bool isRunning() const = 0;
    // True once the browser has answered, until it ends.
    virtual bool isReady() const = 0;
    // Calls back once the browser has answered (error empty) or could not be started or died first;
    // starts it unless it runs.
    virtual void whenReady(QObject *context, std::function<void(const QString &error)> done)
    {
        QString error;
        if (!start(&error)) {
            done(error);
            return;
        }
        if (isReady()) {
            done(QString());
            return;
        }
        m_waiting.emplace_back(context, std::move(done));
    }
    // Closes the browser and removes everything it wrote; the next start is a fresh one.
    virtual void stop() = 0;
    // Its name and version as it reports itself ("HeadlessChrome/156.0.8078.73", "Firefox/153.9.0");
    // empty until it has answered.
    virtual QString product() const = 0;
    // A browser elsewhere (not started here) and how messages name it; "local" for ours.
    virtual bool isRemote() const { return false; }
    virtual QString shownName() const { return QStringLiteral("local"); }
    // Gives up a browser elsewhere that no longer answers, as if its connection had closed.
    virtual void abandon() {}
    // Why a browser elsewhere was lost, for the messages of the pages it leaves.
    virtual QString lostReason() const;
    // Asks for a sign of life: answered(true) when it answers (not called when context goes first).
    void probe(QObject *context, std::function<void(bool)> answered);
    // A view for snapshots that nobody looks at: it answers the page's dialogs by itself. An empty
    // userAgent keeps the browser's own identity.
    std::unique_ptr<BrowserView> createView(const QString &userAgent);

signals:
    // The browser has ended by itself (crashed, killed from outside); not sent for stop().
    void died();

protected:
    // The engine's sign of life: done(true) once the browser has answered something trivial.
    virtual void ping(std::function<void(bool answered)> done) = 0;
    // A view of the engine's on this browser.
    virtual std::unique_ptr<BrowserView> makeView(const QString &userAgent) = 0;

    // Tells whoever waits in whenReady (and is still there) that the browser has answered (an
    // empty error) or why it will not.
    void tellWaiting(const QString &error)
    {
        auto waiting = std::exchange(m_waiting, {});
        for (auto &[context, done] : waiting) {
            if (context)
                done(error);
        }
    }

private:
    std::vector<std::pair<QPointer<QObject>, std::function<void(const QString &)>>> m_waiting;
};

} // namespace rv
