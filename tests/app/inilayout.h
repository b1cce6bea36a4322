#pragma once

#include <QByteArray>
#include <QList>

// An INI text without its layout: one line per section header, key or comment,
// blanks trimmed, blank lines and line-break style dropped. Wine's profile
// functions rewrite a whole file in their own layout where Windows edits the
// file in place, so under Wine files are compared in this form.
inline QByteArray withoutLayout(const QByteArray &text)
{
    QByteArray out;
    QByteArray normalised = text;
    normalised.replace("\r\n", "\n").replace('\r', '\n');
    for (const QByteArray &raw : normalised.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype eq = line.indexOf('=');
        if (line.startsWith('[') && line.contains(']'))
            out += '[' + line.mid(1, line.lastIndexOf(']') - 1).trimmed() + ']';
        else if (line.startsWith(';') || eq < 0)
            out += line;
        else
            out += line.left(eq).trimmed() + '=' + line.mid(eq + 1).trimmed();
        out += '\n';
    }
    return out;
}
