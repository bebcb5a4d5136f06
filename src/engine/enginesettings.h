#pragma once
#include <QString>
#include <QStringList>
#include <optional>

// The engine emulation level, stored per user with one entry per executable file name
// (INI file of organisation "Tovik", application "Resolvista", group FEATURE_BROWSER_EMULATION).
class EngineSettings
{
public:
    // exeName: the executable's file name without its folder.
    explicit EngineSettings(const QString &exeName);
    // A store in the given INI file (tests).
    EngineSettings(const QString &exeName, const QString &iniPath);
    virtual ~EngineSettings() = default;

    const QString &exeName() const { return m_exeName; }
    std::optional<int> level() const;
    // Both return false with a reason naming the entry when the store could not be written.
    virtual bool storeLevel(int level, QString *error);
    virtual bool removeLevel(QString *error);
    // The engines besides Chromium that "Генерация превью" photographs in ("firefox", "webkit"),
    // stored the same way in the group SNAPSHOT_ENGINES.
    QStringList snapshotEngines() const;
    virtual bool storeSnapshotEngines(const QStringList &engines, QString *error);

private:
    QString m_exeName;
    QString m_iniPath;
};
