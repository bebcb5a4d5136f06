#pragma once
#include "core/coretexts.h"

#include <QString>
#include <QStringList>
#include <optional>

namespace rv {

// kCustomSizeEntry and the kMsgBad... texts of size entries are core's texts (coretexts.h).

// Device pixels per CSS pixel that a size entry may ask for ("390x844@3").
inline constexpr double kMinScale = 1.0;
inline constexpr double kMaxScale = 4.0;

struct SizeText
{
    QString width;  // everything before the first Latin "x" (empty when there is none)
    QString height; // everything after it (the whole text when there is none)
};

// Splits at the first U+0078; "X" and Cyrillic "х" do not separate.
SizeText splitSizeText(const QString &text);

enum class SizeError { None, Format, Width, Height, Scale };

struct ParsedSize
{
    SizeError error = SizeError::None;
    qint32 width = 0; // CSS pixels
    qint32 height = 0;
    double scale = 1.0; // device pixels per CSS pixel
    bool ok() const { return error == SizeError::None; }
};

// A list entry: Width is reported before Height, Height before Scale, never Format. The height
// text may end with "@" and a device pixel ratio: a decimal number from 1 to 4 with a point.
ParsedSize parseSizeEntry(const QString &text);
// A typed custom size: Format when the text holds no Latin "x", then as parseSizeEntry.
ParsedSize parseCustomSize(const QString &text);

// "1024x768": decimal, no leading zeros, "-" for negatives; "390x844@3", "412x915@2.625" for
// another ratio than 1 (its shortest decimal form).
QString normalisedSizeEntry(qint32 width, qint32 height, double scale = 1.0);

// A device pixel ratio as an entry gives it after "@": digits, optionally a point and digits, from
// kMinScale to kMaxScale.
std::optional<double> parseScale(const QString &text);

// Device pixels of a side of this many CSS pixels at this ratio, rounded as the browser rounds.
qint64 devicePixels(qint64 cssPixels, double scale);

// The sizes the window lists when it has no size list file (without the custom-size entry).
QStringList layoutSizeEntries();

// The user-facing message of an error (empty for None).
QString sizeErrorMessage(SizeError error);

} // namespace rv
