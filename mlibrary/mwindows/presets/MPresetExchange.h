#pragma once

#include "kernel/MDateTime.h"
#include "kernel/MString.h"
#include "kernel/MXmlItem.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class MHTTPStream;

//==============================================================================
// The online preset exchange: one HTTPS POST that may carry one of the user's presets and whose
// reply holds the exchange's presets for the product. The reply comes from the network, so it is
// read as outside input: its size and its lines are bounded, only "preset" elements are taken,
// and of their attributes only those a preset of the exchange needs (the sender's address never
// among them). The user's e-mail address goes out only after the user agreed to the question that
// names it, and is stored nowhere.
//==============================================================================

namespace MPresetExchange
{
/** The path of the exchange below the maker's web address. */
inline constexpr char Path[] = "/monlinepresetexchangev11.php";
/** The largest serialised preset (hexadecimal characters), and the longest reply line. */
inline constexpr std::int64_t MaxPresetText = 8388608;
/** The largest reply the exchange reads. */
inline constexpr std::int64_t MaxReplySize = std::int64_t(64) << 20;
/** The most characters of server text a message shows. */
inline constexpr int MaxShownServerText = 4000;
/** How far a received preset's time may lie before the last exchange and still be looked at (clocks differ). */
inline constexpr std::int64_t ClockAllowanceSeconds = 24 * 60 * 60;

/** What a reply holds. */
struct Reply
{
    /** The first line said "OK". */
    bool Accepted = false;
    /** The first line, trimmed. */
    MStringT<60> FirstLine;
    /** The reply as text (each byte one character), cut to MaxShownServerText characters. */
    MStringT<60> ShownText;
    /** One entry per preset line, in order: the element (null when the line failed) and its hexadecimal text. */
    struct Line
    {
        std::unique_ptr<MXmlItem> Preset;
        std::string Hex;
    };
    std::vector<Line> Lines;
    /** One message and a line feed per failed line. */
    MStringT<60> Errors;
};

/**
 * Reads a reply's bytes. The first line decides whether the request was accepted; after "OK" each
 * further line that is not empty and not "OK" is the hexadecimal text of one element, loaded with
 * the XML loaders' bounds. A line that is no "preset" element, too long, not hexadecimal or not
 * loadable fails on its own; a kept preset loses every attribute but "name", "info",
 * "compressed", "ExchangeIndex", "PresetID" and the shared attributes. Throws MException for a
 * reply beyond MaxReplySize.
 */
Reply ReadReply(const std::string& bytes);

/** Upper-case hexadecimal text of zlib-compressed compact XML of a copy of preset; throws the size message beyond MaxPresetText. */
std::string Serialise(const MXmlItem& preset);

/** Hexadecimal text (either case, a trailing odd digit ignored) to bytes; throws for another character. */
std::string DecodeHex(const std::string& text);

/** The outcome of adding a reply's presets. */
struct Added
{
    int New = 0;
    int Known = 0;
};

/**
 * Adds the reply's presets that are new to the "ONLINE EXCHANGE" folder of tree (made when
 * missing), without their favourite mark, and sets the folder's "Timestamp" to now. A preset is
 * new when its "ExchangeIndex" is later than the folder's old "Timestamp" less the clock
 * allowance and no preset of the folder has its identity. logLines gets three CRLF-ended lines per
 * new preset. Line failures go to the reply's errors. Throws MException for a "Timestamp" that is
 * no date and time.
 */
Added Apply(MXmlItem& tree, Reply& reply, const MDateTime& now, std::string* logLines);

/** The exchange address: ServerAddress when set, else the maker's web address followed by Path. */
MStringT<60> GetAddress();
/** Replaces the exchange address when not empty (a local server in tests). */
extern MStringT<60> ServerAddress;

/**
 * Posts the fields ("id", "cmd", "preset", "timestamp", "email", in that order) to the host and
 * path of address on port 443 with certificate verification on, and returns the reply's bytes
 * (at most MaxReplySize). Setting cancel ends the transfer with MException "Processing has been
 * cancelled.". Any thread.
 */
std::string Post(const MStringT<60>& address, const std::vector<std::pair<std::string, MStringT<60>>>& fields,
                 const std::atomic<bool>* cancel);

/** Called with each prepared request before it runs (tests direct it to a local server); null: none. */
extern std::function<void(MHTTPStream&)> PrepareRequest;
/** The user's e-mail address as the application knows it (empty when it knows none). */
extern std::function<MStringT<60>()> UserEMail;
} // namespace MPresetExchange
