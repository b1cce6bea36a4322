#pragma once

#include "compress/compressor.h"
#include "platform/childprocess.h"

// The game's own compressor: "ucc compress <file>" in a process of its own
// under the game directory, hidden, waited for; then its .uz judged
// (verification::judge()), whatever its exit code said.
class GameCompressor : public Compressor
{
public:
    // A cancel ends the process with exit code 1 while it runs, and keeps
    // it from starting when it comes first; what it left half written goes.
    // Abandoned, the .uz is not judged: whatever the process changed goes
    // unseen.
    CompressionOutcome compress(const CompressionJob &job, const CompressionStops &stops) override;
    bool running() const override { return m_process.running(); }

private:
    platform::ChildProcess m_process;
};
