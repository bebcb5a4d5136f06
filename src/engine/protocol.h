#pragma once
#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

class QLoggingCategory;

// What every engine's client answers its commands with (Chromium's DevTools sessions, Firefox's
// WebDriver BiDi contexts, the WebKit helper's requests): a result, or a typed reason why there is
// none. Each command is answered exactly once.
namespace rv {

// Why a command got no result.
struct ProtocolError
{
    enum class Kind {
        Protocol, // the browser answered with an error
        Closed,   // the connection to the browser closed first (or there was none)
        Detached, // the session (page, browsing context) went or was let go of first
        Crashed,  // the target's renderer crashed first
    };
    ProtocolError(Kind kind = Kind::Protocol, int code = 0, QString message = {}, QString word = {})
        : kind(kind), code(code), message(std::move(message)), word(std::move(word))
    {
    }

    Kind kind = Kind::Protocol;
    int code = 0;    // DevTools' numeric error code (Protocol only)
    QString message; // the protocol's message, or what happened
    QString word;    // WebDriver BiDi's error code, a word ("no such frame"); empty elsewhere
};

// The answer to one command: its result, or why there is none.
struct Answer
{
    QJsonObject result;
    std::optional<ProtocolError> error;
    bool ok() const { return !error; }
};

// A short text of an error for logs and for messages that name the command.
QString describe(const ProtocolError &error);

// The reply of a command that nobody waits for: a failure is logged in this category, under its
// debug level when the failure changes nothing (mayFail), as a warning else.
std::function<void(const Answer &)> logFailure(const QLoggingCategory &category, const QString &method,
                                               bool mayFail);

} // namespace rv
