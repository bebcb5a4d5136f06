#pragma once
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

// What the WebKit helper answered to one request.
struct HelperAnswer
{
    bool ok = false;
    QString text;   // the string it gave back, or why it failed
    QImage picture; // of a snapshot
};

// One page in WebKitGTK: a resolvista-webkit helper of ours (GTK and Qt never in one process),
// drawing at one device scale (a process-wide setting of GTK's), spoken to over its standard input
// and output. It ends with us and when it is destroyed, with everything WebKit started for it.
class WebKitPage : public QObject
{
    Q_OBJECT
public:
    using Reply = std::function<void(const HelperAnswer &)>;

    WebKitPage(const QString &program, const QProcessEnvironment &environment, int scale,
               QObject *parent = nullptr);
    ~WebKitPage() override;

    bool start(QString *error);
    bool isRunning() const;
    int scale() const { return m_scale; }
    qint64 processId() const;
    // A request of the helper's (size, agent, load, stop, restart, script, snapshot); texts go as
    // they are, numbers as numbers. Answered exactly once, with a failure when the helper ends first.
    void request(const QByteArray &verb, const QList<QVariant> &args = {}, Reply reply = {});
    // Ends the helper now, with everything WebKit started for it (its display is gone); every
    // request and load still open fails with why from the event loop, and the page then goes.
    void close(const QString &why);

    // What the view keeps here about the page: the size laid out for, the load shown and the one
    // under way (the view's load counts), and who waits for that load.
    QSize laidOutFor;
    quint64 shownLoad = 0;
    quint64 loadingLoad = 0;
    std::vector<std::function<void(const QString &error)>> waitingForLoad;

signals:
    // The process drawing the page ended (a crash, out of memory); the next load takes a fresh one.
    void crashed();
    // The helper itself has ended; every request still open fails right after.
    void ended(const QString &why);

private:
    void readOutput();
    void answer(const QByteArray &line);
    void end(const QString &why);

    QString m_program;
    QProcessEnvironment m_environment;
    int m_scale;
    ChildProcess *m_process = nullptr;
    quint64 m_nextId = 1;
    std::map<quint64, Reply> m_waiting;
    QByteArray m_input;
    struct Picture
    {
        quint64 id;
        int width, height, stride;
        qsizetype bytes;
    };
    std::optional<Picture> m_picture; // being read
};

} // namespace rv
