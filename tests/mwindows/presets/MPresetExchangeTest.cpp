/*
 * Checks the online preset exchange in two stages. The first tests feed text straight into
 * ReadReply, Apply, Serialise and DecodeHex; the later ones run PerformOnlineExchange or Post
 * against a local HTTPS server written in Python. Test and server talk through files in a shared
 * folder: the test writes the reply, the server records each request body. Each of the later tests
 * builds an Exchange, which sets static hooks of MPresetExchange and clears them at its end, so
 * two of them must not exist at once. The request count is noted before a call, because the server
 * lives on through all tests.
 */
#include "mwindows/presets/MPresetExchange.h"

#include "kernel/MException.h"
#include "kernel/MHTTPStream.h"
#include "kernel/MVariant.h"
#include "mwindows/controls/MProgressWindow.h"
#include "mwindows/presets/MPresetManager.h"

#include "../../common/MNameEvents.h"
#include "../../net/MNetTestServers.h"
#include "../support/MTestControlServices.h"
#include "../support/MTestGUI.h"
#include "PresetTestSupport.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <thread>

using namespace PresetTest;

namespace
{
//==============================================================================
// The exchange's stand-in on 127.0.0.1 (one per test process)

struct ExchangeServer
{
    // The order of these three members matters: the certificates are made inside the folder, and
    // the server is started with both.
    std::string Folder = MNetTest::MakeTempFolder("kestowe-exchange-");
    MNetTest::MTestCertificates Certificates{Folder};
    MNetTest::MFaultServer Server{Folder, Folder, Certificates,
                                  std::string(KESTOWE_SOURCE_DIR) + "/tests/tools/preset_exchange_server.py"};
    ~ExchangeServer()
    {
        // The overload with an error code does not throw, so a folder that cannot be removed does
        // not end the process from within a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(Folder, ignored);
    }
    // The reply stays in force until the next call, also for later tests; tests that set a
    // stalling or oversized reply therefore put a plain OK back.
    void Reply(const std::string& bytes) { MNetTest::WriteText(Folder + "/reply.bin", bytes); }
    int Requests() const
    {
        // Bodies are numbered from 1 without gaps, so counting stops at the first number without a
        // file: with body-1 and body-2 present the result is 2.
        int count = 0;
        while (std::filesystem::exists(Folder + "/body-" + std::to_string(count + 1) + ".txt"))
            ++count;
        return count;
    }
    // The number counts from 1, so the request following a noted count is read with that count
    // plus 1.
    std::string Body(int n) const { return MNetTest::ReadText(Folder + "/body-" + std::to_string(n) + ".txt"); }
    // The server's own verdict on the request; the submission test expects the text "ok".
    std::string Check(int n) const { return MNetTest::ReadText(Folder + "/check-" + std::to_string(n) + ".txt"); }
};

ExchangeServer& Server()
{
    // Created on first use, so the tests that only parse text never start the server, and then
    // shared until the process ends.
    static ExchangeServer server;
    return server;
}

/** A manager with a presets file in a scratch home that trusts the stand-in and reaches it for the exchange. */
struct Exchange
{
    // Declared first and therefore destroyed last, so the folders exist for as long as the manager
    // and the windows do.
    Folders Scratch;
    MTestGUI GUI;
    MTestControlServices Services;
    FakePresetObject Object;
    MPresetManager Manager;
    MWindow* Owner = nullptr;
    // Owned here and freed in the destructor. libcurl does not copy the list, so it has to outlive
    // every request that uses it.
    curl_slist* ConnectTo = nullptr;

    explicit Exchange(const std::string& file)
    {
        std::filesystem::create_directories(Scratch.Root("etc/ssl"));
        // Puts the test's own certificate authority where the client looks for trusted ones under
        // the scratch root; without it the TLS handshake would be refused.
        std::filesystem::copy_file(Server().Certificates.CA, Scratch.Root("etc/ssl/cert.pem"));
        MScratchFolder::Write(Scratch.User("Demo.presets"), file);
        Manager.Initialize(Object, "Demo", nullptr, MStringT<60>());
        Manager.LoadXML();
        Owner = &GUI.MakeWindow("owner", MVector2DT<int>(200, 200));
        GUI.Show(*Owner);
        MPresetExchange::ServerAddress = MStringT<60>("https://127.0.0.1/monlinepresetexchangev11.php");
        // The form is host, port, host to connect to, port to connect to. With the server on port
        // 40123, a connection meant for port 443 goes to 40123 instead, while the URL and the
        // certificate check still see the address without a port.
        const std::string line = "127.0.0.1:443:127.0.0.1:" + std::to_string(Server().Server.Port);
        ConnectTo = curl_slist_append(nullptr, line.c_str());
        // The hook captures this object and is stored statically, so it must be cleared before the
        // object goes.
        MPresetExchange::PrepareRequest = [this](MHTTPStream& stream) {
            curl_easy_setopt(static_cast<CURL*>(stream.Handle), CURLOPT_CONNECT_TO, ConnectTo);
        };
    }
    ~Exchange()
    {
        MPresetExchange::ServerAddress = MStringT<60>();
        // Cleared before the list is freed, so no later request can reach the list or this object
        // through the hook.
        MPresetExchange::PrepareRequest = nullptr;
        // Set by single tests and not by the constructor; clearing it here keeps an address from
        // passing into the next test.
        MPresetExchange::UserEMail = nullptr;
        curl_slist_free_all(ConnectTo);
    }
    // Needs at least one preset or folder in the tree, as the pointer is not checked.
    MXmlItem& First() { return *Manager.PresetTree.GetFirstChild(); }
    MXmlItem* Folder()
    {
        // Null as long as no exchange has been accepted, which the tests use as the sign that
        // nothing was changed.
        return Manager.PresetTree.GetExistingSubItem("Directory", "Name", MVariant(MStringT<60>("ONLINE EXCHANGE")));
    }
    /** The presets file from disk. */
    std::unique_ptr<MXmlItem> OnDisk()
    {
        // Loads into a fresh tree, so a check on it proves what was saved and not merely what the
        // manager holds in memory.
        auto tree = std::make_unique<MXmlItem>();
        tree->Load(Folders::Lib(Scratch.User("Demo.presets")));
        return tree;
    }
};

/** The hexadecimal line of a preset written as text XML. */
std::string Line(const std::string& xml)
{
    return MPresetExchange::Serialise(*Parse(xml));
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    // The search goes on behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. The searched text must not be empty, or the loop would not end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}
} // namespace

//==============================================================================
// Reading replies (no network)

TEST(MPresetExchangeTest, RepliesAreAcceptedOnlyAfterOKAndKeepOnlyTheExchangeAttributes)
{
    // Mixes attributes that belong to the exchange with some that must not come in from outside:
    // EMail, Favourite and Extra.
    const std::string preset = Line(R"(<preset name="P" info="i" ExchangeIndex="2024-06-01 00:00:00" PresetID="Demo" EMail="x@y.z" Favourite="1" Extra="e" SharedAttribute0="s"><state value="1"/></preset>)");
    struct Case
    {
        std::string Bytes;
        bool Accepted;
        std::string First;
        size_t Presets;
        std::string Errors;
    };
    // The first line decides: spaces around it and its case do not matter, but an empty reply is a
    // refusal. After it, blank lines and a repeated OK are skipped silently, and a line that
    // cannot be read adds to Errors without turning the whole reply into a refusal.
    const std::vector<Case> cases = {
        {" ok \r\n", true, "ok", 0, ""},
        {"DENIED quota", false, "DENIED quota", 0, ""},
        {"", false, "", 0, ""},
        {"OK\n" + preset + "\r\n\nOK\n", true, "OK", 1, ""},
        {"OK\n" + preset + "0\n", true, "OK", 1, ""},
        {"OK\nXYZ\n", true, "OK", 0, "Invalid character to be converted to a number.\n"},
        {"OK\n" + Line("<folder/>") + "\n", true, "OK", 0, "The online preset exchange sent an element that is no preset.\n"},
    };
    for (const Case& c : cases)
    {
        MPresetExchange::Reply reply = MPresetExchange::ReadReply(c.Bytes);
        EXPECT_EQ(reply.Accepted, c.Accepted) << c.Bytes;
        EXPECT_EQ(reply.FirstLine.GetSTDString(), c.First);
        // Counts lines that hold a preset instead of taking the size of Lines, because a failed
        // line can stay in the list with a null preset.
        size_t presets = 0;
        for (auto& line : reply.Lines)
            presets += line.Preset ? 1 : 0;
        EXPECT_EQ(presets, c.Presets) << c.Bytes;
        EXPECT_EQ(reply.Errors.GetSTDString(), c.Errors) << c.Bytes;
    }
    // This reply has no line break at its end; the last line must be read all the same.
    MPresetExchange::Reply reply = MPresetExchange::ReadReply("OK\n" + preset);
    MXmlItem& kept = *reply.Lines.at(0).Preset;
    EXPECT_EQ(Attr(kept, "EMail"), "<none>") << "the sender's address never comes in";
    EXPECT_EQ(Attr(kept, "Favourite"), "<none>");
    EXPECT_EQ(Attr(kept, "Extra"), "<none>");
    EXPECT_EQ(Attr(kept, "SharedAttribute0"), "s");
    EXPECT_EQ(Attr(kept, "PresetID"), "Demo");
    EXPECT_EQ(Attr(*kept.GetExistingSubItem("state"), "value"), "1") << "the settings stay";
}

TEST(MPresetExchangeTest, RepliesAndLinesAreBoundedAndABombFailsItsLine)
{
    // A reply over the limit throws as a whole, whereas a single oversized line is only noted in
    // Errors, as the next check shows.
    EXPECT_THROW(MPresetExchange::ReadReply(std::string(MPresetExchange::MaxReplySize + 1, 'O')), MException);
    // The line consists of valid hexadecimal digits, so its length is the only reason to refuse
    // it.
    MPresetExchange::Reply longLine = MPresetExchange::ReadReply("OK\n" + std::string(MPresetExchange::MaxPresetText + 2, 'A'));
    EXPECT_EQ(longLine.Errors.GetSTDString(), "A preset of the online preset exchange is too large.\n");
    // zlib of text XML whose plain form exceeds the loaders' bound.
    std::string xml = "<preset name=\"bomb\" info=\"";
    // The run of one letter alone exceeds the document limit, yet compresses to a tiny part of its
    // size.
    xml.append(static_cast<size_t>(MXmlItem::MaxDocumentSize) + 16, 'a');
    xml += "\"/>";
    std::string bomb;
    {
        const std::string path = MNetTest::MakeTempFolder("kestowe-bomb-") + "/bomb";
        MNetTest::WriteText(path, xml);
        bomb = MNetTest::Capture("python3 -c 'import sys,zlib;sys.stdout.write(zlib.compress(open(sys.argv[1],\"rb\").read(),9).hex())' " + path);
        std::filesystem::remove_all(std::filesystem::path(path).parent_path());
    }
    // Makes sure that the compressed line is short, so it has to be stopped while being unpacked
    // and not because of its length.
    ASSERT_LT(bomb.size(), 200000u);
    MPresetExchange::Reply reply = MPresetExchange::ReadReply("OK\n" + bomb + "\n" + Line("<preset name=\"a\" ExchangeIndex=\"2024-01-01 00:00:00\"/>"));
    // The failed line keeps its place with a null preset, so the positions of the lines after it
    // do not shift.
    ASSERT_EQ(reply.Lines.size(), 2u);
    EXPECT_EQ(reply.Lines[0].Preset, nullptr);
    EXPECT_NE(reply.Lines[1].Preset, nullptr) << "the next line is read as usual";
    EXPECT_FALSE(reply.Errors.IsEmpty());
}

TEST(MPresetExchangeTest, OnlyNewPresetsAreAddedOnceAndTheTimestampKeepsItsForm)
{
    auto tree = Parse(R"(<D><Directory Name="ONLINE EXCHANGE" Timestamp="2024-05-01 12:00:00"><preset name="Seen" ExchangeIndex="2024-05-01 11:00:00" PresetID="Demo"/></Directory></D>)");
    // Five lines against a folder stamped 12:00 on May 1: Old is a month behind and counts as
    // known, Skewed is only 4 hours behind and is added, Seen is in the folder already, NoIndex
    // has no time to parse and becomes an error, and the second Skewed repeats the first. That
    // gives 1 new and 3 known.
    const std::string reply = "OK\n" + Line(R"(<preset name="Old" ExchangeIndex="2024-04-01 00:00:00" PresetID="Demo"/>)") + "\n" +
                              Line(R"(<preset name="Skewed" ExchangeIndex="2024-05-01 08:00:00" PresetID="Demo" Favourite="1"/>)") + "\n" +
                              Line(R"(<preset name="Seen" ExchangeIndex="2024-05-01 11:00:00" PresetID="Demo"/>)") + "\n" +
                              Line(R"(<preset name="NoIndex"/>)") + "\n" +
                              Line(R"(<preset name="Skewed" ExchangeIndex="2024-05-01 08:00:00" PresetID="Demo"/>)") + "\n";
    MPresetExchange::Reply read = MPresetExchange::ReadReply(reply);
    MDateTime now = MDateTime::ParseString("2024-05-02 09:30:05");
    std::string log;
    const MPresetExchange::Added added = MPresetExchange::Apply(*tree, read, now, &log);
    EXPECT_EQ(added.New, 1) << "a clock a few hours behind still delivers; one seen before does not come twice";
    EXPECT_EQ(added.Known, 3);
    // Apply adds its own errors to the reply it was given; this one comes from the preset without
    // an ExchangeIndex.
    EXPECT_EQ(read.Errors.GetSTDString(), "Invalid datetime format.\n");
    MXmlItem& folder = *tree->GetFirstChild();
    // The folder takes over the time passed in, not the newest time among the presets received.
    EXPECT_EQ(Attr(folder, "Timestamp"), "2024-05-02 09:30:05");
    EXPECT_EQ(Attr(*folder.GetLastChild(), "name"), "Skewed");
    EXPECT_EQ(Attr(*folder.GetLastChild(), "Favourite"), "<none>");
    // The number is the position of the line in the reply, counted from 0: Old is 0 and Skewed is
    // 1. The log repeats the line as received, so the Favourite attribute dropped from the tree is
    // still packed in it.
    const std::string expectedLog = "PRESET 1, Demo, src = \r\n" + Line(R"(<preset name="Skewed" ExchangeIndex="2024-05-01 08:00:00" PresetID="Demo" Favourite="1"/>)") + "\r\n\r\n";
    EXPECT_EQ(log, expectedLog);

    // A time stored without its separators cannot be parsed. This throws instead of becoming an
    // entry in Errors, since without it no preset can be judged as new.
    auto broken = Parse(R"(<D><Directory Name="ONLINE EXCHANGE" Timestamp="20240501"/></D>)");
    EXPECT_THROW(MPresetExchange::Apply(*broken, read, now, nullptr), MException);
}

TEST(MPresetExchangeTest, TheSerialisedPresetIsBounded)
{
    auto small = Parse(R"(<preset name="a"/>)");
    const std::string hex = MPresetExchange::Serialise(*small);
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos);
    // Two digits make one byte, so a single digit left over at the end adds nothing to the size.
    EXPECT_EQ(MPresetExchange::DecodeHex(hex + "F").size(), hex.size() / 2) << "a trailing odd digit is ignored";
    // Random settings hardly compress: 2.8 MB of them stay within the bound, 4.5 MB do not.
    auto make = [](size_t bytes) {
        auto preset = Parse(R"(<preset name="big"/>)");
        std::string data(bytes, '\0');
        // A fixed start value gives the same bytes in every run, so the compressed size and the
        // outcome do not vary.
        std::uint32_t state = 12345;
        for (char& c : data)
            c = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
        preset->SetValue(data.data(), static_cast<int64_t>(data.size()), false);
        return preset;
    };
    EXPECT_NO_THROW(MPresetExchange::Serialise(*make(2800000)));
    // Caught by hand instead of with EXPECT_THROW, because the text shown to the user is checked
    // as well.
    try
    {
        MPresetExchange::Serialise(*make(4500000));
        ADD_FAILURE() << "too large";
    }
    catch (MException& failure)
    {
        EXPECT_EQ(failure.GetMessage().GetSTDString(), "Sorry, your presets exceed the maximum size. Please do not include any audio or other huge data in your settings.");
    }
}

//==============================================================================
// Against the stand-in

TEST(MPresetExchangeTest, ASubmissionSendsTheFieldsInOrderAndStampsThePresetOnlyAfterAcceptance)
{
    // The name holds characters of two and three UTF-8 bytes, which have to arrive at the server
    // unharmed.
    Exchange exchange(R"(<D><preset name="Pad é€" info="warm"><state value="1"/></preset><Directory Name="ONLINE EXCHANGE" Timestamp="2024-05-01 12:00:00"/></D>)");
    MPresetExchange::UserEMail = [] { return MStringT<60>("me@example.org"); };
    // Old lies before the folder's Timestamp and must not be added; New lies far after it and
    // carries the address of somebody else, which must be dropped.
    Server().Reply("OK\n" + Line(R"(<preset name="Old" ExchangeIndex="2024-03-01 00:00:00" PresetID="Demo"/>)") + "\n" +
                   Line(R"(<preset name="New" ExchangeIndex="2030-01-01 00:00:00" PresetID="Demo" EMail="other@example.org"/>)") + "\n");
    const int before = Server().Requests();
    exchange.Services.YesNoAnswers = {true};
    // The result is the number of presets added, here only New, and does not count the one
    // submitted.
    EXPECT_EQ(exchange.Manager.PerformOnlineExchange(&exchange.First(), *exchange.Owner), 1);
    ASSERT_EQ(Server().Requests(), before + 1);
    EXPECT_EQ(Server().Check(before + 1), "ok");
    const std::string body = Server().Body(before + 1);
    std::smatch match;
    // Fixes the order of the fields and their percent encoding, in which even the hyphen and the
    // dot are escaped. The timestamp is captured for the comparisons below.
    ASSERT_TRUE(std::regex_match(body, match, std::regex("id=Demo&cmd=submit&preset=([0-9A-F]+)&timestamp=(\\d{4}%2D\\d\\d%2D\\d\\d%20\\d\\d%3A\\d\\d%3A\\d\\d)&email=me%40example%2Eorg")))
        << body;
    // Undoes the encoding, so that 2024%2D05%2D01%2012%3A00%3A00 becomes 2024-05-01 12:00:00, the
    // form in which the tree stores it.
    const std::string stamp = Replace(Replace(Replace(match[2].str(), "%2D", "-"), "%20", " "), "%3A", ":");
    const std::string xml = MNetTest::ReadText(Server().Folder + "/preset-" + std::to_string(before + 1) + ".xml");
    EXPECT_NE(xml.find("name=\"Pad é€\""), std::string::npos) << xml;

    ASSERT_EQ(exchange.Services.CallsOf("AskYesNo").size(), 1u);
    EXPECT_NE(exchange.Services.CallsOf("AskYesNo")[0].find("me@example.org"), std::string::npos) << "the question names the address";
    auto disk = exchange.OnDisk();
    MXmlItem& submitted = *disk->GetFirstChild();
    EXPECT_EQ(Attr(submitted, "PresetID"), "Demo");
    EXPECT_EQ(Attr(submitted, "EMail"), "<none>") << "the address is stored nowhere";
    // One time serves for the whole exchange: the value sent becomes the index of the submitted
    // preset and also the Timestamp of the folder.
    EXPECT_EQ(Attr(submitted, "ExchangeIndex"), stamp);
    MXmlItem* folder = disk->GetExistingSubItem("Directory", "Name", MVariant(MStringT<60>("ONLINE EXCHANGE")));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(Attr(*folder, "Timestamp"), stamp);
    MPointerList<MXmlItem, 0> received;
    // Searches all levels, so the check does not depend on whether received presets are sorted
    // into subfolders.
    folder->GetListOfSubItemsAnyLevel("preset", received);
    ASSERT_EQ(received.Count, 1);
    EXPECT_EQ(Attr(*received[0], "name"), "New");
    MXmlItem unpacked;
    // The received preset is unpacked first, since an address could otherwise go unnoticed inside
    // its packed settings.
    MPresetManager::LoadPresetXML(*received[0], unpacked);
    EXPECT_EQ(Attr(unpacked, "EMail"), "<none>");
}

TEST(MPresetExchangeTest, DownloadsSendNoAddressAndShowTheServersAnswersAsText)
{
    struct Case
    {
        // Call names the service expected to show the message, and an empty Shown means that only
        // the call itself is checked.
        std::string Reply;
        const char* Call;
        std::string Shown;
    };
    const std::string good = Line(R"(<preset name="G" ExchangeIndex="2030-01-01 00:00:00" PresetID="Demo"/>)");
    // A refusal shows the first line and then the text once more, so an empty reply leaves just
    // two line breaks. The tags have to appear as typed. An unreadable line is reported through
    // ShowInfo, because the exchange as a whole was accepted.
    const std::vector<Case> cases = {
        {" ok \r\n", "ShowInfo", ""},
        {"DENIED <b>quota</b>", "ShowError", "Online Preset Exchange server reported an error:\n\nDENIED <b>quota</b>\nDENIED <b>quota</b>"},
        {"", "ShowError", "Online Preset Exchange server reported an error:\n\n\n"},
        {"STATUS 500", "ShowError", "The server returned HTTP error 500."},
        {"OK\nXYZ\n" + good + "\n", "ShowInfo", "There have been errors:\n\nInvalid character to be converted to a number.\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.Reply);
        // A new set for each case, so that a folder created by an accepted exchange cannot be
        // mistaken for the work of the next one.
        Exchange exchange(R"(<D><preset name="Mine"/></D>)");
        // An address is available on purpose; the request must still leave the email field empty,
        // because nothing is submitted.
        MPresetExchange::UserEMail = [] { return MStringT<60>("me@example.org"); };
        Server().Reply(c.Reply);
        const int before = Server().Requests();
        exchange.Manager.PerformOnlineExchange(nullptr, *exchange.Owner);
        ASSERT_EQ(Server().Requests(), before + 1);
        EXPECT_TRUE(std::regex_match(Server().Body(before + 1), std::regex("id=Demo&cmd=submit&preset=&timestamp=[0-9%A-F]+&email=")))
            << Server().Body(before + 1);
        const std::vector<std::string> calls = exchange.Services.CallsOf(c.Call);
        ASSERT_FALSE(calls.empty());
        if (!c.Shown.empty())
        {
            EXPECT_EQ(calls[0], std::string(c.Call) + " owner \"" + c.Shown + "\"");
        }
        // An accepted reply creates the folder even when it brings no preset, as in the first
        // case.
        EXPECT_EQ(exchange.Folder() != nullptr, c.Call == std::string("ShowInfo")) << "a refused exchange changes nothing";
    }
}

TEST(MPresetExchangeTest, OwnPresetsAndAnswerNoSendNothingAndAFailedTransferLeavesThePresetSubmittable)
{
    // The first preset already carries an ExchangeIndex, which marks it as coming from the
    // exchange; submitting it must end in an error before any question or request.
    Exchange exchange(R"(<D><preset name="Theirs" ExchangeIndex="7"/><preset name="Mine"><state value="1"/></preset></D>)");
    const int before = Server().Requests();
    EXPECT_EQ(exchange.Manager.PerformOnlineExchange(&exchange.First(), *exchange.Owner), 0);
    EXPECT_EQ(exchange.Services.CallsOf("ShowError").size(), 1u);
    MXmlItem& mine = *exchange.First().GetNext();
    exchange.Services.YesNoAnswers = {false};
    EXPECT_EQ(exchange.Manager.PerformOnlineExchange(&mine, *exchange.Owner), 0);
    EXPECT_EQ(Server().Requests(), before) << "nothing was sent";

    Server().Reply("STATUS 500");
    exchange.Services.YesNoAnswers = {true};
    EXPECT_EQ(exchange.Manager.PerformOnlineExchange(&mine, *exchange.Owner), 0);
    EXPECT_EQ(Server().Requests(), before + 1);
    // Fetched anew from the tree instead of using the earlier reference, which need not survive an
    // exchange that reloads the tree.
    MXmlItem& again = *exchange.Manager.PresetTree.GetFirstChild()->GetNext();
    EXPECT_FALSE(again.HasAttribute("ExchangeIndex")) << "the stamp waits for the server's acceptance";
    // Checked on disk as well, since a stamp saved too early would keep the preset from ever being
    // submitted again.
    EXPECT_FALSE(exchange.OnDisk()->GetFirstChild()->GetNext()->HasAttribute("ExchangeIndex"));
}

TEST(MPresetExchangeTest, TheDebugLogHoldsThreeLinesPerNewPresetAndNoAddress)
{
    Exchange exchange(R"(<D><preset name="Mine"/></D>)");
    // The presence of this file in the user's data folder switches the log on.
    MScratchFolder::Write(exchange.Scratch.User("DEBUG.xml"), "<debug/>");
    const std::string line = Line(R"(<preset name="G" ExchangeIndex="2030-01-01 00:00:00" PresetID="Demo" EMail="other@example.org"/>)");
    Server().Reply("OK\n" + line + "\n");
    // The log of an earlier exchange is replaced in one rename, a link at its name too, which is
    // never written through.
    const std::string logFile = exchange.Scratch.User("OnlinePresetExchangeLog.txt");
    MScratchFolder::Write(exchange.Scratch.User("outside.txt"), "canary");
    std::filesystem::create_symlink(exchange.Scratch.User("outside.txt"), logFile);
    const std::filesystem::path place(logFile);
    // Watches what happens to the log's name in its folder during the exchange; the events must be
    // those of a finished file renamed into place.
    EXPECT_EQ(ChangesAtName(place.parent_path().string(), place.filename().string(),
                            [&] { EXPECT_EQ(exchange.Manager.PerformOnlineExchange(nullptr, *exchange.Owner), 1); }),
              WrittenInOneStep());
    // Position 0, as the reply has a single line, which is logged as it was received.
    EXPECT_EQ(MNetTest::ReadText(logFile), "PRESET 0, Demo, src = \r\n" + line + "\r\n\r\n");
    // The former target of the link is untouched, so the link itself was replaced.
    EXPECT_EQ(MNetTest::ReadText(exchange.Scratch.User("outside.txt")), "canary");
}

TEST(MPresetExchangeTest, AnOversizedReplyIsRefusedAndNothingIsSaved)
{
    Exchange exchange(R"(<D><preset name="Mine"/></D>)");
    // The letters alone fill the limit, and the three bytes in front of them push the reply over
    // it.
    Server().Reply("OK\n" + std::string(MPresetExchange::MaxReplySize, 'A'));
    const std::int64_t written = ModifiedNanoseconds(exchange.Scratch.User("Demo.presets"));
    EXPECT_EQ(exchange.Manager.PerformOnlineExchange(nullptr, *exchange.Owner), 0);
    ASSERT_EQ(exchange.Services.CallsOf("ShowError").size(), 1u);
    EXPECT_EQ(exchange.Services.CallsOf("ShowError")[0], "ShowError owner \"The reply of the online preset exchange is too large.\"");
    // The unchanged time proves that the file was not even rewritten with equal content.
    EXPECT_EQ(ModifiedNanoseconds(exchange.Scratch.User("Demo.presets")), written);
    EXPECT_EQ(exchange.Folder(), nullptr);
    Server().Reply("OK\n");
}

TEST(MPresetExchangeTest, ACancelledTransferEndsWhileTheServerStalls)
{
    Exchange exchange(R"(<D><preset name="Mine"/></D>)");
    Server().Reply("STALL");
    const int before = Server().Requests();
    // Atomic because this thread sets it while the worker reads it during the transfer.
    std::atomic<bool> cancel{false};
    // Written by the worker and read here only after join, so it needs no lock.
    std::string message;
    std::thread worker([&] {
        try
        {
            MPresetExchange::Post(MPresetExchange::GetAddress(), {{"id", MStringT<60>("Demo")}}, &cancel);
        }
        catch (MException& failure)
        {
            message = failure.GetMessage().GetSTDString();
        }
    });
    // The request has reached the stand-in when its body is recorded.
    while (Server().Requests() == before)
        std::this_thread::yield();
    // Set only after the request has arrived, so it is the wait for the stalled reply that gets
    // cancelled and not the connecting.
    cancel = true;
    worker.join();
    EXPECT_EQ(message, "Processing has been cancelled.");
    Server().Reply("OK\n");
}

TEST(MPresetExchangeTest, ClosingTheProgressWindowCancelsAStalledExchangeAndSavesNothing)
{
    Exchange exchange(R"(<D><preset name="Mine"/></D>)");
    Server().Reply("STALL");
    const int before = Server().Requests();
    const std::int64_t written = ModifiedNanoseconds(exchange.Scratch.User("Demo.presets"));
    // The user closes the progress window once the request has reached the stalling server.
    exchange.GUI.System->FlushDeliversQueue = true;
    bool closed = false;
    // A std::function and not a plain lambda, because the action has to refer to itself in order
    // to be posted again.
    std::function<void()> closeWhenSent = [&] {
        if (Server().Requests() == before)
        {
            // Until the server has recorded the request the action queues itself anew, so it is
            // tried again each time the queue is delivered.
            exchange.GUI.System->PostAction(closeWhenSent);
            return;
        }
        // Counts down, so that a window leaving the list when hidden does not shift the entries
        // still to be visited.
        for (int i = exchange.GUI.Windows.Windows.Count; i-- > 0;)
            if (auto* progress = dynamic_cast<MProgressWindow*>(exchange.GUI.Windows.Windows[i]))
            {
                progress->Hide();
                closed = true;
            }
    };
    // Posted beforehand, because the next call returns only when the exchange has ended; the
    // action therefore runs inside it, and the locals it refers to are still alive.
    exchange.GUI.System->PostAction(closeWhenSent);
    EXPECT_EQ(exchange.Manager.PerformOnlineExchange(nullptr, *exchange.Owner), 0);
    // Rules out that the exchange failed for another reason before the action had found a progress
    // window to close.
    EXPECT_TRUE(closed);
    ASSERT_EQ(exchange.Services.CallsOf("ShowError").size(), 1u);
    EXPECT_EQ(exchange.Services.CallsOf("ShowError")[0], "ShowError owner \"Processing has been cancelled.\"");
    EXPECT_EQ(exchange.Folder(), nullptr);
    EXPECT_EQ(ModifiedNanoseconds(exchange.Scratch.User("Demo.presets")), written);
    Server().Reply("OK\n");
}
