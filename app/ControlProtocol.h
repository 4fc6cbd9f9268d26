#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The phone driven from outside: one request line over the running program's socket, "VONTEL/1 <command>", and one
// reply line, "ok[ <text>]" or "erro <reason>". A line without the prefix is an address to dial, as before.
namespace ControlProtocol {

inline constexpr char Prefix[] = "VONTEL/1 ";
// A request line (its newline included) may not be longer; a longer one is refused unread.
inline constexpr int MaxRequestBytes = 4096;

struct Request
{
    enum class Command
    {
        Answer,
        Refuse,
        Hangup,
        Hold,
        DoNotDisturb,
        Status,
        Mask
    };
    Command command = Command::Status;
    // For DoNotDisturb and Mask: on or off.
    bool on = false;

    // The command's words, as they follow the prefix: "answer", "dnd on", "mask off".
    QString words() const;
};

// The command words after the prefix; nothing for anything else (unknown words, extra words, a missing on/off).
std::optional<Request> parseWords(const QString& words);

struct Reply
{
    bool done = false;
    // done: what the command gives back (the lines' JSON for status), often empty; else the one-line reason.
    QString text;

    static Reply ok(const QString& text = QString()) { return {true, text}; }
    static Reply error(const QString& reason) { return {false, reason}; }
    QByteArray line() const;
    // Anything the program did not send as a reply reads as an error.
    static Reply fromLine(const QByteArray& line);
};

} // namespace ControlProtocol
