#pragma once

#include <QString>
#include <QStringView>

// A tool's own words on the way to the screen. A tool can print one endless line, megabytes of
// lines or terminal escapes; laid out as they are, they freeze the window or show as garbage.
namespace ShownText {

// Enough for a tool's reason and a few lines of lsof; the rest is for "Show details".
inline constexpr qsizetype characters = 400;
inline constexpr qsizetype lines = 6;
// Follows a text that was cut.
inline constexpr char cutMarker[] = "...";

// Without control characters and terminal escape sequences (tabs read as spaces), blank lines
// and trailing blanks dropped, at most `maxLines` lines and `maxCharacters` characters in all;
// a cut text ends with cutMarker. Reads only as much of `text` as it can keep.
QString bounded(QStringView text, qsizetype maxLines = lines, qsizetype maxCharacters = characters);

// The same on one line: line ends and runs of blanks read as one space.
QString oneLine(QStringView text, qsizetype maxCharacters = characters);

} // namespace ShownText
