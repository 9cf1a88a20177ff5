#include "commands/ShownText.h"

#include <QStringList>

namespace ShownText {

namespace {

bool isControl(char16_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// The index after the escape sequence that starts at `at` (an ESC or a C1 introducer).
qsizetype skipEscape(QStringView text, qsizetype at)
{
    const qsizetype end = text.size();
    char16_t kind = text[at].unicode();
    qsizetype i = at + 1;
    if (kind == 0x1b) {
        if (i >= end)
            return i;
        kind = text[i].unicode();
        ++i;
        if (kind == u'[')
            kind = 0x9b;
        else if (kind == u']' || kind == u'P' || kind == u'_' || kind == u'^' || kind == u'X')
            kind = 0x9d;
        else
            return i; // a two-character escape
    }
    if (kind == 0x9b) {
        // Parameters and intermediates up to the final byte.
        while (i < end && text[i].unicode() >= 0x20 && text[i].unicode() < 0x40)
            ++i;
        return i < end ? i + 1 : i;
    }
    if (kind == 0x9d || kind == 0x90 || kind == 0x9e || kind == 0x9f || kind == 0x98) {
        // A string up to BEL, ST or ESC \.
        while (i < end) {
            const char16_t c = text[i].unicode();
            if (c == 0x07 || c == 0x9c)
                return i + 1;
            if (c == 0x1b)
                return i + 1 < end && text[i + 1] == u'\\' ? i + 2 : i + 1;
            ++i;
        }
        return i;
    }
    return i;
}

struct Builder {
    qsizetype maxLines;
    qsizetype maxCharacters;
    bool joined;
    QStringList done;
    QString line;
    qsizetype kept = 0;
    bool cut = false;

    bool full() const { return cut; }

    void endLine()
    {
        while (!line.isEmpty() && line.back() == u' ')
            line.chop(1);
        if (line.isEmpty())
            return;
        if (qsizetype(done.size()) == maxLines) {
            cut = true;
            return;
        }
        kept += line.size();
        done << line;
        line.clear();
    }

    void add(QChar c)
    {
        if (c == u' ' && (line.isEmpty() || (joined && line.back() == u' ')))
            return;
        if (kept + line.size() + (joined && !done.isEmpty() ? 1 : 0) >= maxCharacters) {
            // Never half of a surrogate pair.
            if (!line.isEmpty() && line.back().isHighSurrogate())
                line.chop(1);
            endLine();
            cut = true;
            return;
        }
        line += c;
    }
};

QString build(QStringView text, qsizetype maxLines, qsizetype maxCharacters, bool joined)
{
    Builder out{joined ? 1 : qMax<qsizetype>(maxLines, 1), maxCharacters, joined, {}, {}};
    qsizetype i = 0;
    while (i < text.size() && !out.full()) {
        const char16_t c = text[i].unicode();
        if (c == u'\n' || c == u'\r') {
            if (joined)
                out.add(QLatin1Char(' '));
            else
                out.endLine();
            ++i;
        } else if (c == u'\t' || c == u'\f' || c == u'\v') {
            out.add(QLatin1Char(' '));
            ++i;
        } else if (c == 0x1b || (c >= 0x80 && c <= 0x9f)) {
            i = skipEscape(text, i);
        } else if (isControl(c)) {
            ++i;
        } else {
            out.add(text[i]);
            ++i;
        }
    }
    if (!out.full())
        out.endLine();
    QString result = out.done.join(joined ? QLatin1Char(' ') : QLatin1Char('\n'));
    if (out.cut)
        result += QLatin1String(cutMarker);
    return result;
}

} // namespace

QString bounded(QStringView text, qsizetype maxLines, qsizetype maxCharacters)
{
    return build(text, maxLines, maxCharacters, false);
}

QString oneLine(QStringView text, qsizetype maxCharacters)
{
    return build(text, 1, maxCharacters, true);
}

} // namespace ShownText
