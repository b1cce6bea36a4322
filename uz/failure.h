#pragma once

#include <QString>

namespace uz {

// Why decoding a .uz failed, or reading or writing one: a kind that callers
// go by, and the words for people.
struct Failure
{
    enum Kind {
        None,
        NotUz,    // not a .uz at all: shorter than a signature, or another signature
        Damaged,  // a .uz no writer makes: cut short, corrupt, out of its bounds
        TooLarge, // more than the size limit it was given, or than a package of that size makes
        Stopped,  // told to stop, or what took the package refused a piece: the rest is unknown
        Io,       // a file that could not be read or written
    };
    Kind kind = None;
    QString message;

    bool failed() const { return kind != None; }
};

// Sets `failure` to `kind` and `message`; false, for a decoder to return.
inline bool fail(Failure &failure, Failure::Kind kind, QString message)
{
    failure = {kind, std::move(message)};
    return false;
}

// The failure of what was told to stop.
inline Failure stoppedFailure()
{
    return {Failure::Stopped, QStringLiteral("stopped")};
}

} // namespace uz
