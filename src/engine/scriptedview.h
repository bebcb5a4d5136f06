#pragma once
#include "engine/browserview.h"

#include <QColor>
#include <QElapsedTimer>
#include <QJsonObject>
#include <functional>
#include <optional>

// A view whose engine gives no more than scripts run in the page and pictures of it (Firefox over
// WebDriver BiDi, WebKitGTK in a helper of ours): measuring, the layout proof before a picture,
// the whole page without scroll bars and the identity are all done with the shared page scripts.
// The whole page is taken as Chromium takes it: laid out for the screen, as tall as asked, the
// canvas's colour below the document where the engine's picture of it ends.
class ScriptedView : public BrowserView
{
    Q_OBJECT
public:
    using BrowserView::BrowserView;

    bool PageAnswers() const override;
    void MeasurePage(std::function<void(std::optional<rv::PageMetrics>)> done) override;
    void Capture(int quality, std::function<void(PagePicture)> done) override;
    void ReadUserAgent(std::function<void(std::optional<QString>)> done) override;
    void ReadLocation(std::function<void(std::optional<QString>)> done) override;

protected:
    // Runs this expression (of a value or a promise of one) in a world of ours beside the page's
    // own scripts; gives the JSON text of its value, nothing on any failure.
    virtual void evaluate(const QString &expression, std::function<void(std::optional<QString>)> done) = 0;
    // Whether pictures can be asked for now (a page is there to photograph), once the page has
    // answered its scripts.
    virtual bool canTakePicture() const = 0;
    // The page as laid out now: the screen (size()), or with whole the document from its top, at
    // most Height() CSS pixels of it. JPEG data at this quality, or pixels.
    virtual void takePicture(bool whole, int quality, std::function<void(PagePicture)> done) = 0;

    // A page script by name; its object comes back decoded (ok false on any failure).
    void runScript(const QString &name, const QJsonObject &args,
                   std::function<void(const QJsonObject &, bool ok)> done);
    bool ScrollbarsHidden() const { return m_scrollbarsHidden; }
    // A new document: its scroll bars are its own.
    void newDocument() { m_scrollbarsHidden = false; }
    // A fresh page (the old one closed): its scripts no longer count either.
    void forgetPage();
    void ScreenChanged() override;

private:
    void setScrollbarsHidden(bool hidden, std::function<void()> then);
    QJsonObject screenArgs(int waitMs) const;

    bool m_scrollbarsHidden = false;
    int m_scriptsWaiting = 0;
    QElapsedTimer m_sinceAnswer;
};
