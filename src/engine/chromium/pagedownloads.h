#pragma once
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>

namespace rv {

class ChromiumProcess;
class PageSession;

// The downloads of one page: those the browser offers for a frame of the page shown are claimed,
// then refused (when nobody can be asked) or asked about (requested), and a file the person chose a
// place for is moved there from the browser's folder once it is complete.
class PageDownloads : public QObject
{
    Q_OBJECT
public:
    PageDownloads(ChromiumProcess *browser, PageSession *page);

    // Refused by themselves, without asking (during a run, and where nobody can be asked).
    void setAnswerByItself(bool answer) { m_answerByItself = answer; }
    // The page now shown is this target (its own frame first; the frames it holds follow as they
    // come), or none.
    void pageAttached(const QString &targetId);
    void pageGone();
    // Where to save a download asked about (an empty path cancels it).
    void save(const QString &guid, const QString &path);
    // The page went: every download still waiting for a place or for its end is given up.
    void dropAll(const QString &reason);

    // Moves a finished download from the browser's folder to the one chosen, replacing what was
    // there in one step: renamed on one file system, else copied beside the target first. The
    // reason when it could not be moved.
    static QString moveFile(const QString &from, const QString &to);

signals:
    void requested(const QString &guid, const QString &suggestedName, const QString &url);
    void refused(const QString &suggestedName);
    // A download that was to be saved has ended: saved to path, or not (error says why).
    void finished(const QString &path, const QString &error);

private:
    void onOffered(const QString &frameId, const QString &guid, const QString &suggestedName,
                   const QString &url);
    void onProgress(const QJsonObject &params);
    void finish(const QString &guid);

    QPointer<ChromiumProcess> m_browser;
    QString m_targetId;
    QSet<QString> m_frames; // of the page shown, its own included
    bool m_answerByItself = false;
    struct Download
    {
        QString path; // where to save it; empty until asked
        bool chosen = false;
        bool complete = false;
    };
    QHash<QString, Download> m_downloads; // by the browser's guid
};

} // namespace rv
