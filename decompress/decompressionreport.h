#pragma once

#include "decompress/decompression.h"

#include <QString>
#include <QStringList>

#include <vector>

// What people are told of decompressed .uz files: the window's message and
// gromble-cli's summary. Names and reasons in it are readable::escaped().
namespace decompression {

// For people to read, escaped where a name may hold control characters:
// "the .uz names its package \"DM-Other.unr\"". Empty when the names agree.
QString nameNote(const Result &result);

// How a number of files went.
struct Summary
{
    int decompressed = 0;
    int alreadyThere = 0;
    int failed = 0;
    int cancelled = 0;
    qint64 bytesWritten = 0; // the packages' sizes
    qint64 elapsedMs = 0;
    void add(const Result &result);
};

// "3 decompressed, 1 already there, 0 failed, 0 cancelled: 12.3 MB written, in 0:02"
QString summaryText(const Summary &summary);

// The message of a whole batch, for the window: how many packages were
// written, how many were there already and how many refused, then a line
// for each refused file (its name and the reason) and each note.
QString reportText(const std::vector<Result> &results);

// That message in its two parts: the counts ("3 packages written, ...") and
// the lines that follow them, one a file.
struct Report
{
    QString counts;
    QStringList lines;
};
Report report(const std::vector<Result> &results);

} // namespace decompression
