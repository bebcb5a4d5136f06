#pragma once
#include "engine/browserview.h"
#include "engine/protocol.h"

#include <QElapsedTimer>
#include <QImage>
#include <QObject>
#include <QProcessEnvironment>
#include <QSize>
#include <QString>
#include <QVariant>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace rv {

class ChildProcess;

// One page in WebKitGTK: a resolvista-webkit helper of ours (GTK and Qt never in one process),
// drawing at one device scale (a process-wide setting of GTK's), spoken to over its standard input
// and output. It ends with us and when it is destroyed, with everything WebKit started for it.
class WebKitPage : public QObject
{
    Q_OBJECT
public:
    // An answer's result holds the text the helper gave back under "text"; its error, why it
    // failed (Closed when the helper ended or was not running).
    using Reply = std::function<void(const Answer &)>;
    using PictureReply = std::function<void(const Answer &, const QImage &picture)>;

    WebKitPage(const QString &program, const QProcessEnvironment &environment, int scale,
               QObject *parent = nullptr);
    ~WebKitPage() override;

    bool start(QString *error);
    bool isRunning() const;
    int scale() const { return m_scale; }
    qint64 processId() const;
    // A request of the helper's (size, agent, load, stop, restart, script); texts go as they are,
    // numbers as numbers. Answered exactly once, with a failure when the helper ends first.
    void request(const QByteArray &verb, const QList<QVariant> &args = {}, Reply reply = {});
    // A picture of the page in view, or with whole of the page from its top.
    void snapshot(bool whole, PictureReply reply);
    // The text an answer gave, or why there is none.
    static QString text(const Answer &answer);
    // Ends the helper now, with everything WebKit started for it (its display is gone); every
    // request and load still open fails with why from the event loop, and the page then goes.
    void close(const QString &why);

    // Lays the page out for this size of screen (when it has not been already).
    void layOut(QSize screen);
    // Whether it shows the view's load of this number (the view counts its loads).
    bool shows(quint64 load) const { return m_shownLoad == load; }
    // Loads address as the view's load of this number, unless that load is on its way already;
    // then is told once it is shown (an empty error) or why not. fresh: in a page of its own, with
    // nothing the loads before left (cookies, storage, caches, service workers).
    void show(quint64 load, const QString &address, bool fresh,
              std::function<void(const QString &error)> then);
    // The HTTP status the server answered the document shown with; 0 for none.
    int shownStatus() const { return m_shownStatus; }
    // What it shows is no longer the view's (its process crashed, the view stopped).
    void forgetLoad() { m_shownLoad = 0; }
    // The requests of the document it shows, as the helper tells them (nothing before it has).
    std::optional<PageRequests> requests() const;

signals:
    // The process drawing the page ended (a crash, out of memory); the next load takes a fresh one.
    void crashed();
    // The helper itself has ended; every request still open fails right after.
    void ended(const QString &why);

private:
    void send(const QByteArray &verb, const QList<QVariant> &args, PictureReply reply);
    void readOutput();
    void answer(const QByteArray &line);
    void end(const QString &why);

    QString m_program;
    QProcessEnvironment m_environment;
    int m_scale;
    ChildProcess *m_process = nullptr;
    quint64 m_nextId = 1;
    int m_inFlight = 0;
    quint64 m_requestsStarted = 0; // of the document shown, as the helper counts them
    QElapsedTimer m_quietFor;      // since none has been in flight
    bool m_requestsTold = false;   // an older helper tells none
    std::map<quint64, PictureReply> m_waiting;
    QByteArray m_input;
    struct Picture
    {
        quint64 id;
        int width, height, stride;
        qsizetype bytes;
    };
    std::optional<Picture> m_picture; // being read

    // The view's page here: the size laid out for, the load shown and the one under way, and who
    // waits for that load.
    QSize m_laidOutFor;
    quint64 m_shownLoad = 0;
    int m_shownStatus = 0;
    quint64 m_loadingLoad = 0;
    std::vector<std::function<void(const QString &error)>> m_waitingForLoad;
};

} // namespace rv
