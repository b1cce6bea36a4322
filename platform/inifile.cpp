#include "platform/inifile.h"

#include "platform/regularfile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cstring>

namespace ini {
namespace {

// What this thread's searches have gone through, for bytesSearched().
thread_local quint64 searchedBytes = 0;

// Where `c` first stands in text[from, to), or -1. Only those bytes are
// looked at (and counted): a search in a line ends with the line.
qsizetype find(const QByteArray &text, char c, qsizetype from, qsizetype to)
{
    if (from >= to)
        return -1;
    const char *begin = text.constData() + from;
    const auto *hit = static_cast<const char *>(std::memchr(begin, c, size_t(to - from)));
    const qsizetype at = hit ? from + (hit - begin) : -1;
    searchedBytes += quint64((hit ? at + 1 : to) - from);
    return at;
}

// Where `c` last stands in text[from, to), or -1; looked for from `to` back.
qsizetype findLast(const QByteArray &text, char c, qsizetype from, qsizetype to)
{
    for (qsizetype i = to; i > from; --i) {
        if (text[i - 1] == c) {
            searchedBytes += quint64(to - i + 1);
            return i - 1;
        }
    }
    searchedBytes += quint64(std::max<qsizetype>(to - from, 0));
    return -1;
}

// Blanks as the Windows functions see them: space, tab, the line breaks, and
// the DOS end-of-file mark.
bool isBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r') || c == '\x1a';
}

char lowerAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

struct Span
{
    qsizetype begin = 0;
    qsizetype end = 0;
    qsizetype size() const { return end - begin; }
};

Span trimmed(const QByteArray &text, Span s)
{
    while (s.begin < s.end && isBlank(text[s.begin]))
        ++s.begin;
    while (s.end > s.begin && isBlank(text[s.end - 1]))
        --s.end;
    return s;
}

bool sameName(const QByteArray &text, Span s, const QByteArray &name)
{
    if (s.size() != name.size())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (lowerAscii(text[s.begin + i]) != lowerAscii(name[i]))
            return false;
    }
    return true;
}

QByteArray trimmedName(const QByteArray &name)
{
    const Span s = trimmed(name, {0, name.size()});
    return name.mid(s.begin, s.size());
}

// One line of the text, split as the Windows functions split it: at LF while
// one follows, else at CR (so that files with CR alone read too).
struct Line
{
    Span content;     // trimmed of blanks, a CR before the LF included
    qsizetype end;    // where the line's break (or the text) begins
    qsizetype next;   // where the following line starts
    bool hasBreak;
};

// The text's lines one after the other. Where the last LF stands is found
// once, so that a line is never searched for an LF beyond it.
class Lines
{
public:
    explicit Lines(const QByteArray &text)
        : m_text(text), m_lastLf(findLast(text, '\n', 0, text.size()))
    {
    }

    Line at(qsizetype pos) const;

private:
    const QByteArray &m_text;
    qsizetype m_lastLf;
};

Line Lines::at(qsizetype pos) const
{
    const QByteArray &text = m_text;
    qsizetype end = pos <= m_lastLf ? find(text, '\n', pos, m_lastLf + 1)
                                    : find(text, '\r', pos, text.size());
    const bool hasBreak = end >= 0;
    if (!hasBreak)
        end = text.size();
    qsizetype breakAt = end;
    if (hasBreak && text[end] == '\n' && end > pos && text[end - 1] == '\r')
        --breakAt;
    return {trimmed(text, {pos, end}), breakAt, hasBreak ? end + 1 : end, hasBreak};
}

enum class Kind { Blank, Comment, Section, Key };

struct Entry
{
    Kind kind = Kind::Blank;
    Span name;            // section or key name, trimmed
    Span value;           // after "=", trimmed
    bool hasValue = false;
};

Entry parse(const QByteArray &text, Span line)
{
    Entry e;
    if (line.size() == 0)
        return e;
    const char first = text[line.begin];
    if (first == '[') {
        const qsizetype close = findLast(text, ']', line.begin + 1, line.end);
        if (close >= 0) {
            e.kind = Kind::Section;
            e.name = trimmed(text, {line.begin + 1, close});
            return e;
        }
        // No closing bracket: the Windows functions take it for a key.
    }
    if (first == ';') {
        e.kind = Kind::Comment;
        return e;
    }
    e.kind = Kind::Key;
    const qsizetype eq = find(text, '=', line.begin, line.end);
    if (eq >= 0) {
        e.name = trimmed(text, {line.begin, eq});
        e.value = trimmed(text, {eq + 1, line.end});
        e.hasValue = true;
    } else {
        e.name = line;
    }
    return e;
}

// Where a key stands, or would go, in the text.
struct Location
{
    bool sectionFound = false;
    bool keyFound = false;
    Entry key;               // the key's entry, when found
    qsizetype keyLineEnd = 0;     // where the key's line break begins
    qsizetype afterLastKey = -1;  // start of the line after the section's last key (or header)
    bool lastKeyHasBreak = true;
};

Location locate(const QByteArray &text, const QByteArray &sectionName, const QByteArray &keyName)
{
    const QByteArray section = trimmedName(sectionName);
    const QByteArray key = trimmedName(keyName);
    Location loc;
    // Lines before the first header belong to the section without a name.
    bool inSection = section.isEmpty();
    if (inSection) {
        loc.sectionFound = true;
        loc.afterLastKey = 0;
    }
    const Lines lines(text);
    qsizetype pos = 0;
    while (pos < text.size()) {
        const Line line = lines.at(pos);
        const Entry e = parse(text, line.content);
        if (e.kind == Kind::Section) {
            // Only the first section of a name counts.
            if (loc.sectionFound)
                break;
            inSection = sameName(text, e.name, section);
            if (inSection) {
                loc.sectionFound = true;
                loc.afterLastKey = line.next;
                loc.lastKeyHasBreak = line.hasBreak;
            }
        } else if (inSection && e.kind == Kind::Key) {
            if (!loc.keyFound && sameName(text, e.name, key)) {
                loc.keyFound = true;
                loc.key = e;
                loc.keyLineEnd = line.end;
                return loc;
            }
            loc.afterLastKey = line.next;
            loc.lastKeyHasBreak = line.hasBreak;
        }
        pos = line.next;
    }
    return loc;
}

QByteArray newlineOf(const QByteArray &text, const QByteArray &fallback)
{
    const qsizetype lf = find(text, '\n', 0, text.size());
    if (lf >= 0)
        return (lf > 0 && text[lf - 1] == '\r') ? QByteArrayLiteral("\r\n") : QByteArrayLiteral("\n");
    if (find(text, '\r', 0, text.size()) >= 0)
        return QByteArrayLiteral("\r");
    return fallback;
}

} // namespace

namespace {

// The value as it stands in the text, however long.
std::optional<QByteArray> fullValue(const QByteArray &text, const QByteArray &section,
                                    const QByteArray &key)
{
    const Location loc = locate(text, section, key);
    if (!loc.keyFound || !loc.key.hasValue)
        return std::nullopt;
    Span v = loc.key.value;
    // The Windows functions hand a value over as a C string, which ends at
    // its first NUL; a name holding one would name no file. The quotes are
    // looked for in what is left, so a quote after the NUL pairs with none.
    if (const qsizetype nul = find(text, '\0', v.begin, v.end); nul >= 0)
        v.end = nul;
    if (v.size() >= 2) {
        const char q = text[v.begin];
        if ((q == '"' || q == '\'') && text[v.end - 1] == q) {
            ++v.begin;
            --v.end;
        }
    }
    return text.mid(v.begin, v.size());
}

} // namespace

quint64 bytesSearched()
{
    return searchedBytes;
}

std::optional<QByteArray> value(const QByteArray &text, const QByteArray &section,
                                const QByteArray &key)
{
    const auto found = fullValue(text, section, key);
    return found ? std::optional(found->left(MaxValueLength)) : std::nullopt;
}

QByteArray withValue(const QByteArray &text, const QByteArray &section, const QByteArray &key,
                     const QByteArray &value, const QByteArray &newline)
{
    const Location loc = locate(text, section, key);
    if (loc.keyFound) {
        // Keep the key's indent and spelling; the rest of the line is the new value.
        QByteArray out = text;
        const Span line{loc.key.name.begin, loc.keyLineEnd};
        out.replace(line.begin, line.size(),
                    text.mid(loc.key.name.begin, loc.key.name.size()) + '=' + value);
        return out;
    }
    const QByteArray eol = newlineOf(text, newline);
    const QByteArray keyLine = trimmedName(key) + '=' + value;
    if (loc.sectionFound) {
        QByteArray out = text;
        if (loc.lastKeyHasBreak)
            out.insert(loc.afterLastKey, keyLine + eol);
        else
            out.insert(loc.afterLastKey, eol + keyLine + eol);
        return out;
    }
    QByteArray out = text;
    if (!out.isEmpty() && !out.endsWith('\n') && !out.endsWith('\r'))
        out += eol;
    out += '[' + trimmedName(section) + ']' + eol + keyLine + eol;
    return out;
}

Encoding encodingOf(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return Encoding::Utf8;
    if (bytes.startsWith("\xFF\xFE"))
        return Encoding::Utf16LE;
    if (bytes.startsWith("\xFE\xFF"))
        return Encoding::Utf16BE;
    return Encoding::Ansi;
}

namespace {

// A file's text in a form the functions above work on: ANSI files as they
// are, the others as UTF-8 without their mark. Names and values put into the
// working form, or taken out of it, go through in() and out().
struct Working
{
    Encoding encoding = Encoding::Ansi;
    QByteArray text;

    QByteArray in(const QByteArray &ansi) const
    {
        return encoding == Encoding::Ansi ? ansi : QString::fromLocal8Bit(ansi).toUtf8();
    }
    QByteArray out(const QByteArray &working) const
    {
        return encoding == Encoding::Ansi ? working : QString::fromUtf8(working).toLocal8Bit();
    }
};

QString fromUtf16(const QByteArray &bytes, bool bigEndian)
{
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const auto a = uchar(bytes[2 * i]);
        const auto b = uchar(bytes[2 * i + 1]);
        text[i] = QChar(bigEndian ? char16_t(a << 8 | b) : char16_t(b << 8 | a));
    }
    return text;
}

QByteArray toUtf16(const QString &text, bool bigEndian)
{
    QByteArray bytes(text.size() * 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        bytes[2 * i] = char(bigEndian ? u >> 8 : u & 0xFF);
        bytes[2 * i + 1] = char(bigEndian ? u & 0xFF : u >> 8);
    }
    return bytes;
}

Working decode(const QByteArray &bytes)
{
    Working w{encodingOf(bytes), {}};
    switch (w.encoding) {
    case Encoding::Ansi:
        w.text = bytes;
        break;
    case Encoding::Utf8:
        w.text = bytes.mid(3);
        break;
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        w.text = fromUtf16(bytes.mid(2), w.encoding == Encoding::Utf16BE).toUtf8();
        break;
    }
    return w;
}

QByteArray encode(const Working &w)
{
    switch (w.encoding) {
    case Encoding::Ansi:
        break;
    case Encoding::Utf8:
        return "\xEF\xBB\xBF" + w.text;
    case Encoding::Utf16LE:
        return "\xFF\xFE" + toUtf16(QString::fromUtf8(w.text), false);
    case Encoding::Utf16BE:
        return "\xFE\xFF" + toUtf16(QString::fromUtf8(w.text), true);
    }
    return w.text;
}

} // namespace

std::optional<QByteArray> readFile(const QString &path, const QByteArray &section,
                                   const QByteArray &key)
{
    QFile file(path);
    if (!platform::openRegularFile(file))
        return std::nullopt;
    const Working w = decode(file.readAll());
    if (w.encoding == Encoding::Ansi)
        return value(w.text, section, key);
    const auto found = fullValue(w.text, w.in(section), w.in(key));
    if (!found)
        return std::nullopt;
    return w.out(*found).left(MaxValueLength);
}

bool fitsOnOneLine(const QByteArray &value)
{
    return !value.contains('\n') && !value.contains('\r') && !value.contains('\0');
}

bool writeFile(const QString &path, const QByteArray &section, const QByteArray &key,
               const QByteArray &value, QString *error)
{
    const auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!fitsOnOneLine(value))
        return fail(QStringLiteral("The value of %1 holds a line break").arg(QString::fromLocal8Bit(key)));
    QByteArray oldBytes;
    QFile file(path);
    QString whatItIs;
    QString why;
    const bool existed = platform::openRegularFile(file, &whatItIs, &why);
    if (existed) {
        oldBytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return fail(file.errorString());
        file.close();
    } else if (!whatItIs.isEmpty() || QFileInfo::exists(path)) {
        // A FIFO, a socket, a device or a folder is left as it is; and a
        // file we can't read must not be replaced by one holding only our key.
        return fail(why);
    }
    Working w = decode(oldBytes);
#ifdef Q_OS_WIN
    const QByteArray newline = QByteArrayLiteral("\r\n");
#else
    const QByteArray newline = QByteArrayLiteral("\n");
#endif
    w.text = withValue(w.text, w.in(section), w.in(key), w.in(value), newline);
    const QByteArray text = encode(w);
    if (existed && text == oldBytes)
        return true;
    QSaveFile out(path);
    // A folder that takes no new file may still hold a writable one.
    out.setDirectWriteFallback(true);
    if (!out.open(QIODevice::WriteOnly))
        return fail(out.errorString());
    if (out.write(text) != text.size()) {
        const QString why = out.errorString();
        out.cancelWriting();
        return fail(why);
    }
    if (!out.commit())
        return fail(out.errorString());
    return true;
}

} // namespace ini
