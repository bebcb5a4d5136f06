#pragma once
#include <QString>
#include <QStringList>

// Every text of core that a person reads (the tools' messages and help, the window's texts of
// core's making), in one place; the browser layer's are in enginetexts, the capture tool's own in
// tooltexts. Texts that name the engines are made from their table (engines.h).
namespace rv::texts {

// Lists in a sentence: "chromium, firefox или webkit", "Firefox и WebKit".
QString orList(const QStringList &items);
QString andList(const QStringList &items);
// An option of a help text: the option at the left, the text beside it wrapped below.
QString helpOption(const QString &option, const QString &text);

// The engines (--engine, --cross-check, --browser-url, --browser).
QString unknownEngine(const QString &name);
QString noEngineGiven();
QString crossCheckNeedsPrimary();
QString remoteOnlyFor();
QString browserOptionHelp();
QString engineOptionHelp();

} // namespace rv::texts
