/*
 * Drives one page in a helper process through a line protocol on its standard input and output.
 * Requests go out through send(), which numbers them and files the reply under that number in
 * m_waiting; readOutput() cuts the output into lines and picture bytes, and answer() uses the
 * number to find the reply again. Page loads build on the same requests, with a second list for
 * those who wait for a load. When the helper ends or the page is closed, end() fails whatever is
 * still open. start() has to succeed first, or requests fail at once.
 */
#include "engine/webkit/webkitpage.h"

#include "engine/enginetexts.h"
#include "engine/hosts/childprocess.h"

#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <algorithm>

namespace rv {

namespace {

constexpr int kStartWaitMs = 10000;
constexpr int kEndWaitMs = 3000;
constexpr qsizetype kKeptErrors = 4096;

Answer failed(ProtocolError::Kind kind, const QString &why)
{
    return Answer{{}, ProtocolError{kind, 0, why, {}}};
}
// Larger than any picture a view takes (BrowserView::kMaxArea at 4 bytes a pixel, and rows
// padded): a header that says more is not believed.
constexpr qint64 kMostPictureBytes = (qint64(1) << 30) + (qint64(1) << 24);

} // namespace

WebKitPage::WebKitPage(const QString &program, const QProcessEnvironment &environment, int scale,
                       QObject *parent)
    : QObject(parent), m_program(program), m_environment(environment), m_scale(scale)
{
}

WebKitPage::~WebKitPage()
{
    // Whoever waits goes with us: nobody is called back from a destructor.
    m_waiting.clear();
    m_waitingForLoad.clear();
    if (!m_process)
        return;
    // Disconnected first, so that the helper's end does not run the finished handler on an object
    // being destroyed.
    m_process->disconnect(this);
    // Nothing of a page is kept: the helper and what WebKit started for it simply end.
    m_process->endGroup(kEndWaitMs);
    delete m_process;
    m_process = nullptr;
}

// The helper is gone when this returns, so a request made before the timer fires fails at once in
// send(); those already open are told by end() later.
void WebKitPage::close(const QString &why)
{
    if (m_process) {
        m_process->disconnect(this);
        m_process->endGroup(kEndWaitMs);
        delete m_process;
        m_process = nullptr;
    }
    // Not from within the caller: whoever waits may ask for a fresh page at once.
    QTimer::singleShot(0, this, [this, why] {
        end(why);
        deleteLater();
    });
}

bool WebKitPage::start(QString *error)
{
    if (isRunning())
        return true;
    m_process = new ChildProcess(kKeptErrors, this);
    m_process->setProgram(m_program);
    QProcessEnvironment environment = m_environment;
    // GTK draws every window of a process at one scale, fixed at its start.
    environment.insert(QStringLiteral("GDK_SCALE"), QString::number(m_scale));
    m_process->setProcessEnvironment(environment);
    connect(m_process, &QProcess::readyReadStandardOutput, this, &WebKitPage::readOutput);
    connect(
        m_process, &QProcess::finished, this,
        [this, process = m_process] {
            // Its end may have been posted just before the page was closed, which lets go of it.
            if (process != m_process)
                return;
            const QString why = texts::webKitHelperEnded(m_process->lastErrors());
            m_process->deleteLater();
            // Cleared before anyone is told, so that isRunning() is false and start() makes a new
            // process.
            m_process = nullptr;
            // The view lets go of the page first: whoever is told next may ask for a fresh one.
            emit ended(why);
            end(why);
        },
        Qt::QueuedConnection);
    if (!m_process->startAndWait(error, kStartWaitMs)) {
        m_process->disconnect(this);
        delete m_process;
        m_process = nullptr;
        return false;
    }
    return true;
}

bool WebKitPage::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

qint64 WebKitPage::processId() const
{
    return m_process ? m_process->processId() : 0;
}

QString WebKitPage::text(const Answer &answer)
{
    return answer.ok() ? answer.result.value(QStringLiteral("text")).toString() : answer.error->message;
}

// The reply is wrapped so that m_waiting holds one type. Without a reply nothing is filed, and
// answer() drops the helper's answer as one nobody waits for.
void WebKitPage::request(const QByteArray &verb, const QList<QVariant> &args, Reply reply)
{
    send(verb, args,
         reply ? PictureReply([reply](const Answer &answer, const QImage &) { reply(answer); })
               : PictureReply());
}

void WebKitPage::snapshot(bool whole, PictureReply reply)
{
    send("snapshot", {whole ? 1 : 0}, std::move(reply));
}

// Writes one line: number, verb, arguments, parted by spaces. As the first request, a layout of
// 1280 by 720 at scale 2 goes out as "1 size 1280 720 2". With no helper running, the reply is
// called before this returns.
void WebKitPage::send(const QByteArray &verb, const QList<QVariant> &args, PictureReply reply)
{
    if (!isRunning()) {
        if (reply)
            reply(failed(ProtocolError::Kind::Closed, texts::browserNotRunning()), QImage());
        return;
    }
    // Numbers start at 1, since answer() takes 0 for news the helper sends unasked.
    const quint64 id = m_nextId++;
    QByteArray line = QByteArray::number(id) + ' ' + verb;
    for (const QVariant &arg : args) {
        line += ' ';
        // Base64 has no space or line break, so no text can split the line or end it early.
        line += arg.typeId() == QMetaType::QString ? arg.toString().toUtf8().toBase64()
                                                   : QByteArray::number(arg.toLongLong());
    }
    line += '\n';
    if (reply)
        m_waiting.emplace(id, std::move(reply));
    m_process->write(line);
}

// Output comes in pieces of any length: an incomplete line or picture stays in m_input until more
// arrives, and the loop handles all that is complete. While m_picture is set the input is raw
// bytes, otherwise lines.
void WebKitPage::readOutput()
{
    if (!m_process)
        return;
    m_input += m_process->readAllStandardOutput();
    for (;;) {
        if (m_picture) {
            if (m_input.size() < m_picture->bytes)
                return;
            // Cleared before the reply runs, so the reader is back to lines whatever the reply
            // does.
            const Picture p = *std::exchange(m_picture, std::nullopt);
            // Cairo's 32-bit pixels in memory are Qt's; WebKit fills the page's background, so
            // every pixel is opaque.
            QImage picture(p.width, p.height, QImage::Format_RGB32);
            if (!picture.isNull()) {
                // Copied row by row because the helper's rows may be padded: at width 3 and stride
                // 16, 12 bytes of each 16 are taken.
                for (int y = 0; y < p.height; ++y)
                    memcpy(picture.scanLine(y), m_input.constData() + qsizetype(y) * p.stride,
                           size_t(p.width) * 4);
            }
            // Removed even when the image could not be allocated or nobody waits, or the next line
            // would be looked for inside the pixels.
            m_input.remove(0, p.bytes);
            if (auto it = m_waiting.find(p.id); it != m_waiting.end()) {
                PictureReply reply = std::move(it->second);
                // Erased before the call, as the reply may send requests that change the map.
                m_waiting.erase(it);
                reply(picture.isNull() ? failed(ProtocolError::Kind::Protocol, QStringLiteral("no picture"))
                                       : Answer(),
                      picture);
            }
            continue;
        }
        const qsizetype end = m_input.indexOf('\n');
        if (end < 0)
            return;
        const QByteArray line = m_input.left(end);
        m_input.remove(0, end + 1);
        answer(line);
    }
}

std::optional<PageRequests> WebKitPage::requests() const
{
    if (!m_requestsTold)
        return std::nullopt;
    return PageRequests{m_inFlight, m_requestsStarted,
                        m_inFlight == 0 && m_quietFor.isValid() ? m_quietFor.elapsed() : 0};
}

void WebKitPage::answer(const QByteArray &line)
{
    const QList<QByteArray> words = line.split(' ');
    if (words.size() < 2)
        return;
    const quint64 id = words[0].toULongLong();
    const QByteArray &kind = words[1];
    if (id == 0) {
        if (kind == "crashed") {
            emit crashed();
        } else if (kind == "requests" && words.size() == 4) {
            const int inFlight = std::max(0, words[2].toInt());
            // The clock starts when the count falls to zero or on a first report of zero; for
            // counts 2, 0, 0 it starts once and keeps running. m_requestsTold must be set after
            // this test, or a first zero would not start it.
            if (inFlight == 0 && (m_inFlight > 0 || !m_requestsTold))
                m_quietFor.start();
            m_requestsTold = true;
            m_inFlight = inFlight;
            m_requestsStarted = words[3].toULongLong();
        }
        return;
    }
    if (kind == "picture") {
        // A header with the wrong number of words leaves the sizes at zero, which the check below
        // refuses.
        Picture p{id, 0, 0, 0, 0};
        if (words.size() == 6) {
            p.width = words[2].toInt();
            p.height = words[3].toInt();
            p.stride = words[4].toInt();
            p.bytes = words[5].toLongLong();
        }
        // These checks keep the row copy in readOutput() within the bytes received: 100 by 50 at
        // stride 400 must announce exactly 20000. After the kill, the finished handler fails the
        // open requests, this one included.
        if (p.width <= 0 || p.height <= 0 || p.stride < p.width * 4 ||
            p.bytes != qint64(p.stride) * p.height || p.bytes > kMostPictureBytes) {
            // Whatever follows cannot be read as answers any more.
            m_process->kill();
            return;
        }
        m_picture = p;
        return;
    }
    auto it = m_waiting.find(id);
    if (it == m_waiting.end())
        return;
    PictureReply reply = std::move(it->second);
    m_waiting.erase(it);
    const QString text = words.size() > 2 ? QString::fromUtf8(QByteArray::fromBase64(words[2])) : QString();
    reply(kind == "ok" ? Answer{{{QStringLiteral("text"), text}}, std::nullopt}
                       : failed(ProtocolError::Kind::Protocol, text),
          QImage());
}

// Both lists are moved out before they are walked, since a callback may add to them. An open load
// request is in m_waiting, so its reply tells the load's waiters in the first loop; the second
// tells those left over.
void WebKitPage::end(const QString &why)
{
    m_picture.reset();
    m_input.clear();
    auto waiting = std::exchange(m_waiting, {});
    for (auto &[id, reply] : waiting)
        reply(failed(ProtocolError::Kind::Closed, why), QImage());
    auto loads = std::exchange(m_waitingForLoad, {});
    for (auto &then : loads)
        then(why);
    m_loadingLoad = 0;
    m_shownLoad = 0;
}

void WebKitPage::layOut(QSize screen)
{
    if (m_laidOutFor == screen || screen.isEmpty())
        return;
    m_laidOutFor = screen;
    request("size", {screen.width(), screen.height(), m_scale});
}

void WebKitPage::show(quint64 load, const QString &address, bool fresh,
                      std::function<void(const QString &error)> then)
{
    // Queued before the request, because send() may fail it on the spot and its reply tells only
    // those already in the list.
    m_waitingForLoad.push_back(std::move(then));
    // A second call for a load under way just joins the wait: two calls for load 7 send one
    // request, and its answer tells both.
    if (m_loadingLoad == load)
        return;
    m_loadingLoad = load;
    m_shownStatus = 0;
    if (fresh)
        request("fresh");
    // An earlier callback in end() may have deleted the page by the time this reply runs. An
    // answer to a load that a newer one has replaced is dropped too.
    QPointer<WebKitPage> self(this);
    request("load", {address}, [self, load](const Answer &answer) {
        if (!self || self->m_loadingLoad != load)
            return;
        self->m_loadingLoad = 0;
        if (answer.ok()) {
            self->m_shownLoad = load;
            self->m_shownStatus = text(answer).toInt();
        }
        // An empty error means success to the waiters, so a failure without a text gets a general
        // one.
        const QString error =
            answer.ok() ? QString() : (text(answer).isEmpty() ? texts::pageNotLoaded() : text(answer));
        auto waiting = std::exchange(self->m_waitingForLoad, {});
        for (const auto &next : waiting)
            next(error);
    });
}

} // namespace rv
