/*
 * Picks Qt Quick's process-wide graphics backend, before any window is constructed.
 */
#include "engine/engineapp.h"

#include <QQuickWindow>
#include <QSGRendererInterface>

namespace rv {

void prepareEngine()
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

} // namespace rv
