#pragma once
#include "engine/answerwatch.h"
#include "engine/captureview.h"

#include <QString>
#include <functional>
#include <optional>

namespace rv {

// A view whose engine gives no more than scripts run in the page and pictures of it (Firefox over
// WebDriver BiDi, WebKitGTK in a helper of ours): the page scripts go through the engine's
// evaluation of an expression, whether the page still answers is told from them, and the state
// of its loads is kept here.
class ScriptedView : public CaptureView
{
    Q_OBJECT
public:
    using CaptureView::CaptureView;

    bool DocumentLoaded() const override { return m_loaded; }
    quint64 LoadGeneration() const override { return m_generation; }
    QString LoadError() const override { return m_loadError; }
    int HttpStatus() const override { return m_httpStatus; }
    bool PageAnswers() const override;
    // Nobody looks at these views: no file chooser or download of theirs is ever offered to anyone.
    void ChooseFiles(const QStringList &) override {}
    void SaveDownload(const QString &) override {}

protected:
    // Runs this expression (of a value or a promise of one) in a world of ours beside the page's
    // own scripts; gives the JSON text of its value, nothing on any failure.
    virtual void evaluate(const QString &expression, std::function<void(std::optional<QString>)> done) = 0;
    void runScript(const QString &name, const QJsonObject &args, ScriptDone done) override;

    // A fresh page (the old one closed): its scripts no longer count either.
    void forgetPage();

    // A load begins (a new document); gives the serial its end is told with.
    quint64 startLoad();
    // The load of this serial has ended (ok, or why not), unless a later one or a stop has taken
    // its place.
    bool isCurrentLoad(quint64 serial) const { return serial == m_loadSerial; }
    // httpStatus: what the server answered the document with, as HttpStatus() tells it.
    void finishLoad(quint64 serial, bool ok, const QString &why, int httpStatus = 0);
    // A load under way is given up (a stop, or the browser went); false when none was.
    bool giveUpLoad(const QString &why);

private:
    AnswerWatch m_watch;
    bool m_loaded = false;
    quint64 m_generation = 0; // loads started
    quint64 m_loadSerial = 0; // the load an answer belongs to (a stop ends it too)
    QString m_loadError;
    int m_httpStatus = 0;
};

} // namespace rv
