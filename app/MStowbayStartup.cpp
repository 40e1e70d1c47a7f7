#include "app/MStowbayEngine.h"

#include "app/MStowbayVersions.h"
#include "app/MStowbayXml_p.h"
#include "kernel/MDamagedFile.h"
#include "kernel/MDigestStream.h"
#include "kernel/MException.h"
#include "kernel/MFile.h"
#include "kernel/MFileStream.h"
#include "kernel/MHTTPStream.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MStringFormatter.h"
#include "kernel/MSystemPath.h"

#include <functional>

namespace
{
const MStringT<60> CatalogueFolder("/downloads/kestowe/");
const MStringT<60> DefinitionFile("KWInstallerDefinition.mbx");
const MStringT<60> DefinitionSecondChance("KWInstallerDefinition.install");
const MStringT<60> DatabaseFile("KWINSTALLERDATABASE.xml");
const MStringT<60> CachedDatabaseFile("KWINSTALLERDATABASE.mbx");
const char* const DefinitionLoaded = "\nFile InstallerDefinition.mbx loaded successfully.\n";
const char* const SwitchingOffline = "Switching to offline mode...\n\n";

/** Why a catalogue download is of no use. */
enum class MCatalogueFailure
{
    None,
    /** The transfer failed (the error text says how). */
    Network,
    /** The bytes are no XML (a proxy's or firewall's HTML page). */
    NotXml,
    /** The bytes cannot be parsed. */
    Corrupt,
};

MStringT<60> Join(const MStringT<60>& a, const MStringT<60>& b)
{
    MStringT<60> text = a;
    text << b;
    return text;
}

/** The text appended to a failure's title. */
MStringT<60> GetFailureSuffix(MCatalogueFailure failure, const MStringT<60>& error)
{
    switch (failure)
    {
        case MCatalogueFailure::Network: return MStringT<60>::Format(" (Network error: {0}).").arg(error);
        case MCatalogueFailure::NotXml: return MStringT<60>(" (Downloaded file is not a valid XML / HTML proxy response received).");
        default: return MStringT<60>(" (Downloaded stream is corrupted or unparseable).");
    }
}

/** The reason shown after a failure's base message. */
MStringT<60> GetFailureReason(MCatalogueFailure failure, const MStringT<60>& error)
{
    switch (failure)
    {
        case MCatalogueFailure::Network:
            return Join(MStringT<60>(".\n\nReason: Connection failed.\nPlease check your internet connection.\nDetails: "), error);
        case MCatalogueFailure::NotXml:
            return MStringT<60>(".\n\nReason: The downloaded file was blocked or modified (received HTML instead of XML).\nPlease check "
                                "your Firewall, Proxy, or Antivirus settings (e.g., Web Protection).");
        default:
            return MStringT<60>(".\n\nReason: The downloaded file is corrupted or incomplete.\nThis can be caused by network instability "
                                "or Antivirus content inspection.");
    }
}
} // namespace

//==================================================================================================
// Memory downloads

MStringT<60> MStowbayEngine::DownloadFile(MStringT<60> path, MMemoryStream& data, char onServer, MProgressWindowOrBar* window,
                                          long long from, long long to, long long maximalSize)
{
    WriteToLog(Join(MStringT<60>("\nDownloading file "), path));
    const MStringT<60> url = Join(onServer ? Server : MainServer, path);
    MStringT<60> result;
    std::unique_ptr<MHTTPStream> http;
    try
    {
        http = std::make_unique<MHTTPStream>();
        if (path.SearchT(MStringT<60>("ConnectionTest.pkgm"), 0) >= 0)
            WriteToLog(Join(MStringT<60>("TLS available: "), MStringT<60>(http->TLSAvailable ? "1" : "0")));
        http->InitGET(url, window);
        http->SetMaximalAnswerSize(maximalSize);
        if (from >= 0)
        {
            WriteToLog(MStringT<60>::Format("  range {0} to {1}").arg(from).arg(to));
            const MStringT<60> range = to < 0 ? MStringT<60>(MStringT<60>::Format("bytes={0}-").arg(from))
                                              : MStringT<60>(MStringT<60>::Format("bytes={0}-{1}").arg(from).arg(to));
            http->AddHeader(MStringT<60>("Range"), range);
        }
    }
    catch (MException& exception)
    {
        result = Join(MStringT<60>("Cannot contact the server. "), exception.GetMessage());
        WriteToLog(Join(MStringT<60>("  "), result));
        return result;
    }
    try
    {
        if (http->Process(5))
        {
            http->CopyTo(data, -1);
            WriteToLog(MStringT<60>("  success"));
            return MStringT<60>();
        }
        // "No response" alone would hide a refused connection, an unknown host or a time-out.
        result = WithTransferReason(
            MStringT<60>("Cannot download the file. No response from the server, please check your internet connection."), *http, MStringT<60>());
        WriteToLog(Join(MStringT<60>("  "), result));
        return result;
    }
    catch (MException& exception)
    {
        result = WithTransferReason(exception.GetMessage(), *http, exception.GetMessage());
        WriteToLog(Join(MStringT<60>("  Exception "), result));
        return result;
    }
}

MStringT<60> MStowbayEngine::WithTransferReason(MStringT<60> text, const MHTTPStream& http, const MStringT<60>& libraryMessage)
{
    // The description of the library's result code is vaguer than its own words ("SSL peer
    // certificate or SSH remote key was not OK" against "SSL certificate problem: unable to get
    // local issuer certificate"), and a refusal is told apart from a time-out only by them.
    if (!http.FailureReason.IsEmpty() && !(http.FailureReason == libraryMessage))
        text << " (" << http.FailureReason << ")";
    return text;
}

//==================================================================================================
// Catalogue loading

MStringT<60> MStowbayEngine::TestConnection()
{
    const MStringT<60> path("/KWPKG/ConnectionTest.pkgm");
    MStringT<60> error;
    try
    {
        MMemoryStream stream;
        error = DownloadFile(path, stream, 1, nullptr, -1, -1, MaximalDocumentDownload);
        if (error.IsEmpty() && stream.GetSize() == 0)
            error = "The file is empty.";
    }
    catch (MException& exception)
    {
        error = exception.GetMessage();
    }
    OfflineMode = !error.IsEmpty();
    if (error.IsEmpty())
        return MStringT<60>();
    return MStringT<60>::Format("The connection test with \"{0}\" failed: {1}").arg(Join(Server, path)).arg(error);
}

namespace
{
/** The MD5 digest of a downloaded catalogue file's bytes, as 32 hexadecimal digits. */
MStringT<60> DigestOf(const MMemoryStream& stream)
{
    MMD5Stream digest;
    digest.Write(stream.GetData(), stream.GetSize());
    digest.Finalize();
    MMemoryStream hash;
    digest.WriteHash(hash);
    return hash.GetHexaString(1);
}

/**
 * Downloads a catalogue file from the web server and parses it with `parse`; says what went
 * wrong. The digest of a file that parses goes to `digest` when one is given.
 */
MCatalogueFailure FetchCatalogueFile(MStowbayEngine& engine, const MStringT<60>& name, MStringT<60>& error,
                                     const std::function<void(MMemoryStream&)>& parse, MStringT<60>* digest)
{
    MMemoryStream stream;
    error = engine.DownloadFile(Join(CatalogueFolder, name), stream, 0, nullptr, -1, -1, MStowbayEngine::MaximalDocumentDownload);
    stream.Seek(0, MStream::SeekFromStart);
    if (!error.IsEmpty())
        return MCatalogueFailure::Network;
    if (name.SearchT(MStringT<60>(".xml"), 0) >= 0 && !IsValidXmlStream(stream))
        return MCatalogueFailure::NotXml;
    try
    {
        parse(stream);
    }
    catch (MException&)
    {
        return MCatalogueFailure::Corrupt;
    }
    if (digest)
        *digest = DigestOf(stream);
    return MCatalogueFailure::None;
}
} // namespace

void MStowbayEngine::LoadCatalogue()
{
    const MStringT<60> connectionFailure = TestConnection();
    if (!SilentInstall)
        CheckForSelfUpdates();

    const auto reportFailure = [this](const MStringT<60>& base, MCatalogueFailure failure, const MStringT<60>& error) {
        MStringT<60> title = Join(base, GetFailureSuffix(failure, error));
        title << "\n\n";
        if (SilentInstall)
        {
            // The run's later "no connection" line would hide which file failed and why.
            WriteErrorToLog(title);
            return;
        }
        WriteToLog(title);
        ShowMessage(MStowbayMessage::Error, Join(base, GetFailureReason(failure, error)));
    };
    // The catalogue's version keys what the window remembers about it; silent runs show no window.
    MStringT<60> definitionDigest, databaseDigest;
    MStringT<60>* const definitionVersion = SilentInstall ? nullptr : &definitionDigest;
    MStringT<60>* const databaseVersion = SilentInstall ? nullptr : &databaseDigest;
    const MStringT<60> cachedDefinition = GetSettingsFile(DefinitionFile);
    const auto loadCachedDefinition = [&] {
        // A damaged copy builds no tiles rather than half of them; it is kept aside, and the next
        // start puts the delivered one in its place.
        MStringT<60> reason;
        MFileStream loaded;
        switch (MDamagedFile::Read(Definition, cachedDefinition, MDamagedFile::Links::Refused, MStringT<60>(), reason, loaded,
                                   MDamagedFile::MaximalSize, MXmlMarkup::Lenient))
        {
            case MDamagedFile::Result::Loaded:
                break;
            case MDamagedFile::Result::Missing:
                throw MException::General(MStringT<60>::Format("The catalogue copy \"{0}\" is missing.").arg(cachedDefinition));
            case MDamagedFile::Result::Damaged:
                throw MException::General(MDamagedFile::Describe(cachedDefinition, "catalogue copy", reason, MDamagedFile::KeepAside(cachedDefinition),
                                                                 "the next start puts the one delivered with the program in its place"));
        }
        // The digest of the file that was loaded, not of what its name holds by now.
        if (definitionVersion)
            *definitionVersion = MMD5Stream::GenerateMD5(loaded);
        DefinitionCopyRead = cachedDefinition;
        WriteToLog(MStringT<60>(DefinitionLoaded));
    };

    // The installer definition.
    try
    {
        if (OfflineMode)
            loadCachedDefinition();
        else
        {
            MStringT<60> error;
            const MCatalogueFailure failure =
                FetchCatalogueFile(*this, DefinitionFile, error, [this](MMemoryStream& stream) { Definition.LoadMBXCompressed(stream); },
                                   definitionVersion);
            if (failure != MCatalogueFailure::None)
            {
                reportFailure(MStringT<60>("Could not download the file InstallerDefinition.mbx"), failure, error);
                OfflineMode = true;
                WriteToLog(MStringT<60>(SwitchingOffline));
                loadCachedDefinition();
            }
        }
    }
    catch (MException& exception)
    {
        if (OfflineMode)
        {
            // Without its catalogue an offline run knows no plugin: the file and the reason are said.
            const MStringT<60> message = Join(MStringT<60>("Error: "), exception.GetMessage());
            if (SilentInstall)
                WriteErrorToLog(message);
            else
            {
                WriteToLog(message);
                ShowMessage(MStowbayMessage::Error, exception.GetMessage());
            }
        }
        else
        {
            // The text form on the web server is the last chance of a run that is online.
            WriteToLog(MStringT<60>("Could not load the file InstallerDefinition.mbx. Re-downloading InstallerDefinition.install instead..."));
            try
            {
                MMemoryStream stream;
                const MStringT<60> error =
                    DownloadFile(Join(CatalogueFolder, DefinitionSecondChance), stream, 0, nullptr, -1, -1, MaximalDocumentDownload);
                stream.Seek(0, MStream::SeekFromStart);
                if (!error.IsEmpty())
                {
                    const MStringT<60> message("Could not download the file InstallerDefinition.install.\nPlease check your internet connection.\n\n");
                    if (!SilentInstall)
                        ShowMessage(MStowbayMessage::Error, Join(message, error));
                    WriteToLog(message);
                }
                else
                {
                    Definition.LoadXML(stream);
                    if (definitionVersion)
                        *definitionVersion = DigestOf(stream);
                }
            }
            catch (MException& exception)
            {
                const MStringT<60> message = Join(
                    MStringT<60>("Could not load the file InstallerDefinition.install.\nPlease reinstall the application.\n\nError: "),
                    exception.GetMessage());
                if (!SilentInstall)
                    ShowMessage(MStowbayMessage::Error, message);
                WriteToLog(message);
                throw MException(MStringT<60>(), MStringT<60>("InstallerDefinition.mbx is likely corrupted. Please reinstall the application."), 0);
            }
        }
    }

    // The package database.
    const MStringT<60> cachedDatabase = GetSettingsFile(CachedDatabaseFile);
    const auto loadCachedDatabase = [&] {
        LoadCachedDatabase(cachedDatabase, databaseVersion);
        if (databaseVersion && MStowbayXml::IsEmpty(Database))
            databaseVersion->Clear();
    };
    if (OfflineMode)
        loadCachedDatabase();
    else
    {
        MStringT<60> error;
        const MCatalogueFailure failure = FetchCatalogueFile(*this, DatabaseFile, error, [this](MMemoryStream& stream) {
            try
            {
                Database.LoadXML(stream);
            }
            catch (MException&)
            {
                Database.Clear();
                throw;
            }
        }, databaseVersion);
        if (failure == MCatalogueFailure::None)
        {
            // Whatever else stands at the cache's name (a folder, a pipe, a link) is kept aside, as
            // a damaged store is, and the downloaded list takes its place.
            try
            {
                MFileStream file;
                MDamagedFile::Open(file, cachedDatabase, MDamagedFile::Links::Refused);
            }
            catch (MException& exception)
            {
                WriteErrorToLog(MDamagedFile::Refuse(cachedDatabase, "package list copy", exception.GetMessage(), "the downloaded one takes its place"));
            }
            try
            {
                MFile::WriteInOneStep(cachedDatabase, [this](MStream& file) { Database.SaveMBX(file, true); }, MDurability::WrittenBack);
            }
            catch (MException& exception)
            {
                WriteToLog(Join(MStringT<60>("Could not save INSTALLERDATABASE.mbx. Error: "), exception.GetMessage()));
            }
        }
        else
        {
            reportFailure(MStringT<60>("Could not download the list of available packages (INSTALLERDATABASE.xml)"), failure, error);
            OfflineMode = true;
            WriteToLog(MStringT<60>(SwitchingOffline));
            loadCachedDatabase();
        }
    }
    CatalogueVersion = Join(definitionDigest, databaseDigest);

    // The mode of the run.
    if (!OfflineMode)
    {
        WriteToLog(MStringT<60>("Stowbay is in ONLINE mode."));
        return;
    }
    WriteToLog(MStringT<60>("Stowbay is in OFFLINE mode."));
    if (SilentInstall)
    {
        WriteErrorToLog(MStringT<60>("Error: Could not establish a connection to the company servers. Please ensure you have an active "
                                     "internet connection or configure your firewall/VPN to allow HTTPS traffic on port 443 (TCP)."));
        // The sentence names neither the address nor what went wrong; the connection test does.
        if (!connectionFailure.IsEmpty())
            WriteErrorToLog(connectionFailure);
        if (!SilentUninstall)
            SilentReturnErrCode = 2;
    }
    else
    {
        MStringT<60> message("Could not establish a connection to the ");
        message << MCompany << " servers. You might not be connected to the internet, or a firewall may be blocking the connection. "
                << StowbayStr << " is now running in OFFLINE mode.\n\nPlease visit " << MainServer
                << "/downloads/offline to download the offline installation data.";
        ShowMessage(MStowbayMessage::InformationOK, message);
    }
}

void MStowbayEngine::LoadCachedDatabase(const MStringT<60>& path, MStringT<60>* digest)
{
    bool present = true;
    try
    {
        // Opened as the stores are, so that nothing standing at its name can hold the run.
        MFileStream file;
        present = MDamagedFile::Open(file, path, MDamagedFile::Links::Refused);
        if (!present)
            throw MException::OpenFailure(MStringT<60>("There is no such file."));
        Database.LoadMBXCompressed(file);
        // The digest of the file that was loaded, not of what its name holds by now.
        if (digest)
            *digest = MMD5Stream::GenerateMD5(file);
        if (MFile::Exists(GetSettingsFile(MStringT<60>("KWPKG"))))
            OfflineDataLoaded = true;
    }
    catch (MException& exception)
    {
        Database.Clear();
        // A copy that is there and cannot be read (cut, or a folder, a pipe, a link at its name) is
        // kept aside and said, as a damaged store is; the next download or offline load writes
        // a new one. One that is not there yet is only logged.
        if (present)
            WriteErrorToLog(MDamagedFile::Refuse(path, "package list copy", exception.GetMessage(), "the run has no list of packages"));
        else
            WriteToLog(Join(MStringT<60>("Cannot load the file INSTALLERDATABASE.mbx. Offline data has probably not been loaded yet. Error: "),
                            exception.GetMessage()));
    }
}

void MStowbayEngine::PrepareUninstallFolder()
{
    UninstallFolder = GetSettingsFile(MStringT<60>("Uninstall"));
    try
    {
        if (!MFile::IsDirectory(UninstallFolder))
            MFile::CreatePath(UninstallFolder);
    }
    catch (MException& exception)
    {
        // The folder is needed only when a package is installed; that step reports it then.
        WriteToLog(exception.GetMessage());
    }
}
