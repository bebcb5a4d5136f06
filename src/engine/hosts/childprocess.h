#pragma once
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <csignal>
#include <utility>
#include <vector>

// A process the engines start (a browser, the WebKit helper, its display), as each of them runs
// one: the leader of a process group of its own, so that everything it starts ends with it, which
// gets a signal when we end, however we end; started and waited for at once; the end of what it
// writes on its error output kept for the messages that say why it ended.
namespace rv {

class ChildProcess : public QProcess
{
    Q_OBJECT
public:
    // keptOutput: how much of its error output is kept (its last bytes).
    explicit ChildProcess(qsizetype keptOutput, QObject *parent = nullptr);

    // What its group gets when we end (SIGKILL; SIGTERM for one that removes what it made).
    void setDeathSignal(int deathSignal) { m_deathSignal = deathSignal; }
    // A descriptor of ours that the child gets at this number (a browser's pipe at 3 and 4); it
    // should be numbered above the ones placed, so that placing one cannot overwrite another.
    void placeDescriptor(int ours, int theirs) { m_placed.emplace_back(ours, theirs); }

    // Starts it and waits until it runs; false with the reason, naming the program, when it does
    // not start.
    bool startAndWait(QString *error, int waitMs = 10000);
    // Its group (its process id once started); 0 when there is none to signal.
    qint64 group() const { return m_group; }

    // Reads what it has written on its error output (done too as it comes).
    void readErrors();
    // The last bytes of its error output, and how many it has written in all.
    const QByteArray &errors() const { return m_errors; }
    qint64 errorBytes() const { return m_errorBytes; }
    // The end of its error output as text, for a message.
    QString lastErrors(qsizetype bytes = 400) const;

    // Signals every process of its group to end at once, without waiting.
    void killGroup();
    // Ends every process of its group at once and waits up to waitMs for the leader.
    void endGroup(int waitMs = 5000);
    // Asks every process of its group to end (SIGTERM), so that what they made outside our folders
    // goes with them (a display's socket); what is still there after waitMs is ended as endGroup
    // does.
    void endGroupPolitely(int waitMs = 3000);

signals:
    // More of its error output has been read.
    void errorsRead();

private:
    qsizetype m_kept;
    int m_deathSignal = SIGKILL;
    std::vector<std::pair<int, int>> m_placed;
    qint64 m_group = 0;
    QByteArray m_errors;
    qint64 m_errorBytes = 0;
};

} // namespace rv
