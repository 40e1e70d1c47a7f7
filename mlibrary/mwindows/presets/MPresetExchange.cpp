/*
 * Runs the online preset exchange from the button click to the changed preset tree.
 * PerformOnlineExchange asks the user, serialises a stamped copy of the preset and hands the form
 * fields to PostWithProgress, which runs Post on a worker thread while the calling thread keeps
 * the progress window alive. ReadReply then turns the reply's bytes into detached preset elements,
 * and Apply moves the new ones into the exchange folder. Each received line fails on its own,
 * while a failure of the whole exchange travels as an MException to the catch in
 * PerformOnlineExchange. One time, taken once per exchange, stamps the request, the submitted
 * preset and the folder, and a later exchange filters by it.
 */
#include "mwindows/presets/MPresetExchange.h"

#include "kernel/MEscapeConvertor.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MHTTPStream.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MModule.h"
#include "kernel/MStringCompare.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MSystemPath.h"
#include "kernel/MVariant.h"
#include "mwindows/controls/MProgressWindow.h"
#include "mwindows/core/MControlServices.h"
#include "mwindows/markup/MSTML.h"
#include "mwindows/presets/MPresetManager.h"
#include "mwindows/presets/MPresetSupport_p.h"
#include "mwindows/presets/MPresetWindow.h"


#include <chrono>
#include <climits>
#include <future>
#include <unordered_set>

// Post calls this on whichever thread it runs on, which is the worker thread when the exchange
// comes through PostWithProgress. UserEMail, in contrast, is called on the thread of
// PerformOnlineExchange. Both may stay unset and are tested before each call.
std::function<void(MHTTPStream&)> MPresetExchange::PrepareRequest;
std::function<MStringT<60>()> MPresetExchange::UserEMail;
MStringT<60> MPresetExchange::ServerAddress;

using MPresetSupport::SameText;

namespace
{
MStringAndHashT<24> Key(const char* name)
{
    return MStringAndHashT<24>(MStringT<60>(name));
}

bool IsBlank(char c)
{
    // The cast matters where char is signed: a byte such as 0xE9 would be negative there and count
    // as blank.
    return static_cast<unsigned char>(c) <= 32;
}

// Strips control characters as well as spaces, since IsBlank takes everything up to code 32. A
// text of blanks only gives an empty string: begin reaches end and the second loop does not run.
std::string Trim(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin]))
        ++begin;
    while (end > begin && IsBlank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

bool IsOK(const std::string& line)
{
    // Exactly two letters in either case, so "ok" passes and "OK." does not. ReadReply passes
    // trimmed lines, so blanks around the word do no harm.
    return line.size() == 2 && (line[0] == 'O' || line[0] == 'o') && (line[1] == 'K' || line[1] == 'k');
}

/** Each byte one character, as the reply is shown. */
MStringT<60> Widen(const std::string& bytes)
{
    return bytes.empty() ? MStringT<60>() : MStringT<60>(bytes.data(), static_cast<int>(bytes.size()));
}

/** The attributes a received preset keeps; everything else (the sender's address among it) goes. */
void KeepExchangeAttributes(MXmlItem& preset)
{
    // The names are collected first and deleted afterwards, because deleting an attribute during
    // the walk would break the Next chain the loop follows.
    std::vector<MStringAndHashT<24>> dropped;
    for (MAttribute* attribute = preset.GetFirstAttribute(); attribute; attribute = attribute->Next)
    {
        const MStringT<60>& name = attribute->GetName().GetString();
        // A search result of 0 means the name begins with "SharedAttribute", so any suffix is
        // kept, while a name that merely contains the word further on is dropped.
        const bool kept = SameText(name, MPresetManager::PresetName) || SameText(name, MPresetManager::PresetInfo) ||
                          SameText(name, MPresetManager::Compressed) || SameText(name, MPresetManager::ExchangeIndex) ||
                          SameText(name, "PresetID") || name.SearchT(MStringT<60>("SharedAttribute"), 0) == 0;
        if (!kept)
            dropped.push_back(attribute->GetName());
    }
    for (const MStringAndHashT<24>& name : dropped)
        preset.DeleteAttribute(name);
}

/** The date and time of a date-time text; "Invalid datetime format." without the blank between them. */
MDateTime ParseDateTime(const MStringT<60>& text)
{
    if (text.SearchT(MStringT<60>(" "), 0) < 0)
        throw MException::General("Invalid datetime format.");
    return MDateTime::ParseString(text);
}

/** Where a POST's reply goes: at most MaxReplySize bytes. */
struct Sink
{
    // Grows on the thread that runs Post and is read there only after Process has ended.
    std::string Data;
    bool TooLarge = false;
    // Null when the caller gave Post no cancel flag; the transfer then cannot be cancelled.
    const std::atomic<bool>* Cancel = nullptr;

    static size_t Write(char* data, size_t size, size_t count, void* client)
    {
        Sink& sink = *static_cast<Sink*>(client);
        const size_t total = size * count;
        // The test comes before the append, so Data never passes the limit, not even by one block.
        // A reply of exactly MaxReplySize bytes still fits.
        if (sink.Data.size() + total > static_cast<size_t>(MPresetExchange::MaxReplySize))
        {
            // Taking 0 bytes of a block reports a failed write, which by itself does not tell the
            // cause. The flag lets Post give the size message instead of a general network error.
            sink.TooLarge = true;
            return 0;
        }
        sink.Data.append(data, total);
        return total;
    }
    static int Progress(void* client, long, long, long, long)
    {
        const Sink& sink = *static_cast<Sink*>(client);
        // A result other than 0 asks for the transfer to end. This is how a closed progress window
        // reaches the worker thread.
        return sink.Cancel && sink.Cancel->load() ? 1 : 0;
    }
};

const char CancelledMessage[] = "Processing has been cancelled.";
} // namespace

//==============================================================================
// Encoding

std::string MPresetExchange::DecodeHex(const std::string& text)
{
    std::string bytes;
    bytes.reserve(text.size() / 2);
    const auto digit = [](char c) {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        // One wrong character rejects the whole text. ReadReply catches this per line, so only
        // that preset is lost.
        throw MException::General("Invalid character to be converted to a number.");
    };
    // Two digits make one byte, the high one first: "4A" gives 4 * 16 + 10 = 74. The condition i +
    // 1 < size stops before a lone last digit, so "4A4" also gives just that one byte.
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        bytes.push_back(static_cast<char>(digit(text[i]) * 16 + digit(text[i + 1])));
    return bytes;
}

std::string MPresetExchange::Serialise(const MXmlItem& preset)
{
    MMemoryStream stream;
    preset.SaveXML(stream, true, true);
    // Each byte becomes two characters, so 4194304 bytes are the most that pass: they give exactly
    // the 8388608 characters of MaxPresetText. Testing before the encoding avoids building a text
    // that would be thrown away.
    if (stream.GetSize() * 2 > MaxPresetText)
        throw MException::General("Sorry, your presets exceed the maximum size. Please do not include any audio or other "
                                  "huge data in your settings.");
    static const char digits[] = "0123456789ABCDEF";
    std::string hex;
    hex.reserve(static_cast<size_t>(stream.GetSize()) * 2);
    for (long long i = 0; i < stream.GetSize(); ++i)
    {
        // High half first, the order DecodeHex expects: the byte 60 becomes "3C".
        hex.push_back(digits[stream.GetData()[i] >> 4]);
        hex.push_back(digits[stream.GetData()[i] & 15]);
    }
    return hex;
}

//==============================================================================
// The reply

MPresetExchange::Reply MPresetExchange::ReadReply(const std::string& bytes)
{
    if (static_cast<std::int64_t>(bytes.size()) > MaxReplySize)
        throw MException::General("The reply of the online preset exchange is too large.");
    Reply reply;
    std::vector<std::string> lines;
    // The <= lets the loop run once even for an empty reply, so lines has at least one entry and
    // lines.front() below is valid. "OK\n" gives two lines, "OK" and an empty one, which is
    // skipped later.
    for (size_t start = 0; start <= bytes.size();)
    {
        size_t end = bytes.find('\n', start);
        if (end == std::string::npos)
            end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        // Carriage returns go wherever they stand in the line, so CRLF and LF replies read alike.
        std::erase(line, '\r');
        lines.push_back(Trim(line));
        start = end + 1;
    }
    reply.FirstLine = Widen(lines.front());
    reply.ShownText = Widen(bytes.substr(0, MaxShownServerText));
    reply.Accepted = IsOK(lines.front());
    // A refused request leaves Lines empty; the caller has FirstLine and ShownText to explain the
    // refusal.
    if (!reply.Accepted)
        return reply;
    for (const std::string& line : lines)
    {
        if (line.empty() || IsOK(line))
            continue;
        // The entry is made before anything can fail, so a bad line still holds its place with a
        // null Preset. Apply skips such entries, and its log numbers stay equal to the indexes in
        // Lines.
        Reply::Line& entry = reply.Lines.emplace_back();
        try
        {
            // Checked before the line is copied or decoded, so an oversized line costs no further
            // memory and its entry keeps an empty Hex.
            if (static_cast<std::int64_t>(line.size()) > MaxPresetText)
                throw MException::General("A preset of the online preset exchange is too large.");
            entry.Hex = line;
            const std::string data = DecodeHex(line);
            MMemoryStream stream;
            stream.Write(data.data(), static_cast<long long>(data.size()));
            // Writing left the position at the end of the stream; Load has to start at the first
            // byte.
            stream.Seek(0, MStream::SeekFromStart);
            auto element = std::make_unique<MXmlItem>();
            element->Load(stream);
            if (!SameText(element->GetName(), MPresetManager::PresetElement))
                throw MException::General("The online preset exchange sent an element that is no preset.");
            KeepExchangeAttributes(*element);
            // The element moves into the entry only after every check and after the attributes
            // were reduced. A Preset that is not null has therefore passed all of them.
            entry.Preset = std::move(element);
        }
        catch (MException& failure)
        {
            reply.Errors << failure.GetMessage() << "\n";
        }
    }
    return reply;
}

MPresetExchange::Added MPresetExchange::Apply(MXmlItem& tree, Reply& reply, const MDateTime& now, std::string* logLines)
{
    // Finds the exchange folder by element and name or makes it, so the first exchange of a tree
    // needs no preparation.
    MXmlItem& folder = *tree.GetSubItem(MStringT<60>(MPresetManager::FolderElement), Key(MPresetManager::FolderName),
                                       MVariant(MStringT<60>(MPresetManager::OnlineExchangeFolder)));
    bool limited = false;
    std::int64_t limit = 0;
    if (folder.HasAttribute(Key("Timestamp")))
    {
        // GetAttribute without a key reads the attribute that HasAttribute has just found, so no
        // other lookup on the folder may come between them. With a stamp of the 10th at 12:00 the
        // limit is the 9th at 12:00.
        limit = ParseDateTime(folder.GetAttribute().GetString()).DateTimeToSeconds() - ClockAllowanceSeconds;
        limited = true;
    }
    // Only after the old stamp was read: the other way round the limit would be one day before
    // now, and presets sent since an earlier last exchange would be passed over. An unreadable old
    // stamp throws above and stays unchanged.
    folder.SetAttribute(Key("Timestamp"), MVariant(now.GetString()));

    // A preset seen again within the allowance is known by its identity.
    std::unordered_set<std::string> known;
    for (MXmlItem* child = folder.GetFirstChild(); child; child = child->GetNext())
        if (SameText(child->GetName(), MPresetManager::PresetElement))
            try
            {
                known.insert(MPresetManager::GetPresetIDFromAttributes(*child).GetSTDString());
            }
            catch (MException&)
            {
                // A preset without identity is never matched.
            }

    Added added;
    for (size_t n = 0; n < reply.Lines.size(); ++n)
    {
        MXmlItem* preset = reply.Lines[n].Preset.get();
        // Null for a line that failed in ReadReply, whose message is already in Errors.
        if (!preset)
            continue;
        try
        {
            // A preset without a readable time throws here and is reported like any other failed
            // line; the loop goes on with the next one.
            const MDateTime sent = ParseDateTime(preset->GetAttribute(Key(MPresetManager::ExchangeIndex), MStringT<60>()));
            preset->DeleteAttribute(Key(MPresetManager::Favourite));
            // Taken after the favourite mark is gone, from the preset in the form in which it will
            // enter the folder.
            const std::string identity = MPresetManager::GetPresetIDFromAttributes(*preset).GetSTDString();
            // A time equal to the limit counts as known. Without an old stamp no time is tested
            // and the identity alone decides. With the limit on the 9th at 12:00, a preset sent on
            // the 9th at 18:00 passes the time test, and its identity tells whether an earlier
            // exchange brought it.
            if ((limited && sent.DateTimeToSeconds() <= limit) || known.count(identity))
            {
                ++added.Known;
                continue;
            }
            if (logLines)
            {
                // The sender is never logged: received presets carry no address.
                *logLines += "PRESET " + std::to_string(n) + ", " + preset->GetAttribute(Key("PresetID"), MStringT<60>()).GetSTDString() +
                             ", src = \r\n" + reply.Lines[n].Hex + "\r\n\r\n";
            }
            // Adding the identity at once also catches a preset that occurs twice in the same
            // reply: the second one counts as Known.
            known.insert(identity);
            // The release hands the element to the tree and leaves the entry null. Presets that
            // were not added remain with the reply and are destroyed with it.
            folder.AppendChild(reply.Lines[n].Preset.release());
            ++added.New;
        }
        catch (MException& failure)
        {
            reply.Errors << failure.GetMessage() << "\n";
        }
    }
    return added;
}

//==============================================================================
// The request

MStringT<60> MPresetExchange::GetAddress()
{
    if (!ServerAddress.IsEmpty())
        return ServerAddress;
    MStringT<60> address = MCompanyWWW;
    address << Path;
    return address;
}

std::string MPresetExchange::Post(const MStringT<60>& address, const std::vector<std::pair<std::string, MStringT<60>>>& fields,
                                  const std::atomic<bool>* cancel)
{
    MStringT<60> host;
    MStringT<60> path;
    MPORT port = 0;
    MHTTPStream::ParseURL(address, host, path, port);
    MList<MAttribute, 0> form;
    for (const auto& [name, value] : fields)
        form.Add(new MAttribute(MStringAndHashT<24>(MStringT<60>(name.c_str())), MVariant(value)));
    MHTTPStream stream;
    stream.InitPOST(host, path, &form, 443);
    // The reply is bounded as it arrives, and the user may end the wait.
    Sink sink;
    sink.Cancel = cancel;
    // The stream keeps a pointer to sink, so sink has to live until Process has returned.
    stream.SetAnswerCallbacks(&Sink::Write, &Sink::Progress, &sink);
    // Runs after the form and the callbacks are set, so the function sees the complete request and
    // has the last word on it.
    if (PrepareRequest)
        PrepareRequest(stream);
    bool done = false;
    try
    {
        done = stream.Process(1);
    }
    catch (MException&)
    {
        // Ending the transfer from a callback can surface as an exception of the stream. The real
        // cause is looked up here, cancellation before size, and an exception with neither cause
        // passes on unchanged.
        if (cancel && cancel->load())
            throw MException::General(CancelledMessage);
        if (sink.TooLarge)
            throw MException::General("The reply of the online preset exchange is too large.");
        throw;
    }
    // The same two causes are tested again for a Process that returns instead of throwing. A
    // cancellation that arrives just as the transfer completes still discards the reply.
    if (cancel && cancel->load())
        throw MException::General(CancelledMessage);
    if (sink.TooLarge)
        throw MException::General("The reply of the online preset exchange is too large.");
    if (!done)
        throw MException::NetworkFailure(MStringT<60>::Format("The online preset exchange at {0} could not be reached.").arg(host));
    // Data is a member of a local object, which a plain return would copy; the move avoids
    // duplicating up to 64 MB.
    return std::move(sink.Data);
}

//==============================================================================
// The exchange

namespace
{
// The text is read as markup, so whatever comes from outside must be escaped first or go through
// ShowPlain.
void ShowMarkup(MControl& parent, const MStringT<60>& markup, bool error)
{
    MControlServices* services = MControlServices::Get();
    if (!services)
        return;
    auto* document = new MSTML();
    MContent content(document);
    document->Load(markup);
    if (error)
        services->ShowError(parent, content);
    else
        services->ShowInfo(parent, content);
}

/** Server and error texts are shown as they are, never read as markup. */
void ShowPlain(MControl& parent, const MStringT<60>& text, bool error)
{
    if (MControlServices* services = MControlServices::Get())
    {
        const MContent content(text, MSet<char>(0));
        if (error)
            services->ShowError(parent, content);
        else
            services->ShowInfo(parent, content);
    }
}

/** Runs the request on a worker thread while the progress window paints; closing the window cancels it. */
std::string PostWithProgress(MControl& parent, const std::vector<std::pair<std::string, MStringT<60>>>& fields)
{
    std::atomic<bool> cancel{false};
    const MStringT<60> address = MPresetExchange::GetAddress();
    // The lambda holds references to address, fields and cancel, so none of them may go before the
    // worker has ended. The guard below sees to that on every way out.
    std::future<std::string> reply = std::async(std::launch::async, [&] { return MPresetExchange::Post(address, fields, &cancel); });
    struct CancelOnExit
    {
        std::atomic<bool>& Cancel;
        std::future<std::string>& Reply;
        ~CancelOnExit()
        {
            // After a normal get() the future is no longer valid and nothing happens here. If the
            // progress window throws earlier, the worker is told to stop and waited for, instead
            // of the exit blocking until the whole transfer is over. The guard is declared after
            // the objects the worker uses and so is destroyed before them.
            if (Reply.valid())
            {
                Cancel = true;
                Reply.wait();
            }
        }
    } guard{cancel, reply};
    std::unique_ptr<MProgressWindowOwner> owner;
    MProgressWindow* progress = nullptr;
    // A parent without a module gets no progress window; the loop below then only waits for the
    // reply.
    if (parent.Module)
    {
        owner = std::make_unique<MProgressWindowOwner>(parent, MContent("Performing online preset exchange"), 0.0, 3.0, 1.0,
                                                       1, 1, MStringT<60>());
        progress = owner->OwnedWindow;
        // Cancelling must arrive as a flag the loop can read, not as an exception out of the
        // message handling, so that the loop can wait for the worker to end in order.
        progress->CancellationThrows = false;
    }
    // The wait of 20 ms is also the pace of the window: its messages are handled up to about 50
    // times a second.
    while (reply.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready)
    {
        if (!progress)
            continue;
        progress->FlushMessagesOfThisWindow();
        // The loop does not end here. It goes on until the worker has noticed the flag, and Post
        // then reports the cancellation as its own exception.
        if (progress->CancelRequested || !progress->IsVisibleButMayBeEmpty(true))
            cancel = true;
    }
    // Returns the bytes or throws again, on this thread, what Post threw on the worker.
    return reply.get();
}
} // namespace

// A null preset means download only. Returns the number of presets added, which is 0 after a
// refusal, a "no" or an error, but also after a successful submission that brought nothing new. A
// failure after the server accepted may reload the tree, so callers must not use preset or other
// pointers into it afterwards.
int MPresetManager::PerformOnlineExchange(MXmlItem* preset, MControl& parent)
{
    MControlServices* services = MControlServices::Get();
    // Becomes true once the server has accepted. Before that the tree is untouched, so a failure
    // needs no reload.
    bool changed = false;
    try
    {
        // Submitted presets get this attribute below, and received ones carry it because Apply
        // adds none without a readable value. It therefore marks both kinds as not to be sent.
        if (preset && preset->HasAttribute(ExchangeIndex))
        {
            ShowMarkup(parent,
                       "<l1>You need to select your own new preset to submit via the online preset exchange!</l1><p><p>The "
                       "selected preset has already been submitted or hasn't been created by yourself. You cannot submit the "
                       "same preset more than once. The success of the online preset exchange program depends on the "
                       "community being able and willing to create and share good presets.",
                       true);
            return 0;
        }
        // Calling an unset std::function throws std::bad_function_call, which the MException
        // handler below would not catch.
        const MStringT<60> email = MPresetExchange::UserEMail ? MPresetExchange::UserEMail() : MStringT<60>();
        MStringT<60> sentEMail;
        if (preset)
        {
            MStringT<60> question =
                MStringT<60>::Format(
                    "<l2>You are going to submit the selected preset {0} via the online preset exchange system. Please make "
                    "sure the preset follows the rules:</l2><p><p>- The preset needs to be created by yourself. You must not "
                    "use a commercial preset you have obtained from some 3rd party for example.<p><p>- The preset must not "
                    "be a complete garbage. Please do not submit some random nonsense just to test the feature for "
                    "example.<p><p>- Please name your preset well. There may be a pretty large number of presets for some "
                    "plugins. It is therefore necessary to name them well enough. The names don't need to make sense for "
                    "creative causes for example, but names such as 'my preset' or '123' are generally just wrong.<p><p>")
                    .arg(MEscapeConvertor::ConvertToXML(preset->GetAttribute(Key(PresetName), MStringT<60>())));
            if (!email.IsEmpty())
                question << MStringT<60>(MStringT<60>::Format("Your e-mail address {0} is sent with the preset, so that the "
                                                              "exchange can reach you; it is not stored in the preset.<p><p>")
                                             .arg(MEscapeConvertor::ConvertToXML(email)));
            question << "<l2>Are you sure you want to proceed?";
            // Without the services the question cannot be asked, and nothing is sent unasked.
            if (!services || !services->AskYesNo(parent, question, true))
                return 0;
            sentEMail = email;
        }

        // The one time of this exchange: it becomes the preset's ExchangeIndex, the "timestamp"
        // field and, through Apply, the folder's Timestamp.
        const MDateTime now = MDateTime::GetCurrentUTC();
        const MStringT<60> stamp = now.GetString();
        std::string hex;
        if (preset)
        {
            // The stamps go on a copy: the preset in the tree gets them only once the server took it.
            MXmlItem copy;
            copy = *preset;
            copy.SetAttribute(Key(ExchangeIndex), MVariant(stamp));
            copy.SetAttribute(Key("PresetID"), MVariant(ProductName));
            // A preset that is too large throws here, before any connection is made.
            hex = MPresetExchange::Serialise(copy);
        }
        // A download sends the same five fields, with "preset" and "email" empty.
        const std::vector<std::pair<std::string, MStringT<60>>> fields = {
            {"id", ProductName},
            {"cmd", MStringT<60>("submit")},
            {"preset", Widen(hex)},
            {"timestamp", stamp},
            {"email", sentEMail},
        };
        const std::string bytes = PostWithProgress(parent, fields);
        MPresetExchange::Reply reply = MPresetExchange::ReadReply(bytes);
        if (!reply.Accepted)
        {
            MStringT<60> text("Online Preset Exchange server reported an error:\n\n");
            text << reply.FirstLine << "\n" << reply.ShownText;
            ShowPlain(parent, text, true);
            return 0;
        }
        // Set before the first change to the tree, so a failure in any step from here on leads to
        // the reload.
        changed = true;
        if (preset)
        {
            preset->SetAttribute(Key(ExchangeIndex), MVariant(stamp));
            preset->SetAttribute(Key("PresetID"), MVariant(ProductName));
        }

        const MStringT<60> debug = MModule::GetDataPath_File_User_RootLevel("DEBUG.xml", 0);
        // The mere presence of the file switches the log on; its content is not read here.
        const bool logging = MFile::IsFile(debug);
        std::string log;
        const MPresetExchange::Added added = MPresetExchange::Apply(PresetTree, reply, now, logging ? &log : nullptr);
        // A submission is stored even when nothing new arrived, because the preset's own stamps
        // must be kept. A download without new presets leaves the file alone, and the folder's new
        // Timestamp stays in memory until the tree is next stored.
        if (added.New > 0 || preset)
            StorePresetFile();
        // In one step, as every file that takes another's place.
        if (logging)
            MFile::WriteInOneStep(MModule::GetDataPath_File_User_RootLevel("OnlinePresetExchangeLog.txt", 0), log.data(),
                                  static_cast<long long>(log.size()));
        // Shown as information, not as an error: the good lines have already been added and
        // stored, and the result message still follows.
        if (!reply.Errors.IsEmpty())
        {
            MStringT<60> text("There have been errors:\n\n");
            text << reply.Errors;
            ShowPlain(parent, text, false);
        }
        if (added.New > 0)
            ShowMarkup(parent,
                       MStringT<60>::Format("<l1>Preset download has successfully been finished.</l1><p><p>{0} new presets have "
                                            "been added to the folder ONLINE EXCHANGE. {1} presets have already been "
                                            "downloaded previously.")
                           .arg(added.New)
                           .arg(added.Known),
                       false);
        else
            ShowMarkup(parent,
                       "<l1>Preset download has successfully been finished.</l1><p><p>No new presets are currently available in "
                       "the online preset exchange database.",
                       false);
        return added.New;
    }
    catch (MException& failure)
    {
        ShowPlain(parent, failure.GetMessage(), true);
        // What the failed exchange left in memory goes: the file holds what is true.
        if (changed)
            try
            {
                // Replaces the changed tree with the stored one, so a submitted preset whose
                // storing failed loses its stamps again.
                LoadXMLForced();
            }
            catch (MException&)
            {
                // The next load tries again.
            }
        return 0;
    }
}

//==============================================================================
// The window's buttons

void MPresetManager::MPresetWindow::OnOnlinePresetExchange(MOnNotifyParams&)
{
    MXmlItem* preset = List->GetPreset(List->GetCurrent());
    // Passing null on would turn the click into a plain download, so without a selected preset
    // nothing happens.
    if (!preset)
        return;
    Manager.PerformOnlineExchange(preset, *this);
    // Whatever happened, the window shows the tree as it now is.
    ReloadTree();
}

void MPresetManager::MPresetWindow::OnOnlinePresetExchangeDownload(MOnNotifyParams&)
{
    // Null submits nothing, so no question is asked and no e-mail address is sent.
    Manager.PerformOnlineExchange(nullptr, *this);
    ReloadTree();
}
