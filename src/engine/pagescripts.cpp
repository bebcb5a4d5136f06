/*
 * Builds the JavaScript text run in pages and turns the metrics answer back into figures. Sources
 * come from the resources through a cache, and a call wraps one of them with the common helpers
 * and its arguments as JSON.
 */
#include "engine/pagescripts.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>

namespace rv {

QString pageScript(const QString &name)
{
    // Filled without a lock, so calls must not run concurrently. A source that cannot be opened is
    // kept as an empty string and not tried again.
    static QHash<QString, QString> sources;
    auto it = sources.find(name);
    if (it == sources.end()) {
        QFile file(QStringLiteral(":/scripts/%1.js").arg(name));
        Q_ASSERT_X(file.exists(), "pageScript", qPrintable(name));
        it = sources.insert(name,
                            file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString());
    }
    return *it;
}

QString pageScriptCall(const QString &name, const QJsonObject &args)
{
    // The three texts go in with one arg() call, so a %2 or %3 inside a script's source is not
    // taken for a placeholder. The enclosing function keeps the helpers' declarations out of the
    // page's global scope.
    return QStringLiteral("(function () {\n%1\nreturn (\n%2\n)(%3);\n})()")
        .arg(pageScript(QStringLiteral("common")), pageScript(name),
             QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact)));
}

QString clockScript(qint64 ms)
{
    return pageScriptCall(QStringLiteral("clock"), {{QStringLiteral("time"), double(ms)}}) + QLatin1Char(';');
}

QJsonObject screenScriptArgs(QSize screen, double ratio, int waitMs)
{
    return {{QStringLiteral("width"), screen.width()},
            {QStringLiteral("height"), screen.height()},
            {QStringLiteral("ratio"), ratio},
            {QStringLiteral("waitMs"), waitMs}};
}

std::optional<PageMetrics> pageMetricsFrom(const QJsonObject &answer, bool ok)
{
    if (!ok || !answer.value(QStringLiteral("laidOut")).toBool())
        return std::nullopt;
    // An invalid QVariant keeps a missing figure distinct from a real 0.
    auto value = [](const QJsonValue &v) {
        return v.isUndefined() || v.isNull() ? QVariant() : v.toVariant();
    };
    PageMetrics m;
    const QJsonValue body = answer.value(QStringLiteral("body")), root = answer.value(QStringLiteral("root"));
    if (body.isObject()) {
        m.bodyScrollHeight = value(body[QStringLiteral("scrollHeight")]);
        m.bodyMarginTop = value(body[QStringLiteral("marginTop")]);
        m.bodyMarginBottom = value(body[QStringLiteral("marginBottom")]);
    }
    if (root.isObject()) {
        m.rootScrollHeight = value(root[QStringLiteral("scrollHeight")]);
        m.rootMarginTop = value(root[QStringLiteral("marginTop")]);
        m.rootMarginBottom = value(root[QStringLiteral("marginBottom")]);
    }
    return m;
}

} // namespace rv
