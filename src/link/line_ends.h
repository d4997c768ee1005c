#pragma once

// Some readers end their lines with CR LF rather than CR. At 9600 baud the LF comes a
// millisecond after the CR that ends a reply, by which time the reply has been taken and the
// next command may be on its way: left alone, the LF would become the first character of the
// next reply. This tells such an LF from a reply that really begins with LF, from what the
// line has shown so far:
// - an LF right after a CR, with nothing sent in between, can only end that line, and shows
//   that the reader ends its lines so;
// - once that is known, an LF right after a CR always ends the line;
// - before it is known, an LF that opens a reply is unsure; the reply's own end settles it
//   (does an LF follow its CR?), and from then on the reader's way is known.
// A reader that ends its lines with CR alone never has a byte of its replies dropped.
class LineEnds
{
public:
    enum class Lf {
        Character, // part of the reply
        LineEnd,   // the end of the line before
        Unsure,    // settled when the reply ends (settle())
    };

    // A new conversation: nothing taken yet, nothing known of the reader.
    void restart() { *this = LineEnds(); }
    // A command has gone out.
    void sent() { sentSinceCr_ = true; }
    // What the byte about to be taken is, when it is the first of a reply (or one that is
    // being discarded); a byte inside a reply is always a character.
    Lf classify(char byte)
    {
        if (byte != '\n' || !afterCr_)
            return Lf::Character;
        if (!sentSinceCr_)
            known_ = Known::CrLf;
        if (known_ == Known::CrLf)
            return Lf::LineEnd;
        return known_ == Known::Cr ? Lf::Character : Lf::Unsure;
    }
    // Every byte taken from the line, in order.
    void took(char byte)
    {
        afterCr_ = byte == '\r';
        if (afterCr_)
            sentSinceCr_ = false;
    }
    // Whether an LF came right after the CR of a reply that began with an unsure LF.
    void settle(bool lfFollowed) { known_ = lfFollowed ? Known::CrLf : Known::Cr; }

private:
    enum class Known { Nothing, Cr, CrLf };

    bool afterCr_ = false;
    bool sentSinceCr_ = false;
    Known known_ = Known::Nothing;
};
