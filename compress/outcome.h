#pragma once

#include "platform/fileaccess.h"
#include "uz/uzcodec.h"

#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

namespace files {
class LeftoverSweep;
}

// What became of one file's compression, decided on the worker's thread once
// the compressor has ended.
struct CompressionOutcome
{
    enum class Kind {
        Compressed, // a .uz that decodes exactly to the package lies beside it
        UpToDate,   // it did already: the compressor wasn't started
        Failed,
        Cancelled,
        Busy, // another run holds the package: nothing was read, started or deleted
    };
    Kind kind = Kind::Failed;
    qint64 uzSize = -1; // Compressed, UpToDate: the verified .uz's size in bytes
    QString note;       // why it failed, or what the user should know of a success
    // Compressed, UpToDate: the .uz should have gone to the redirect folder
    // and didn't (the note says why).
    bool notCopied = false;
    // Compressed, UpToDate: the .uz is in the redirect folder too (copied
    // there, or its copy there was that .uz already).
    bool copied = false;
    // The package's size in bytes as it was compressed and verified (it may
    // have changed since it was queued); -1 when it wasn't read.
    qint64 packageSize = -1;
    // The game's compressor's exit code; -1 when it couldn't be started or
    // no process did the work (skipped, refused, Gromble's own compressor).
    int exitCode = -1;

    bool hasUz() const { return kind == Kind::Compressed || kind == Kind::UpToDate; }
    // The size to show before compression: the package's as it was
    // verified, else `listed`, the size it had when it was queued.
    qint64 sizeBefore(qint64 listed) const { return packageSize >= 0 ? packageSize : listed; }
    // Nothing left to do for this file.
    bool succeeded() const { return hasUz() && !notCopied; }
};

// How the compressor of one file ended.
struct CompressorEnd
{
    bool started = true;
    QString startError; // why it couldn't be started
    int exitCode = 0;
    bool cancelled = false; // ended by the user
    bool crashed = false;   // died of a signal or an unhandled exception
    // The .uz as it was just before the compressor started; empty when there
    // was none. A cancel deletes only what the compressor changed.
    std::optional<platform::FileStamp> uzBefore;
};

// How the workers of a run go about each file.
struct CompressionOptions
{
    // Decode each .uz and compare it with its package. Off only to measure
    // what that costs: the exit code alone then decides.
    bool verify = true;
    // Leave a package alone whose .uz decodes to it already (and, with a
    // redirect folder, whose copy there is that .uz).
    bool skipUpToDate = false;
    // Where each verified .uz is copied as well; empty: nowhere.
    QString redirectDir;
    // The .uz's signature: 5678 is the game's "newformat", one more RLE
    // stage.
    uz::Signature signature = uz::Signature::S1234;
    // The user asked for `signature` (a command-line option, NewFormat= in
    // the settings file): skipping keeps a .uz of that signature only. Else
    // `signature` is the default, and a .uz of either is up to date.
    bool signatureAsked = false;
    // The signature skipping holds a .uz to, if any.
    std::optional<uz::Signature> keptSignature() const
    {
        return signatureAsked ? std::optional<uz::Signature>(signature) : std::nullopt;
    }
};

// One file for a worker.
struct CompressionJob
{
    QString file;  // the package, a full path
    QString utDir; // the game's base directory
    CompressionOptions options;
    // The folders the run has rid of temporary files that stopped runs left
    // there, shared by its jobs; without one every job looks in its folders.
    std::shared_ptr<files::LeftoverSweep> leftovers = {};
};
