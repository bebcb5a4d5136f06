/*
 * Reads and writes one executable's engine settings in an INI file, in two groups that use the
 * same key, the executable's name. Each read or write opens its own QSettings object, so no value
 * is kept here between calls. The writers change or remove the key and then go through finish(),
 * which forces the write and turns a failure into false plus a message.
 */
#include "engine/enginesettings.h"

#include <QFileInfo>
#include <QSettings>
#include <memory>

namespace {

const QString kGroup = QStringLiteral("FEATURE_BROWSER_EMULATION");
const QString kEnginesGroup = QStringLiteral("SNAPSHOT_ENGINES");

std::unique_ptr<QSettings> open(const QString &iniPath)
{
    // An empty path is what the one-argument constructor leaves behind, and it selects the
    // per-user store.
    if (!iniPath.isEmpty())
        return std::make_unique<QSettings>(iniPath, QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Tovik"),
                                       QStringLiteral("Resolvista"));
}

bool finish(QSettings &settings, const QString &exeName, QString *error, const QString &group = kGroup)
{
    // setValue() and remove() may leave the change in memory; sync() writes it now, so that
    // status() can report a failure.
    settings.sync();
    if (settings.status() == QSettings::NoError)
        return true;
    // error may be null; group serves only this message and selects nothing in settings.
    if (error)
        *error = QStringLiteral("Не удаётся сохранить значение %1\\%2 в \"%3\".")
                     .arg(group, exeName, settings.fileName());
    return false;
}

} // namespace

EngineSettings::EngineSettings(const QString &exeName) : m_exeName(exeName)
{
}

EngineSettings::EngineSettings(const QString &exeName, const QString &iniPath)
    : m_exeName(exeName), m_iniPath(iniPath)
{
}

std::optional<int> EngineSettings::level() const
{
    auto settings = open(m_iniPath);
    settings->beginGroup(kGroup);
    // A key name may hold characters that INI keys escape; QSettings handles that.
    const QVariant v = settings->value(m_exeName);
    bool ok = false;
    const int n = v.toInt(&ok);
    // A missing entry and a text that is no integer both give nullopt: "9000" reads as 9000, "abc"
    // as no level.
    if (!v.isValid() || !ok)
        return std::nullopt;
    return n;
}

bool EngineSettings::storeLevel(int level, QString *error)
{
    auto settings = open(m_iniPath);
    settings->beginGroup(kGroup);
    settings->setValue(m_exeName, level);
    settings->endGroup();
    return finish(*settings, m_exeName, error);
}

bool EngineSettings::removeLevel(QString *error)
{
    auto settings = open(m_iniPath);
    settings->beginGroup(kGroup);
    settings->remove(m_exeName);
    settings->endGroup();
    return finish(*settings, m_exeName, error);
}

QStringList EngineSettings::snapshotEngines() const
{
    auto settings = open(m_iniPath);
    settings->beginGroup(kEnginesGroup);
    return settings->value(m_exeName).toStringList();
}

bool EngineSettings::storeSnapshotEngines(const QStringList &engines, QString *error)
{
    auto settings = open(m_iniPath);
    settings->beginGroup(kEnginesGroup);
    // An empty list drops the key, which snapshotEngines() reads back as an empty list.
    if (engines.isEmpty())
        settings->remove(m_exeName);
    else
        settings->setValue(m_exeName, engines);
    settings->endGroup();
    return finish(*settings, m_exeName, error, kEnginesGroup);
}
