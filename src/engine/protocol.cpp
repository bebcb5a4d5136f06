#include "engine/protocol.h"

namespace rv {

QString describe(const ProtocolError &error)
{
    switch (error.kind) {
    case ProtocolError::Kind::Protocol:
        if (!error.word.isEmpty())
            return error.message.isEmpty() || error.message == error.word
                       ? error.word
                       : QStringLiteral("%1 (%2)").arg(error.message, error.word);
        return QStringLiteral("%1 (%2)").arg(error.message).arg(error.code);
    case ProtocolError::Kind::Closed:
        return QStringLiteral("connection closed");
    case ProtocolError::Kind::Detached:
        return QStringLiteral("session detached: %1").arg(error.message);
    case ProtocolError::Kind::Crashed:
        return QStringLiteral("target crashed");
    }
    return error.message;
}

} // namespace rv
