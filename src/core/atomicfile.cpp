#include "core/atomicfile.h"

#include <QSaveFile>

namespace rv {

bool writeFileAtomically(const QString &path, const QByteArray &data, QString *cause)
{
    auto fail = [cause](const QString &text) {
        if (cause)
            *cause = text;
        return false;
    };
    QSaveFile file(path);
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    // QSaveFile::commit() renames even after its own flush failed and would put a cut file in
    // place (disk full): the flush is checked here first. An unfinished file goes with `file`.
    if (file.write(data) != data.size() || !file.flush()) {
        const QString why = file.errorString();
        file.cancelWriting();
        return fail(why);
    }
    if (!file.commit())
        return fail(file.errorString());
    return true;
}

} // namespace rv
