#pragma once

#include "compress/outcome.h"
#include "compress/runlogic.h"
#include "decompress/decompressionreport.h"

#include <QString>

// What gromble-cli writes about a run: free of the console, so that tests
// drive it. Every name and reason in it is readable::escaped().
namespace cli {

// One finished file, without a line break:
//   "compressed  /srv/ut/Maps/DM-Deck.unr  1234567 -> 345678 bytes (28%)"
//   "failed      /srv/ut/Maps/Broken.unr  5000 bytes: the compressor ended with exit code 1"
// Statuses: compressed, up to date, not copied, failed, cancelled, busy
// (another run held the file). The size before is the package's as it was
// compressed (the outcome's) when known, else `listed`, the size it was
// listed with. A note (several lines of it joined with "; ") follows after
// a colon.
QString fileLine(const QString &file, qint64 listed, const CompressionOutcome &outcome);

// What stderr says of a file that failed, without a line break and the
// program's name: "/srv/ut/Maps/Broken.unr: the compressor exited with
// code 1" (notes joined with "; ").
QString failureMessage(const QString &file, const CompressionOutcome &outcome);

// A file an interrupted run never started: "not started  /srv/ut/Maps/C.unr  5000 bytes".
QString notStartedLine(const QString &file, qint64 before);

// The progress of a run, without a line break:
//   "[##########..........]  12/40 files  4.5 MB of 9.1 MB  ETA 0:42  compressing DM-Big.unr 43%"
// The bytes are those of the finished files and those the running ones have
// done. The time left is the time so far scaled by the bytes still to go;
// unknown ("ETA -:--") before any bytes are done. Then what is at work: a
// file and how far it is, as a percentage or, where its size isn't known,
// in bytes ("decompressing DM-Big.unr.uz 43.2 MB"). Given a width, the line
// keeps within one column less (a terminal wraps a full line): the file's
// name loses its middle first, then the file goes, then the end of the line.
struct Progress
{
    int done = 0;
    int total = 0;
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;
    qint64 elapsedMs = 0;
    qint64 bytesRunning = 0;   // done by the files still running
    QString activity;          // "compressing"; empty when nothing is named
    QString activityFile;      // the file at work, unescaped
    int activityPercent = -1;  // how far it is; -1 when not known
    qint64 activityBytes = -1; // else the bytes it has made, when known
    int width = 0;             // the terminal's columns; 0: no limit
};
QString progressLine(const Progress &progress);

// The exit status of a run: 0 when every file was compressed or up to date
// and copied where asked, else 1 (a file another run held wasn't done
// either); 1 also when it was interrupted.
int exitStatus(const runlogic::RunSummary &summary, bool interrupted);

// One decompressed file, without a line break:
//   "decompressed   /dl/DM-Deck.unr.uz -> /srv/ut/Maps/DM-Deck.unr  345678 -> 1234567 bytes"
//   "already there  /dl/DM-Deck.unr.uz -> /srv/ut/Maps/DM-Deck.unr  1234567 bytes"
//   "failed         /dl/Broken.unr.uz: the .uz is cut short"
//   "cancelled      /dl/Big.unr.uz"
// A note on the name stored in the .uz follows after a colon.
QString decompressionLine(const decompression::Result &result);

// What stderr says of a file that failed to decompress, without a line
// break and the program's name: "/dl/Broken.unr.uz: the .uz is cut short".
QString decompressionFailure(const decompression::Result &result);

// A file an interrupted batch never started.
QString notDecompressedLine(const QString &uzFile);

// 0 when every file was decompressed or already there, else 1; 1 also when
// interrupted.
int exitStatus(const decompression::Summary &summary, bool interrupted);

} // namespace cli
