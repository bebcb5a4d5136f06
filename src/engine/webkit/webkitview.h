#pragma once
#include "engine/scriptedview.h"

#include <QPointer>
#include <functional>
#include <map>
#include <memory>

namespace rv {

class WebKitPage;
class WebKitProcess;

// A page in WebKitGTK for snapshots: a web view of exactly Width() x ScreenHeight() CSS pixels in a
// helper of ours at DeviceScale(). GTK fixes a process's scale at its start, so each whole scale
// (1 to 4) gets a helper of its own, started when first needed and given the view's page; other
// scales are refused. Never shown; the page's dialogs are answered by the helper itself.
class WebKitView : public ScriptedView
{
    Q_OBJECT
public:
    explicit WebKitView(WebKitProcess *browser, const QString &userAgent = QString(),
                        QWidget *parent = nullptr);
    ~WebKitView() override;

    bool Navigate(const QString &address, QString *error) override;
    // A page that goes during either (its display or its helper ended) is made afresh, and the page
    // measured or taken once more there.
    void MeasurePage(std::function<void(std::optional<PageMetrics>)> done) override;
    void Capture(const CaptureOptions &options, std::function<void(PagePicture)> done) override;
    void Stop() override;
    void SetClock(qint64 ms) override;
    Refusal PictureProblem(double scale, QSize device) const override;
    void AnswerDialog(bool, const QString &) override {}
    std::optional<PageRequests> Requests() const override;

    // The helper drawing at the current scale (0 when there is none); for tests.
    qint64 helperProcessId() const;

protected:
    void ScreenChanged() override;
    void evaluate(const QString &expression, std::function<void(std::optional<QString>)> done) override;
    bool canTakePicture() const override;
    void takePicture(bool whole, const CaptureOptions &options,
                     std::function<void(PagePicture)> done) override;

private:
    int scale() const;
    WebKitPage *currentPage() const;
    // Runs then with the page of the current scale, laid out for the screen and showing the view's
    // document (loading it there first when needed); with null and the reason when it cannot be had.
    void withPage(std::function<void(WebKitPage *page, const QString &error)> then);
    void makePage(int scale, std::function<void(WebKitPage *page, const QString &error)> then);
    void layOut(WebKitPage *page);
    void dropPage(WebKitPage *page);
    // The pages go (with the display, or the browser stops): what is under way fails.
    void losePages(bool displayLost);

    QPointer<WebKitProcess> m_browser;
    QString m_userAgent;
    QString m_documentScript;                           // the clock's, given to every helper
    std::map<int, std::unique_ptr<WebKitPage>> m_pages; // by scale
    int m_shownScale = 0;                               // of the page scripts last ran in
    QString m_address;                                  // of the document the view shows; empty after a stop
    quint64 m_pagesLost = 0; // pages that went by themselves (their display or helper ended)
};

} // namespace rv
