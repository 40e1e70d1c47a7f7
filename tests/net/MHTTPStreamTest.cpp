/*
 * Tests the HTTPS client through real requests to a local nginx and a fault server, and its text
 * helpers without a server. Each networked test first creates an MTestRoot, since a stream already
 * knows on construction whether a certificate bundle is available. Then InitGET or InitPOST
 * prepares the stream, Process runs the transfer, and the answer, ResponseCode and FailureReason
 * are read from the same object. Outcomes come in three kinds that the tests keep apart: true for
 * an answer, false for a refused connection or a withheld redirect, and an MException for HTTP
 * errors, certificate errors and cancelling.
 */
#include "kernel/MHTTPStream.h"

#include "MNetTestEnvironment.h"

#include "kernel/MException.h"
#include "kernel/MKernelServices.h"
#include "kernel/MProgressWindowOrBar.h"
#include "kernel/MList.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MXmlItem.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace MNetTest;

namespace
{
std::string Text(const MStringT<60>& text)
{
    return text.GetSTDString();
}

/** Runs Process and returns the MException it raised (the test fails when it raises none). */
MException ProcessFailure(MHTTPStream& stream, int redirects = 5)
{
    // The exception is returned by value, so the caller can inspect it after the handler ends and
    // still read ResponseCode and FailureReason from the stream.
    try
    {
        stream.Process(redirects);
    }
    catch (MException& exception)
    {
        return exception;
    }
    ADD_FAILURE() << "Process raised no exception";
    // ADD_FAILURE does not leave the function, so a value is still needed. Its code -1 matches
    // neither 513 nor 0, the codes the callers compare.
    return MException("", "", -1);
}

/** Sends a POST's connection to port 443 of 127.0.0.1 to the fault server instead (POSTs always use 443). */
class MConnectTo
{
public:
    explicit MConnectTo(MHTTPStream& stream)
    {
        const std::string line = "127.0.0.1:443:127.0.0.1:" + std::to_string(Net().Faults().Port);
        List = curl_slist_append(nullptr, line.c_str());
        // libcurl keeps the pointer and does not copy the list, so this object must stay alive
        // until Process has returned. The tests create it after InitPOST, in the same scope as the
        // stream.
        curl_easy_setopt(static_cast<CURL*>(stream.Handle), CURLOPT_CONNECT_TO, List);
    }
    ~MConnectTo() { curl_slist_free_all(List); }

private:
    curl_slist* List = nullptr;
};

/** Records what the transfer reports to a progress window and an inline bar. */
class MRecordingProgress : public MProgressWindowService, public MProgressBarService
{
public:
    void Set(double value, int bar, char) override
    {
        // A cancelled window throws in place of recording, so a cancelled transfer leaves
        // WindowValues and Bars empty.
        if (CancelPressed)
            throw MException("", "Processing has been cancelled.", 0);
        WindowValues.push_back(value);
        Bars.push_back(bar);
    }
    void Increase(double, int, char) override {}
    void SetText(const MStringT<60>&, int, char) override {}
    void SetAll(const MStringT<60>&, char, double, double, double, int) override {}
    // With a single bar, 0 is the only valid index, which the progress test checks against Bars.
    int GetBarCount() const override { return 1; }
    double Increase(double amount, char) override { return amount; }
    void SetValue(double value, char) override { BarValues.push_back(value); }
    void SetRange(double, double) override {}

    // Must be set before Process starts, because Set reads it on each report.
    bool CancelPressed = false;
    std::vector<double> WindowValues;
    std::vector<int> Bars;
    std::vector<double> BarValues;
};
} // namespace

//==================================================================================================
// Helpers without a server

TEST(MHTTPStreamHelpers, ParseURLSplitsHostPathAndPort)
{
    struct Case
    {
        const char* Url;
        const char* Host;
        const char* Path;
        int Port;
    } cases[] = {
        {"https://example.com:8080/a/b", "example.com", "/a/b", 8080},
        {"example.com", "example.com", "/", 443},
        {"https://example.com:0/x", "example.com", "/x", 443},
        {"http://host/p?q=1", "host", "/p?q=1", 443},
        {"host:-1/x", "host", "/x", 65535},
        {"https://host:", "host", "/", 443},
    };
    for (const Case& c : cases)
    {
        MStringT<60> host, path;
        // No case expects port 1, so a ParseURL that left the port unwritten would fail the
        // comparison.
        MPORT port = 1;
        MHTTPStream::ParseURL(c.Url, host, path, port);
        EXPECT_EQ(Text(host), c.Host) << c.Url;
        EXPECT_EQ(Text(path), c.Path) << c.Url;
        EXPECT_EQ(port, c.Port) << c.Url;
    }
}

TEST(MHTTPStreamHelpers, GetHTTPStringEncodesAllButLettersAndDigits)
{
    // The accented letter U+00E9 expects its single byte E9 and not the UTF-8 pair C3 A9, whereas
    // U+20AC expects its three UTF-8 bytes. U+1F600 takes two UTF-16 units but must come out as
    // one four-byte sequence, not as two encoded halves.
    struct Case
    {
        MStringT<60> Input;
        const char* Expected;
    } cases[] = {
        {"x y", "x%20y"},
        {"1&2", "1%262"},
        {"aZ09", "aZ09"},
        {"a-b.c_d~", "a%2Db%2Ec%5Fd%7E"},
        {MStringT<60>(u"\u00E9"), "%E9"},
        {MStringT<60>(u"\u20AC"), "%E2%82%AC"},
        {MStringT<60>(u"\U0001F600"), "%F0%9F%98%80"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Text(MHTTPStream::GetHTTPString(c.Input)), c.Expected) << c.Expected;
}

TEST(MHTTPStreamHelpers, WriteToLogWritesDatedLinesOnlyToAnOpenLog)
{
    MHTTPStream stream;
    stream.WriteToLog("nowhere"); // no log set: nothing happens
    MMemoryStream log;
    // The log is a local of the test and the stream gets only its address, so the stream must not
    // free it.
    stream.LogStream = &log;
    stream.WriteToLog("hello");
    // The text is built from pointer and size, so the check also covers the exact length: 19
    // characters of date and time, a space, 5 for "hello" and 2 for the line end make 27.
    const std::string written(reinterpret_cast<const char*>(log.GetData()), static_cast<size_t>(log.GetSize()));
    // "YYYY-MM-DD HH:MM:SS hello\r\n"
    ASSERT_EQ(written.size(), 19u + 1 + 5 + 2) << written;
    // The time itself varies, so only fixed positions are checked: index 4 ends the year, 10
    // separates date from time, 13 follows the hour, and the message starts at 20.
    EXPECT_EQ(written[4], '-');
    EXPECT_EQ(written[10], ' ');
    EXPECT_EQ(written[13], ':');
    EXPECT_EQ(written.substr(20), "hello\r\n");
}

TEST(MHTTPStreamHelpers, WriteToLogReportsItsOwnFailureInTheLogAndNeverThrows)
{
    class MFailingOnceLog : public MMemoryStream
    {
    public:
        void WriteLine(const MStringT<60>& text, char lineFeedOnly) override
        {
            // The counter goes up on every call, not only on failing ones. The first call throws;
            // the second, with which WriteToLog reports the error, finds 1 and passes through to
            // the memory stream.
            if (Failures++ == 0)
                throw MException("", "disk full", 256);
            MMemoryStream::WriteLine(text, lineFeedOnly);
        }
        int Failures = 0;
    };
    MHTTPStream stream;
    MFailingOnceLog log;
    stream.LogStream = &log;
    EXPECT_NO_THROW(stream.WriteToLog("lost"));
    const std::string written(reinterpret_cast<const char*>(log.GetData()), static_cast<size_t>(log.GetSize()));
    // The message "lost" is gone, and the replacement line carries the exception's text without a
    // date or its code 256.
    EXPECT_EQ(written, "Exception in WriteToLog! disk full\r\n");
}

//==================================================================================================
// Answers kept in memory

TEST(MHTTPStreamMemory, ReadLineKeepsCarriageReturnsAndEndsWithEmptyTexts)
{
    MTestRoot root;
    MHTTPStream stream;
    EXPECT_TRUE(stream.TLSAvailable);
    stream.InitGET(Net().Nginx().Url("/files/lines.txt").c_str(), nullptr);
    // -1 marks a request that is prepared but has not run. A transfer that got no connection
    // leaves 0 instead, as the closed port test shows.
    EXPECT_EQ(stream.ResponseCode, -1);
    ASSERT_TRUE(stream.Process(5));
    EXPECT_EQ(stream.ResponseCode, 200);
    // Lines are split at the line feed alone, so the answer "a\r\nb" gives "a\r" and then "b".
    // Past the end each call returns an empty text, which a caller cannot tell from an empty line.
    EXPECT_EQ(Text(stream.ReadLine()), "a\r");
    EXPECT_EQ(Text(stream.ReadLine()), "b");
    EXPECT_EQ(Text(stream.ReadLine()), "");
    EXPECT_EQ(Text(stream.ReadLine()), "");
    // ReadAllLines returns the whole answer even though ReadLine has already reached the end.
    EXPECT_EQ(Text(stream.ReadAllLines()), "a\r\nb");
}

TEST(MHTTPStreamMemory, AnswersWidenBytesAndStopAtZeroWhileCopyToKeepsEveryByte)
{
    MTestRoot root;
    MHTTPStream stream;
    stream.InitGET(Net().Faults().Url("/files/bytes.bin").c_str(), nullptr);
    ASSERT_TRUE(stream.Process(5));
    const MStringT<60> all = stream.ReadAllLines();
    // The answer has six bytes: a, b, E9, 0, c, d. As text it ends before the zero, which leaves
    // three characters, and byte E9 becomes the character with code E9 without any UTF-8 decoding.
    ASSERT_EQ(all.GetLength(), 3);
    EXPECT_EQ(all.GetAt(2).Code, 0xE9);
    MMemoryStream copy;
    // Earlier content shows that CopyTo does not append: the result has 6 bytes, not 9, and the
    // position is back at 0 for the next reader.
    copy.Write("old", 3);
    stream.CopyTo(copy, INT64_MAX);
    EXPECT_EQ(copy.GetSize(), 6);
    EXPECT_EQ(copy.GetPosition(), 0);
    // The explicit length 6 is needed because the literal contains a zero byte, at which the
    // string would otherwise end.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(copy.GetData()), 6), std::string("ab\xE9\0cd", 6));
}

TEST(MHTTPStreamMemory, RequestCarriesTheFixedAndAddedHeaders)
{
    MTestRoot root;
    MHTTPStream stream;
    stream.InitGET(Net().Faults().Url("/echo").c_str(), nullptr);
    stream.AddHeader("X-Kestowe", "on");
    ASSERT_TRUE(stream.Process(5));
    const std::string echo = Text(stream.ReadAllLines());
    // The server echoes the request as text with each header as a name and value pair. Searching
    // for the pairs one by one keeps the test independent of header order. "identity" asks the
    // server not to compress, so the bytes arrive as stored.
    for (const char* header : {R"(["User-Agent", "Brenmoor plugin manager."])", R"(["Accept", "*/*"])",
                               R"(["Accept-Language", "en-US,en;q=0.9"])", R"(["Accept-Encoding", "identity"])",
                               R"(["X-Kestowe", "on"])", R"("method": "GET")"})
        EXPECT_NE(echo.find(header), std::string::npos) << header << " missing in " << echo;
}

TEST(MHTTPStreamMemory, RedirectsStayOnHttpsAndSendNoReferer)
{
    MTestRoot root;
    {
        // A followed redirect within https: the target sees no Referer.
        MHTTPStream stream;
        const std::string target = Net().Faults().Url("/echo");
        stream.InitGET(Net().Faults().Url("/redirect?code=302&to=" + target).c_str(), nullptr);
        ASSERT_TRUE(stream.Process(5));
        const std::string echo = Text(stream.ReadAllLines());
        EXPECT_NE(echo.find(R"("path": "/echo")"), std::string::npos) << echo;
        // The echo lists the headers received, so the word must be missing from the whole text.
        EXPECT_EQ(echo.find("Referer"), std::string::npos) << echo;
    }
    {
        // nginx's own redirect to a file.
        MHTTPStream stream;
        stream.InitGET(Net().Nginx().Url("/moved/lines.txt").c_str(), nullptr);
        ASSERT_TRUE(stream.Process(5));
        EXPECT_EQ(Text(stream.ReadAllLines()), "a\r\nb");
    }
    {
        // A redirect to plain http is refused, as curl refuses it with --proto-redir =https.
        MHTTPStream stream;
        stream.InitGET(Net().Nginx().Url("/to-plain-http").c_str(), nullptr);
        const MException failure = ProcessFailure(stream);
        // HTTP status errors carry code 513 as well, so only the message tells the two kinds of
        // failure apart.
        EXPECT_EQ(failure.GetCode(), 513);
        EXPECT_EQ(Text(failure.GetMessage()), curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL));
        // The library's own words say where the redirect pointed.
        EXPECT_TRUE(Text(stream.FailureReason).ends_with("; the server redirected to \"http://127.0.0.1:" + std::to_string(Net().Nginx().Port) +
                                                         "/files/small.txt\""))
            << Text(stream.FailureReason);
        // The command line tool serves as the reference for the same redirect. It exits with the
        // library's error number, and WEXITSTATUS extracts that from the wait status that
        // std::system returns.
        const int status = std::system(("curl -s -o /dev/null -L --proto-redir =https --cacert " + Quote(Net().Certificates->CA) +
                                        " " + Quote(Net().Nginx().Url("/to-plain-http")))
                                           .c_str());
        EXPECT_EQ(WEXITSTATUS(status), CURLE_UNSUPPORTED_PROTOCOL);
    }
}

TEST(MHTTPStreamMemory, HttpErrorsRaiseTheStatus)
{
    MTestRoot root;
    // The status goes with its address (a port number may itself contain "500").
    const std::pair<std::string, int> cases[] = {{Net().Nginx().Url("/files/missing.bin"), 404},
                                                 {Net().Faults().Url("/status?code=500"), 500}};
    for (const auto& [url, status] : cases)
    {
        MHTTPStream stream;
        stream.InitGET(url.c_str(), nullptr);
        const MException failure = ProcessFailure(stream);
        EXPECT_EQ(failure.GetCode(), 513);
        EXPECT_EQ(Text(failure.GetMessage()), "The server returned HTTP error " + std::to_string(status) + ".");
        // The status stays readable on the stream after the exception, so a caller need not parse
        // the message.
        EXPECT_EQ(stream.ResponseCode, status);
        EXPECT_EQ(Text(stream.FailureReason), "") << "the status is the whole reason";
    }
}

TEST(MHTTPStreamMemory, ClosedPortIsRetriedOnceThenReportsFalse)
{
    MTestRoot root;
    const int port = FindFreePort();
    MHTTPStream stream;
    stream.InitGET(MStringT<60>(("https://127.0.0.1:" + std::to_string(port) + "/x").c_str()), nullptr);
    const auto start = std::chrono::steady_clock::now();
    // A refused connection is reported as false, not as an exception. FailureReason then holds the
    // explanation.
    EXPECT_FALSE(stream.Process(5));
    EXPECT_EQ(stream.ResponseCode, 0);
    // The address is numeric, so no name lookup can fail. The flag must stay clear for a host that
    // was found but refused.
    EXPECT_FALSE(stream.HostNotResolved);
    // The library alone says only "Couldn't connect to server"; the system's reason tells a refusal.
    EXPECT_TRUE(Text(stream.FailureReason).starts_with("Failed to connect to 127.0.0.1 port " + std::to_string(port) + " ")) << Text(stream.FailureReason);
    // Start and end are compared separately because libcurl puts the elapsed milliseconds between
    // them, which vary from run to run.
    EXPECT_TRUE(Text(stream.FailureReason).ends_with(": Couldn't connect to server (Connection refused)")) << Text(stream.FailureReason);
    // The limit covers the whole call, including a second attempt and any pause before it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

TEST(MHTTPStreamMemory, CertificateVerificationStaysOn)
{
    // Without the test CA in the bundle the server's certificate is refused.
    MTestRoot root(false);
    MHTTPStream stream;
    // TLSAvailable only reports the missing bundle. Process may still be called and must then fail
    // on the certificate, with an exception where a refused connection gives false.
    EXPECT_FALSE(stream.TLSAvailable);
    stream.InitGET(Net().Nginx().Url("/files/lines.txt").c_str(), nullptr);
    const MException failure = ProcessFailure(stream);
    EXPECT_EQ(failure.GetCode(), 513);
    EXPECT_EQ(Text(failure.GetMessage()), curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION));
    EXPECT_EQ(Text(stream.FailureReason), "SSL certificate problem: unable to get local issuer certificate");
}

TEST(MHTTPStreamMemory, CompanyBundleIsUsedOnlyWithItsDigest)
{
    MTestRoot root(false);
    const std::string bundle = root.Native("/Library/Application Support/Brenmoor/cacert.pem");
    std::filesystem::create_directories(std::filesystem::path(bundle).parent_path());
    std::filesystem::copy_file(Net().Certificates->CA, bundle);
    // md5sum prints 32 hexadecimal digits followed by the file name, so the first 32 characters
    // are the digest.
    const std::string digest = Capture("md5sum " + Quote(bundle)).substr(0, 32);

    {
        // The compiled-in digest does not match the test CA: no bundle is trusted.
        MHTTPStream stream;
        EXPECT_FALSE(stream.TLSAvailable);
    }
    // The expected digest is shared by streams created from now on, not set on one object. The new
    // stream must therefore be constructed after this call, and the previous value is kept for
    // restoring.
    const MStringT<60> previous = MHTTPCertificateSeam::SetExpectedDigest(digest.c_str());
    {
        MHTTPStream stream;
        EXPECT_TRUE(stream.TLSAvailable);
        stream.InitGET(Net().Nginx().Url("/files/lines.txt").c_str(), nullptr);
        EXPECT_TRUE(stream.Process(5));
        EXPECT_EQ(Text(stream.ReadAllLines()), "a\r\nb");
    }
    // Later tests would otherwise inherit the test digest. The checks above are EXPECTs, which
    // continue after a failure; an ASSERT there would return before this line.
    MHTTPCertificateSeam::SetExpectedDigest(previous);
}

TEST(MHTTPStreamMemory, ProgressDisplayGetsTheFractionAndItsCancelEndsTheTransfer)
{
    MTestRoot root;
    Net().Package();
    {
        MRecordingProgress progress;
        // One recorder plays both roles, window first and inline bar last. Locals are destroyed in
        // reverse order, so the stream goes before the display it reports to, and the display
        // before the recorder.
        MProgressWindowOrBar display(&progress, nullptr, &progress);
        MHTTPStream stream;
        stream.InitGET(Net().Nginx().Url("/files/package10.bin").c_str(), &display);
        ASSERT_TRUE(stream.Process(5));
        // ASSERT stops the test here, because calling back() on an empty vector is undefined.
        ASSERT_FALSE(progress.WindowValues.empty());
        EXPECT_EQ(progress.WindowValues.back(), 1.0);
        EXPECT_EQ(progress.BarValues.back(), 1.0);
        // Neighbouring values are compared from index 1. Equal ones are allowed, since two reports
        // may come without progress between them.
        for (size_t i = 1; i < progress.WindowValues.size(); ++i)
            EXPECT_GE(progress.WindowValues[i], progress.WindowValues[i - 1]);
        for (int bar : progress.Bars)
            EXPECT_EQ(bar, 0);
    }
    {
        // A total below 1025 bytes shows 0.
        MRecordingProgress progress;
        MProgressWindowOrBar display(&progress, nullptr, nullptr);
        MHTTPStream stream;
        // This answer has only 4 bytes, so even the finished transfer shows 0 and not 1.
        stream.InitGET(Net().Nginx().Url("/files/lines.txt").c_str(), &display);
        ASSERT_TRUE(stream.Process(5));
        for (double value : progress.WindowValues)
            EXPECT_EQ(value, 0.0);
    }
    {
        // The window's cancel exception leaves Process after the library has returned.
        MRecordingProgress progress;
        progress.CancelPressed = true;
        MProgressWindowOrBar display(&progress, nullptr, nullptr);
        MHTTPStream stream;
        stream.InitGET(Net().Nginx().Url("/files/package10.bin").c_str(), &display);
        const MException failure = ProcessFailure(stream);
        EXPECT_EQ(Text(failure.GetMessage()), "Processing has been cancelled.");
        // The window's own message and code 0 arrive unchanged, not wrapped into the 513 of a
        // failed transfer.
        EXPECT_EQ(failure.GetCode(), 0);
    }
}

//==================================================================================================
// Connections

namespace
{
/** GETs each address with a new object on the calling thread; the answers' first lines ("" for a failure). */
std::vector<std::string> FetchEach(const std::vector<std::string>& urls)
{
    std::vector<std::string> answers;
    for (const std::string& url : urls)
    {
        // A new stream for each address means that a connection can be reused only if it is kept
        // outside the object.
        MHTTPStream stream;
        stream.InitGET(url.c_str(), nullptr);
        try
        {
            // A false result and an exception both become an empty text, so answers stay aligned
            // with the addresses. The line keeps its carriage return, hence "a\r" in the
            // expectations.
            answers.push_back(stream.Process(5) ? Text(stream.ReadLine()) : std::string());
        }
        catch (MException&)
        {
            answers.push_back(std::string());
        }
    }
    return answers;
}

/** The connections of the `requests` nginx requests made since the log held `before`. */
std::set<std::string> ConnectionsSince(const std::string& before, size_t requests)
{
    // A set drops repeats, so its size is the number of different connections: four requests over
    // one connection give 1.
    return ConnectionsOf(AccessLogSince(Net().Nginx().AccessLog, before, requests));
}
} // namespace

TEST(MHTTPStreamConnections, RequestsOfAThreadShareOneConnectionAndAnotherThreadHasItsOwn)
{
    MTestRoot root;
    const std::string lines = Net().Nginx().Url("/files/lines.txt");
    // An answer with an error status leaves the connection usable, as a missing picture does.
    const std::vector<std::string> urls = {lines, Net().Nginx().Url("/files/missing.bin"), lines, lines};
    const std::string before = ReadText(Net().Nginx().AccessLog);
    EXPECT_EQ(FetchEach(urls), (std::vector<std::string>{"a\r", "", "a\r", "a\r"}));
    const std::set<std::string> first = ConnectionsSince(before, urls.size());
    EXPECT_EQ(first.size(), 1u) << AccessLogSince(Net().Nginx().AccessLog, before, urls.size());

    const std::string beforeThread = ReadText(Net().Nginx().AccessLog);
    // Joining at once makes sure that all three requests are over before the log is read.
    std::thread([&] { FetchEach({lines, lines, lines}); }).join();
    const std::set<std::string> other = ConnectionsSince(beforeThread, 3);
    EXPECT_EQ(other.size(), 1u);
    EXPECT_NE(other, first);

    // The first thread's connection is still open for its next request.
    const std::string beforeAgain = ReadText(Net().Nginx().AccessLog);
    FetchEach({lines});
    // The same connection as at the start shows that the other thread's requests neither closed
    // nor replaced it.
    EXPECT_EQ(ConnectionsSince(beforeAgain, 1), first);
}

TEST(MHTTPStreamConnections, AConnectionKeptOpenIsClosedOnExecSoNoProgramTheProcessStartsHoldsIt)
{
    MTestRoot root;
    // The sockets of the process, and those of them a started program would inherit.
    const auto sockets = [](bool inherited) {
        std::set<int> found;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        {
            const int number = std::stoi(entry.path().filename().string());
            std::error_code error;
            const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
            const int flags = ::fcntl(number, F_GETFD);
            // Descriptors that vanish during the walk fail one of the first checks and are
            // skipped. With `inherited` set, only sockets without FD_CLOEXEC count, which are the
            // ones that survive an exec.
            if (!error && target.starts_with("socket:") && flags >= 0 && (!inherited || (flags & FD_CLOEXEC) == 0))
                found.insert(number);
        }
        return found;
    };
    const std::set<int> before = sockets(false);
    const std::set<int> inheritedBefore = sockets(true);
    // A thread of its own fetches, so that its connection is a new one whatever connections the
    // test's thread kept from earlier requests; it is looked at while that thread still lives.
    std::promise<std::vector<std::string>> fetched;
    std::promise<void> done;
    std::thread fetching([&] {
        fetched.set_value(FetchEach({Net().Nginx().Url("/files/lines.txt")}));
        // Keeps the thread, and with it the connection it holds, alive until both snapshots are
        // taken.
        done.get_future().wait();
    });
    // get() blocks until the fetch is over, so the snapshots below see the finished state. This is
    // an EXPECT because an early return would destroy a joinable std::thread, which terminates the
    // process.
    EXPECT_EQ(fetched.get_future().get(), (std::vector<std::string>{"a\r"}));
    std::set<int> kept = sockets(false);
    const std::set<int> inheritedAfter = sockets(true);
    // Must come after the snapshots and before join, which would otherwise wait forever.
    done.set_value();
    fetching.join();
    // What remains are the sockets opened since the first snapshot, the thread's kept connection
    // among them.
    for (const int number : before)
        kept.erase(number);
    EXPECT_FALSE(kept.empty()) << "the connection stays open for the thread's next request";
    EXPECT_EQ(inheritedAfter, inheritedBefore);
}

TEST(MHTTPStreamConnections, AnOpenConnectionServesNoRequestThatDoesNotTrustItsServer)
{
    // The system bundle is missing: only the added test CA vouches for the server.
    MTestRoot root(false);
    const std::string url = Net().Nginx().Url("/files/lines.txt");
    // The setting is static, so it applies to the stream that FetchEach creates internally.
    MHTTPStream::SetAdditionalCertificates(ReadText(Net().Certificates->CA));
    EXPECT_EQ(FetchEach({url}), (std::vector<std::string>{"a\r"}));
    MHTTPStream::SetAdditionalCertificates(std::string());
    // This request runs on the same thread and for the same address as the successful one. Reusing
    // the connection opened under the earlier trust would let it succeed; it must fail
    // verification instead.
    MHTTPStream stream;
    stream.InitGET(url.c_str(), nullptr);
    const MException failure = ProcessFailure(stream);
    EXPECT_EQ(Text(failure.GetMessage()), curl_easy_strerror(CURLE_PEER_FAILED_VERIFICATION));
}

//==================================================================================================
// POST

TEST(MHTTPStreamPost, BodyIsTheEncodedFieldsAndTheURLAlwaysUsesPort443)
{
    MTestRoot root;
    {
        MList<MAttribute, 0> fields;
        fields.Add(new MAttribute(MStringT<60>("a"), MVariant(MStringT<60>("x y"))));
        fields.Add(new MAttribute(MStringT<60>("b"), MVariant(MStringT<60>("1&2"))));
        MHTTPStream stream;
        stream.InitPOST("https://127.0.0.1", "/echo", &fields, 8443);
        // The 8443 passed above has no effect on the address.
        EXPECT_EQ(Text(stream.URL), "https://127.0.0.1:443/echo");
        MConnectTo redirect(stream);
        ASSERT_TRUE(stream.Process(1));
        const std::string echo = Text(stream.ReadAllLines());
        EXPECT_NE(echo.find(R"("method": "POST")"), std::string::npos) << echo;
        // The separator between fields stays a plain "&", while the one inside a value becomes
        // %26, so the server can tell them apart.
        EXPECT_NE(echo.find(R"("body": "a=x%20y&b=1%262")"), std::string::npos) << echo;
    }
    {
        MHTTPStream stream;
        // A host without a scheme, no field list and port 0 still make a valid POST. It announces
        // a length of 0 and sends an empty body.
        stream.InitPOST("127.0.0.1", "/echo", nullptr, 0);
        MConnectTo redirect(stream);
        ASSERT_TRUE(stream.Process(1));
        const std::string echo = Text(stream.ReadAllLines());
        EXPECT_NE(echo.find(R"("body": "")"), std::string::npos) << echo;
        EXPECT_NE(echo.find(R"(["Content-Length", "0"])"), std::string::npos) << echo;
    }
}

TEST(MHTTPStreamPost, BodyFollowsRedirectsOnlyWithinItsOrigin)
{
    MTestRoot root;
    MList<MAttribute, 0> fields;
    fields.Add(new MAttribute(MStringT<60>("secret"), MVariant(MStringT<60>("s"))));
    // Clients commonly turn a POST into a GET after 301, 302 or 303. Here the method and body must
    // survive these codes just as they do with 307. The same field list serves every round, so
    // InitPOST must leave it usable.
    for (int code : {301, 302, 303, 307})
    {
        MHTTPStream stream;
        // The target spells out the scheme, host and port that InitPOST uses, so it counts as the
        // same origin, and MConnectTo diverts the second request too.
        const std::string path = "/redirect?code=" + std::to_string(code) + "&to=https://127.0.0.1:443/echo";
        stream.InitPOST("127.0.0.1", path.c_str(), &fields, 443);
        MConnectTo redirect(stream);
        ASSERT_TRUE(stream.Process(5)) << code;
        const std::string echo = Text(stream.ReadAllLines());
        EXPECT_NE(echo.find(R"("method": "POST")"), std::string::npos) << code << echo;
        EXPECT_NE(echo.find(R"("body": "secret=s")"), std::string::npos) << code << echo;
        EXPECT_EQ(echo.find("Referer"), std::string::npos) << code << echo;
    }
    {
        // Another host name (the same server, reached as "localhost"): the body is not sent there.
        const std::string before = Net().Faults().ReadLog();
        MHTTPStream stream;
        stream.InitPOST("127.0.0.1", "/redirect?code=307&to=https://localhost:443/echo", &fields, 443);
        MConnectTo redirect(stream);
        // The refused redirect ends as false with the 307 kept in ResponseCode, not as an
        // exception.
        EXPECT_FALSE(stream.Process(5));
        EXPECT_EQ(stream.ResponseCode, 307);
        // The rounds above have already logged a POST to /echo, so only text added since the
        // snapshot counts. The first request's own line holds "/echo" inside its query, which the
        // searched "POST /echo " does not match.
        const std::string after = Net().Faults().ReadLog().substr(before.size());
        EXPECT_EQ(after.find("POST /echo "), std::string::npos) << after;
    }
}
