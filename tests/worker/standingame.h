#pragma once

#include "support/filesupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

// A game directory in a temporary folder whose compressor is the stand-in
// (System/UCC.exe as a real install spells it; Windows ignores the case),
// with package files whose test mode is set by a control file beside them.
struct StandinGame
{
    QTemporaryDir dir;

    // The stand-in as built, in the form this platform's file calls take.
    static QString standin()
    {
        QString path = QStringLiteral(GROMBLE_STANDIN);
#ifdef Q_OS_WIN
        if (path.startsWith(QLatin1Char('/')))
            path.prepend(QStringLiteral("Z:")); // a build-tree path seen from Wine
#endif
        return path;
    }

    StandinGame() { installCompressor(); }

    bool installCompressor()
    {
        QDir(dir.path()).mkpath(QStringLiteral("System"));
        return QFile::copy(standin(), compressor());
    }
    void removeCompressor() { QFile::remove(compressor()); }
    QString compressor() const { return dir.filePath(QStringLiteral("System/UCC.exe")); }

    // UTDir: the folder with a closing separator.
    QString utDir() const { return QDir::toNativeSeparators(dir.path() + QLatin1Char('/')); }

    // Writes a package (folders on the way) and, when `mode` isn't empty, its
    // control file; returns its native path, or nothing with `why` set.
    QString package(const QString &name, const QString &mode = {},
                    const QByteArray &bytes = defaultBytes())
    {
        const QString path = dir.filePath(QStringLiteral("Maps/") + name);
        if (!testsupport::writeFile(path, bytes, &why))
            return {};
        if (!mode.isEmpty())
            setMode(path, mode);
        return QDir::toNativeSeparators(path);
    }

    static void setMode(const QString &package, const QString &mode)
    {
        QFile control(package + QStringLiteral(".standin"));
        if (control.open(QIODevice::WriteOnly))
            control.write(mode.toUtf8());
    }

    // Why the last package couldn't be written: its name and the reason.
    QString why;

    // Lets a package in "waitfor" mode go on.
    static void go(const QString &package)
    {
        QFile f(package + QStringLiteral(".go"));
        f.open(QIODevice::WriteOnly);
    }

    static QByteArray defaultBytes()
    {
        QByteArray b;
        for (int i = 0; i < 3000; ++i)
            b += "Brush" + QByteArray::number(i % 97) + ' ';
        return b;
    }
};
