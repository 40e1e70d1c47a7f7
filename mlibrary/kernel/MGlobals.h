#pragma once

// The process-wide services object of the library and the embedded data that start-up hands it.

#include "kernel/MEvent.h"
#include "kernel/MHashMap.h"
#include "kernel/MLock.h"
#include "kernel/MMemoryStream.h"
#include "kernel/MResourceLibrary.h"
#include "kernel/MString.h"
#include "kernel/MThreadPool.h"

#include <cstdint>

//==================================================================================================
// Embedded data

/**
 * The embedded resource-library image (the style package) and its size in bytes. A unit that
 * embeds an image sets both during static initialisation and then calls MGlobalRemovalProtection;
 * MGlobals::Initialize reads the image in place. Null and 0 when the program embeds none.
 */
extern const void* MModuleResourceBuffer;
extern int64_t MModuleResourceBufferSize;

/**
 * True when the `size` bytes at `bytes` lie in the embedded resource-library image, which stays
 * as it is while the process runs: what reads them may keep pointing at them instead of a copy.
 */
bool MIsEmbeddedData(const void* bytes, int64_t size) noexcept;

/** An embedded translation table and its size in bytes; null and 0 when the program has none. */
extern const void* MModuleTranslationBuffer;
extern int64_t MModuleTranslationBufferSize;

/** One documentation text of an embedded documentation table: its name and its 8-bit text. */
struct MModuleDocumentationEntry
{
    const char* Name;
    const char* Text;
};

/**
 * The embedded documentation table: entries in order, ended by an entry whose name is null.
 * Null when the program has none. The texts must live as long as the process.
 */
extern const MModuleDocumentationEntry* MModuleDocumentation;

/**
 * True from the end of the first MGlobals::Initialize until MGlobals::Destroy begins: the process
 * services are set up. Written only on the main thread while no other library thread runs.
 */
extern bool MGlobalsInitialized;

//==================================================================================================
// MGlobals

/**
 * The process-wide services of the library; exactly one exists, MGlobalsInstance. It holds the
 * lock that module creation shares, the three thread pools, the process's resource library (the
 * embedded style package or the module's "mrf" file), the translation data and the documentation
 * texts.
 *
 * The first module's constructor calls Initialize; the entry point calls Destroy after the modules
 * are deleted. Both run on the main thread while no other library thread runs; the members are
 * then used from any thread under the locks their users name. Not copyable.
 */
class MGlobals
{
public:
    /** Everything empty; the pools have no workers until a first user starts them. */
    MGlobals();

    /**
     * At process exit: Destroy() when the globals are set up, then the members' own destruction;
     * releases the HTTP library's global state.
     */
    ~MGlobals();

    MGlobals(const MGlobals&) = delete;
    MGlobals& operator=(const MGlobals&) = delete;

    /**
     * Sets the globals up once: the resource library from the embedded image (read in place), the
     * translation stream, the documentation map, the pools' priorities (Normal, Critical, High)
     * and the first pool's registration, then MGlobalsInitialized; the HTTP and TLS libraries are
     * set up at their first use (MHTTPStream::GlobalInitialize). Does nothing while
     * MGlobalsInitialized is set. Throws the resource library's MException when the embedded
     * image is corrupt.
     */
    void Initialize();

    /**
     * Empties the globals: clears MGlobalsInitialized, stops the workers of every pool that has
     * some, runs the GUI's teardown hooks, and empties the resource library, the translation
     * stream and the documentation map. Safe to call more than once; Initialize is not meant to
     * run again afterwards.
     */
    void Destroy();

    /**
     * The documentation text stored under `name` with every reference "{{{other}}}" replaced by
     * the expanded text of "other" (empty when nothing is stored under it). A reference to a text
     * that is being expanded already (a cycle) expands to nothing. Empty for an unknown name.
     * An opening "{{{" without a closing "}}}" is kept as it stands.
     */
    MStringT<60> LoadDocumentation(const MStringT<60>& name) const;

    /** Creates the control XML loader when there is none yet (the GUI services do the work). */
    void CreateControlXmlLoader();

    /** Teardown hook of the GUI, called by Destroy before the repositories are emptied. */
    void DestroyMWindows();

    /** Teardown hook of the GUI, called by Destroy right after DestroyMWindows. */
    void DestroyMWindowsAfterModules();

    /**
     * The one recursive lock of every event and handler list: the event system's own lock
     * (MGetEventLock), which it takes whether or not the globals are set up.
     */
    MLock& EventLock = MGetEventLock();

    /** The number of thread pools. */
    static constexpr int PoolCount = 3;

    /**
     * Held by the module registry for the whole of a module's creation, and by the lazy creation
     * of the control XML loader. Recursive.
     */
    MLock GeneralLock;

    /**
     * The process's thread pools. Only the first is used (library compilation, spectrum images),
     * started by its first user with the default worker count; Initialize registers it as
     * MThreadPool::GetFirstPool.
     */
    MThreadPool ThreadPools[PoolCount];

    /** Guards the OpenGL drawer's list of live textures and released texture names. */
    MLock OpenGLLock;

    /**
     * The process's resource library: the embedded image, or the "mrf" file the module found
     * beside its bundle. Filled during start-up, read-only afterwards.
     */
    MResourceLibrary ResourceLibrary;

    /** Attached to the embedded translation table (not owning it); empty when there is none. */
    MMemoryStream TranslationStream;

    /** Documentation texts by name (case-insensitive), filled from MModuleDocumentation. */
    MHashMapStringToString Documentation;
};

/** The one MGlobals object of the process, constructed during static initialisation. */
extern MGlobals MGlobalsInstance;
