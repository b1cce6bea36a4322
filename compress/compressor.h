#pragma once

#include "compress/outcome.h"

#include <stop_token>

// What stops one file's work. A cancel (a slot's button, "Abort all",
// Ctrl+C) stops whatever is under way until the .uz is in place; an
// abandon (a program that leaves at once) stops everything, the copy into
// the redirect folder too, and a cancel comes with it.
struct CompressionStops
{
    std::stop_token cancel;
    std::stop_token abandon;
};

// How a package becomes its .uz: the game's compressor, or Gromble's own.
// One is made for each file and used on the worker's thread, once.
class Compressor
{
public:
    virtual ~Compressor() = default;

    // Makes the .uz of `job.file` beside it and judges it: what is left
    // once compressFile() has done the steps every compressor shares. A
    // cancel or an abandon leaves nothing it began behind.
    virtual CompressionOutcome compress(const CompressionJob &job, const CompressionStops &stops) = 0;

    // True while there is work under way that a cancel would end (a
    // process, an encode). Any thread.
    virtual bool running() const = 0;

    // How many bytes of the package are done, for whoever shows it; -1 for
    // a compressor that doesn't tell (the game's). Any thread.
    virtual qint64 progress() const { return -1; }
};

// One file's compression, all of it: refuses a package, .uz or redirect copy
// that is no file (verification::notAFile()), leaves a package another run
// holds alone (Busy; the lock held until the redirect copy is done), refuses
// an empty package, keeps an up-to-date one when asked (a cancel stops that
// check too), then has `compressor` make the .uz and copies it into the
// redirect folder. Before all that, once the package is held, the package's
// folder and the redirect folder are rid of the temporary files stopped runs
// left there (files::removeLeftovers(), once a run with `job.leftovers`),
// and the note says how many went. On the calling thread.
CompressionOutcome compressFile(const CompressionJob &job, Compressor &compressor, const CompressionStops &stops);
