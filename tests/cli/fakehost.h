#pragma once
// A stand-in for a browser of the capture tool: its views are FakeBrowsers that load each address
// the way the test says (at once, late, never, failing) and that can take the whole browser down
// with them, as a browser elsewhere does when its machine goes.
#include "engine/browserhost.h"
#include "fakebrowser.h"

#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>

class FakeHost;

// One page of a FakeHost.
class HostedView : public FakeBrowser
{
    Q_OBJECT
public:
    explicit HostedView(FakeHost *host) : m_host(host) { loadsByItself = false; }

    bool Navigate(const QString &address, QString *error) override;
    void Capture(const rv::CaptureOptions &options, std::function<void(PagePicture)> done) override;
    void Stop() override;

    // How long a load takes, from the event loop.
    int loadMs = 0;
    int index = 0; // among its host's pages
    // The shown address of the load in progress; empty once it has ended.
    QString loading;

private:
    FakeHost *m_host;
};

class FakeHost : public rv::BrowserHost
{
    Q_OBJECT
public:
    // What a page does with an address: load, fail to load, never finish, refuse to start, or take
    // the browser down (while loading, or at the picture of this size).
    enum class Page { Loads, LoadFails, NeverLoads, Refused, LostLoading, Silent };
    std::function<Page(const QString &address)> pageFor = [](const QString &) { return Page::Loads; };
    // The picture (counted over all its pages, from 1) at which this browser goes down; 0: none.
    int loseAtCapture = 0;
    // A browser elsewhere that stops answering without closing (only a probe finds out).
    bool frozen = false;
    // How long each load of its pages takes, from the event loop.
    int loadMs = 0;

    FakeHost(const QString &engine, const QString &name, bool remote)
        : m_engine(engine), m_name(name), m_remote(remote)
    {
    }

    QString engine() const override { return m_engine; }
    bool start(QString *) override
    {
        m_running = true;
        return true;
    }
    bool isRunning() const override { return m_running; }
    bool isReady() const override { return m_running; }
    void stop() override { m_running = false; }
    QString product() const override { return QStringLiteral("FakeBrowser/1.0"); }
    bool isRemote() const override { return m_remote; }
    QString shownName() const override { return m_remote ? m_name : QStringLiteral("local"); }
    void abandon() override
    {
        ++abandoned;
        lose();
    }
    void ping(std::function<void(bool)> done) override
    {
        ++probes;
        if (frozen || !m_running)
            return;
        QTimer::singleShot(0, this, [done] { done(true); });
    }
    std::unique_ptr<BrowserView> makeView(const QString &) override
    {
        auto view = std::make_unique<HostedView>(this);
        view->loadMs = loadMs;
        view->index = int(views.size());
        views << view.get();
        capturesByView << 0;
        return view;
    }

    // The browser ends under its pages: every command of theirs fails from now.
    void lose()
    {
        if (!std::exchange(m_running, false))
            return;
        emit died();
    }

    // What happened in it.
    QStringList navigated; // the addresses its pages were asked to load, in order
    int inFlight = 0;      // loads begun and not yet ended
    int mostInFlight = 0;
    int captures = 0; // pictures asked of its pages
    QList<int> capturesByView;
    int stops = 0; // loads its pages were told to stop
    int probes = 0;
    int overlappingLoads = 0; // loads begun in a page whose last load had not ended
    int abandoned = 0;
    QList<QPointer<HostedView>> views; // gone with the run

private:
    QString m_engine;
    QString m_name;
    bool m_remote;
    bool m_running = true;

    friend class HostedView;
};

inline bool HostedView::Navigate(const QString &address, QString *error)
{
    navigated << address;
    m_host->navigated << address;
    if (!m_host->isRunning()) {
        if (error)
            *error = QStringLiteral("no connection");
        return false;
    }
    const FakeHost::Page page = m_host->pageFor(address);
    if (page == FakeHost::Page::Refused) {
        if (error)
            *error = QStringLiteral("refused by the stand-in");
        return false;
    }
    // A new load: the old document is gone.
    if (!loading.isEmpty())
        ++m_host->overlappingLoads;
    documentLoaded = false;
    loading = address;
    m_host->mostInFlight = std::max(m_host->mostInFlight, ++m_host->inFlight);
    auto ended = [this] {
        if (!loading.isEmpty()) {
            loading.clear();
            --m_host->inFlight;
        }
    };
    switch (page) {
    case FakeHost::Page::NeverLoads:
        break;
    case FakeHost::Page::LostLoading:
        QTimer::singleShot(loadMs, this, [this, ended] {
            ended();
            m_host->lose();
        });
        break;
    default:
        pageAnswers = page != FakeHost::Page::Silent;
        captureColour = page == FakeHost::Page::Silent ? QColor() : QColor(Qt::red);
        QTimer::singleShot(loadMs, this, [this, page, ended] {
            ended();
            finishLoad(page != FakeHost::Page::LoadFails);
        });
        break;
    }
    return true;
}

inline void HostedView::Capture(const rv::CaptureOptions &options, std::function<void(PagePicture)> done)
{
    ++m_host->capturesByView[index];
    if (++m_host->captures == m_host->loseAtCapture)
        m_host->lose();
    if (!m_host->isRunning()) {
        // Its commands fail at once once the connection has gone.
        QTimer::singleShot(0, this, [done] { done(PagePicture()); });
        return;
    }
    FakeBrowser::Capture(options, std::move(done));
}

inline void HostedView::Stop()
{
    FakeBrowser::Stop();
    ++m_host->stops;
}
