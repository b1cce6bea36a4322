#pragma once

#include "uz/uzcodec.h"

#include <QString>
#include <QStringList>

// Where the game keeps its compressor, relative to the game's base directory.
namespace gamedir {

// The game's compressor and how to start it, or why there is none.
struct Compressor
{
    // What to start, as a full path: the compressor itself, or Wine for a
    // Windows compressor elsewhere. Empty when there is none.
    QString program;
    // The words that go before the compressor's own: the compressor's path
    // when `program` is Wine, else none.
    QStringList leadingArguments;
    // The compressor's file, as found on disk (also when it can't run).
    QString path;
    // Why there is none, one sentence per line; empty when there is one.
    QString reason;

    bool found() const { return !program.isEmpty(); }

    // Everything after `program` that compresses the package `package`:
    // the leading arguments, "compress" and the package as one absolute path
    // (the game's tool looks a relative path up elsewhere), then for
    // signature 5678 the word "newformat", else nothing: newer tools refuse
    // words they don't know after the file.
    QStringList compressArguments(const QString &package, uz::Signature signature = uz::Signature::S1234) const;
};

// What decides which compressor runs here; current() is this system.
struct Host
{
    // The processor the system runs on, named as QSysInfo::currentCpuArchitecture() does.
    QString cpuArchitecture;
    // Where programs are looked up (the folders of PATH), for Wine.
    QStringList searchPath;

    static Host current();
};

// The compressor of the game whose base directory is `dir` (with or without
// a closing separator); a relative `dir` is taken from the working directory.
// Windows: "system\ucc.exe" under it, when it is a file. Elsewhere the first
// of these that exists and can run, each path component matched ignoring
// case: System64/ucc-bin-amd64 on x86-64, SystemARM64/ucc-bin-arm64 on ARM64,
// System/ucc-bin-x86 and System/ucc-bin on x86, then System/ucc.exe. A native
// one runs when it is executable; a Windows program ("MZ" at its start) runs
// through Wine when Wine is on the search path, else not at all.
// Reads only the file system; safe on any thread.
Compressor findCompressor(const QString &dir);
Compressor findCompressor(const QString &dir, const Host &host);

} // namespace gamedir
